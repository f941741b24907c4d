#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need.
# Does nothing when they are all present already.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=scripts/preflight.sh
. "$here/scripts/preflight.sh"
pkgs=(build-essential cmake ninja-build pkg-config ccache mold
      qt6-base-dev qt6-base-dev-tools libqt6sql6-mysql libqt6sql6-sqlite libgl-dev
      qt6-svg-dev
      libhidapi-dev libgtest-dev libgmock-dev libbenchmark-dev
      mariadb-server mariadb-client xvfb xauth imagemagick poppler-utils
      dbus-x11 at-spi2-core python3-pyatspi x11-utils
      clang-tools python3)  # clang-query: the test command reads the code as C++ for a coding rule
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
myrk5_apt_install install-deps "${missing[@]}"
