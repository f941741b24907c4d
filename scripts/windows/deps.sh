#!/usr/bin/env bash
# Installs the cross tools (MinGW-w64, Wine, NSIS) and builds what the Windows version
# links, from Debian's source packages, into one prefix:
#   Qt 6.4.2 (qtbase, qtsvg; windows + offscreen platforms, MySQL and SQLite drivers),
#   MariaDB Connector/C (libmariadb/ of the mariadb source package), hidapi, SQLite.
#   scripts/windows/deps.sh          # prints the prefix's path last
# Qt SVG comes from Debian's qt6-svg source package when the archive serves it; else from
# the Qt project's own archive at MYRK5_QTSVG_SRC (default ../shared/vendor/ beside the
# checkout), whose sha256 must match the one below.
# MYRK5_WIN_DEPS sets the cache folder (default ~/.cache/myrk5-win-deps); the prefix is
# its prefix/ folder. Each finished step leaves a stamp, so a complete cache does nothing
# and an interrupted run goes on where it stopped. MYRK5_JOBS sets the parallel jobs.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cache="${MYRK5_WIN_DEPS:-$HOME/.cache/myrk5-win-deps}"
prefix="$cache/prefix"
src="$cache/src"
bld="$cache/build"
stamps="$cache/stamps"
jobs="${MYRK5_JOBS:-$(nproc)}"
mkdir -p "$prefix" "$src" "$bld" "$stamps"

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive

# Only the prefix goes to standard output (callers take it from there); the rest to stderr.
exec 3>&1 1>&2
t_all=$(date +%s)
# step NAME COMMAND...: runs COMMAND unless NAME is stamped, and prints its time. What it
# prints goes to logs/NAME.log in the cache folder, shown in part when it fails.
step() {
  local name="$1"; shift
  [ -e "$stamps/$name" ] && return 0
  local t0; t0=$(date +%s)
  mkdir -p "$cache/logs"
  echo "== $name" >&2
  if ! "$@" >"$cache/logs/$name.log" 2>&1; then
    tail -n 40 "$cache/logs/$name.log" >&2
    echo "== $name failed (the whole output is in $cache/logs/$name.log)" >&2
    exit 1
  fi
  touch "$stamps/$name"
  echo "== $name: $(( $(date +%s) - t0 )) s" >&2
}

# ---- host packages (checked on every run: a restored cache on a new machine still needs them).
# fonts-wine: Wine's own fonts (Tahoma, the bitmap "Courier"...), so that windows under Wine
# show the faces a Windows machine has, not serif stand-ins.
pkgs=(g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
      cmake ninja-build dpkg-dev qt6-base-dev qt6-base-dev-tools
      wine64 nsis fonts-liberation fonts-dejavu-core fonts-wine googletest tcl patch)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  t0=$(date +%s)
  echo "== packages: ${missing[*]}" >&2
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq -o DPkg::Lock::Timeout=600 --no-install-recommends "${missing[@]}" >/dev/null
  echo "== packages: $(( $(date +%s) - t0 )) s" >&2
fi

# The toolchain is copied so that the prefix does not depend on where the checkout is.
tc="$cache/toolchain-mingw64.cmake"
[ -e "$tc" ] || cp "$here/toolchain-mingw64.cmake" "$tc"
xcmake=(cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE="$tc" -DMYRK5_WIN_PREFIX="$prefix"
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -Wno-dev)
build() { nice -n 19 cmake --build "$1" -j"$jobs"; }

