#!/usr/bin/env bash
# Builds the Debian package myrk5_<version>_<arch>.deb (programs, udev rule,
# desktop entry, icon, user manual, man page, bash completion, licence texts) into ./dist,
# and checks that it links and ships no GPL-only library (scripts/licence-check.sh).
# Its dependencies come from dpkg-shlibdeps. Install it with: apt install ./dist/myrk5_*.deb
#   PACKAGE_BUILD_DIR  build folder (default ./build-package); tests are not built there
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh"
build="${PACKAGE_BUILD_DIR:-$here/build-package}"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMYRK5_BUILD_TESTS=OFF -DMYRK5_BUILD_MANUAL=ON "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
mkdir -p "$here/dist"
(cd "$build" && cpack -G DEB -B "$here/dist" >/dev/null)
rm -rf "$here/dist/_CPack_Packages"
deb=$(ls -t "$here"/dist/myrk5_*.deb | head -1)
echo "$deb ($(du -k "$deb" | cut -f1) KiB)"
dpkg-deb --field "$deb" Depends
# What it holds links and ships no GPL-only library.
contents=$(mktemp -d)
trap 'rm -rf "$contents"' EXIT
dpkg-deb -x "$deb" "$contents"
"$here/scripts/licence-check.sh" "$contents"