# ---- sources
deb_src() {
  # apt-get source needs deb-src entries; add them to Debian's entries when missing.
  local f=/etc/apt/sources.list.d/debian.sources
  if [ -e "$f" ] && ! grep -q '^Types:.*deb-src' "$f"; then
    $SUDO sed -i 's/^Types: deb$/Types: deb deb-src/' "$f"
    $SUDO apt-get update -qq
  elif [ -e /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list \
       && ! grep -q '^deb-src ' /etc/apt/sources.list; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list | $SUDO tee -a /etc/apt/sources.list >/dev/null
    $SUDO apt-get update -qq
  fi
}
# fetch PACKAGE VERSION-PREFIX: unpacks the first version apt knows that starts with the
# prefix and whose files the archive still serves (a security update's may be gone).
fetch() {
  local pkg="$1" want="$2" v
  for v in $(apt-cache showsrc "$pkg" | sed -n 's/^Version: //p'); do
    case "${v#*:}" in "$want"*) ;; *) continue ;; esac
    rm -rf "$src/$pkg.tmp" && mkdir -p "$src/$pkg.tmp"
    if (cd "$src/$pkg.tmp" && apt-get source -qq "$pkg=$v" >"$src/$pkg.log" 2>&1); then
      mv "$src/$pkg.tmp" "$src/$pkg"
      echo "   $pkg $v"
      return 0
    fi
  done
  echo "   $pkg $want: no source that the archive serves (see $src/$pkg.log)"
  return 1
}
qtsvg_sha256=11ac93dcb6f9ef1cf0b74ebe243ca2204c499448239a5cee57396f520581060a
qtsvg_archive="${MYRK5_QTSVG_SRC:-$here/../../../shared/vendor/qtsvg-6.4.2.tar.xz}"
# Qt SVG's source: Debian's package, else the checked archive (unpacked like apt-get source).
qtsvg_source() {
  fetch qt6-svg 6.4.2 && return 0
  [ -f "$qtsvg_archive" ] || { echo "   qt6-svg: no archive at $qtsvg_archive (set MYRK5_QTSVG_SRC)"; return 1; }
  local sum; sum=$(sha256sum "$qtsvg_archive" | cut -d' ' -f1)
  if [ "$sum" != "$qtsvg_sha256" ]; then
    echo "   qt6-svg: $qtsvg_archive has sha256 $sum, expected $qtsvg_sha256"
    return 1
  fi
  rm -rf "$src/qt6-svg" && mkdir -p "$src/qt6-svg"
  tar -xJf "$qtsvg_archive" -C "$src/qt6-svg"
  echo "   qt6-svg from $qtsvg_archive (sha256 checked)"
}
sources() {
  deb_src
  rm -rf "$src" && mkdir -p "$src"
  fetch qt6-base 6.4.2
  fetch hidapi 0.13.1
  fetch mariadb 10.11
  qtsvg_source
}
step sources sources
srcdir() { ls -d "$src/$1"/*/ | head -n1; }

# ---- MariaDB Connector/C, for Qt's MySQL driver
mariadb() {
  local b="$bld/mariadb"
  rm -rf "$b"
  # Schannel is Windows' own TLS; no OpenSSL to carry along.
  "${xcmake[@]}" -S "$(srcdir mariadb)libmariadb" -B "$b" \
    -DWITH_SSL=SCHANNEL -DWITH_UNIT_TESTS=OFF -DWITH_CURL=OFF -DWITH_EXTERNAL_ZLIB=OFF \
    -DCLIENT_PLUGIN_DIALOG=STATIC -DCLIENT_PLUGIN_CLIENT_ED25519=STATIC \
    -DCLIENT_PLUGIN_CACHING_SHA2_PASSWORD=STATIC -DCLIENT_PLUGIN_SHA256_PASSWORD=STATIC \
    -DCLIENT_PLUGIN_MYSQL_CLEAR_PASSWORD=STATIC -DCLIENT_PLUGIN_REMOTE_IO=OFF \
    -DCLIENT_PLUGIN_AUTH_GSSAPI_CLIENT=OFF
  build "$b"
  cmake --install "$b"
}
step mariadb mariadb

# ---- hidapi with its Windows backend, patched so that it lists and opens devices under
# Wine 8.0 too (hidapi-wine-cfgmgr32.patch says why). The stamp is named after the patch's
# contents, so that a cache built with another patch rebuilds hidapi from a fresh source.
hidapi_patch="$here/hidapi-wine-cfgmgr32.patch"
hidapi() {
  local b="$bld/hidapi" s
  rm -rf "$src/hidapi"
  deb_src
  fetch hidapi 0.13.1
  s="$(srcdir hidapi)"
  patch -d "$s" -p1 <"$hidapi_patch" || { echo "hidapi: the patch did not apply"; return 1; }
  rm -rf "$b"
  "${xcmake[@]}" -S "$s" -B "$b" -DBUILD_SHARED_LIBS=ON
  build "$b"
  cmake --install "$b"
}
step "hidapi-wine-$(sha256sum "$hidapi_patch" | cut -c1-12)" hidapi

# ---- Qt
qtbase() {
  local b="$bld/qtbase" inc lib
  rm -rf "$b"
  inc="$prefix/include/mariadb"
  lib="$prefix/lib/mariadb/liblibmariadb.dll.a"
  [ -e "$lib" ] || lib="$(ls "$prefix"/lib/mariadb/*mariadb*.a "$prefix"/lib/*mariadb*.a 2>/dev/null | head -n1)"
  "${xcmake[@]}" -S "$(srcdir qt6-base)" -B "$b" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DFEATURE_pkg_config=OFF -DFEATURE_dbus=OFF -DFEATURE_tabletevent=OFF \
    -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_androiddeployqt=OFF \
    -DFEATURE_network=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
    -DFEATURE_sql_psql=OFF -DFEATURE_sql_odbc=OFF -DFEATURE_sql_sqlite=OFF \
    -DFEATURE_sql_mysql=ON -DMySQL_INCLUDE_DIR="$inc" -DMySQL_LIBRARY="$lib" \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF \
    -DFEATURE_system_doubleconversion=OFF
  grep -q 'MySql .* yes' "$b/config.summary" || { echo "qtbase: the MySQL driver is not configured"; return 1; }
  build "$b"
  cmake --install "$b"
}
step qtbase qtbase

# ---- SQLite and Qt's SQLite driver, for the dock's archive index. Debian's qtbase source has
# no bundled SQLite, so the driver is built apart, against the installed Qt and a static
# SQLite made from Debian's sqlite3 source (its amalgamation is made with the host's tclsh).
# Steps of their own, so that a cache whose qtbase was built before gets them too.
sqlite() {
  local b="$bld/sqlite"
  [ -d "$src/sqlite3" ] || { deb_src; fetch sqlite3 3.40; }
  rm -rf "$b" && mkdir -p "$b"
  (cd "$b" && "$(srcdir sqlite3)/configure" --disable-tcl && make sqlite3.c)
  # Qt's driver asks for each result column's table (sqlite3_column_table_name16).
  x86_64-w64-mingw32-gcc-posix -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION \
    -DSQLITE_ENABLE_COLUMN_METADATA -c "$b/sqlite3.c" \
    -o "$b/sqlite3.o"
  x86_64-w64-mingw32-ar rcs "$prefix/lib/libsqlite3.a" "$b/sqlite3.o"
  cp "$b/sqlite3.h" "$prefix/include/sqlite3.h"
}
# Its own stamp name: a cache whose SQLite was built before without the column metadata
# builds it again.
step sqlite-columns sqlite

qsqlite() {
  local b="$bld/qsqlite"
  [ -d "$src/qt6-base" ] || { deb_src; fetch qt6-base 6.4.2; }
  rm -rf "$b"
  "${xcmake[@]}" -S "$(srcdir qt6-base)/src/plugins/sqldrivers" -B "$b" -DCMAKE_PREFIX_PATH="$prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DFEATURE_sql_sqlite=ON -DFEATURE_system_sqlite=ON -DFEATURE_sql_mysql=OFF -DFEATURE_sql_odbc=OFF \
    -DFEATURE_sql_psql=OFF -DSQLite3_INCLUDE_DIR="$prefix/include" -DSQLite3_LIBRARY="$prefix/lib/libsqlite3.a"
  build "$b"
  cmake --install "$b"
  [ -e "$prefix/plugins/sqldrivers/qsqlite.dll" ] || { echo "qsqlite.dll was not built"; return 1; }
}
step qsqlite qsqlite

qtmodule() {  # qtmodule NAME SOURCE-PACKAGE
  local b="$bld/$1"
  rm -rf "$b"
  "${xcmake[@]}" -S "$(srcdir "$2")" -B "$b" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
  build "$b"
  cmake --install "$b"
}
qtsvg() {
  qtmodule qtsvg qt6-svg
  [ -e "$prefix/bin/Qt6Svg.dll" ] || { echo "qtsvg: Qt6Svg.dll was not installed"; return 1; }
}
step qtsvg qtsvg

# ---- GoogleTest for the Windows test programs, from Debian's googletest package
googletest() {
  local b="$bld/googletest"
  rm -rf "$b"
  "${xcmake[@]}" -S /usr/src/googletest -B "$b" -DBUILD_GMOCK=ON -Dgtest_disable_pthreads=OFF
  build "$b"
  cmake --install "$b"
}
step googletest googletest

# The sources and build trees are only needed to build; the prefix is what stays.
if [ -z "${MYRK5_WIN_KEEP_BUILD:-}" ]; then
  rm -rf "$bld" "$src"
fi
echo "== deps: $(( $(date +%s) - t_all )) s" >&2
echo "$prefix" >&3
