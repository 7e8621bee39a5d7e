#!/usr/bin/env bash
# Builds the two Debian packages into out/:
#   out/actiondemo_<version>_<arch>.deb         the game for players
#   out/libactionkit-dev_<version>_<arch>.deb   the kit for programmers
# from one Release build of the project in build-deb/ (installed under /usr),
# packed by CPack (cmake/package.cmake). Installs what building needs and
# is missing (dpkg-dev: dpkg-shlibdeps finds the game's dependencies).
#
# DEB_ARCH, DEB_TOOLCHAIN (a CMake toolchain file) and DEB_LIBDIR (the
# library's folder under /usr) make another architecture's packages from a
# cross build (tools/build-arm64.sh sets them, and DEB_BUILD); the packages
# of other architectures in out/ stay.
set -euo pipefail
source "$(dirname "$0")/setup.sh"
install_missing_packages "${PLAY_PACKAGES[@]}" dpkg-dev

DEB_BUILD="${DEB_BUILD:-$ROOT/build-deb}"
OUT="${DEB_OUT:-$ROOT/out}"
ARCH="${DEB_ARCH:-$(dpkg --print-architecture)}"
CROSS_ARGS=()
[ -n "${DEB_TOOLCHAIN:-}" ] && CROSS_ARGS+=("-DCMAKE_TOOLCHAIN_FILE=$DEB_TOOLCHAIN")
[ -n "${DEB_LIBDIR:-}" ] && CROSS_ARGS+=("-DCMAKE_INSTALL_LIBDIR=$DEB_LIBDIR")
# Packages of an earlier run go first: a failed build leaves none behind to
# be taken for this one's.
rm -f "$OUT"/actiondemo_*_"$ARCH".deb "$OUT"/libactionkit-dev_*_"$ARCH".deb
# Files and folders the packages get are read-only for others whatever the
# caller's umask.
umask 022
cmake -S "$ROOT" -B "$DEB_BUILD" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DACTIONDEMO_TESTS=OFF -DACTIONDEMO_BENCH=OFF "${CROSS_ARGS[@]}" >/dev/null
cmake --build "$DEB_BUILD" -j "$(nproc)" --target ActionDemo kit
rm -f "$DEB_BUILD"/*.deb
(cd "$DEB_BUILD" && cpack -G DEB >/dev/null)
mkdir -p "$OUT"
for deb in "$DEB_BUILD"/*.deb; do
  cp "$deb" "$OUT/"
  echo "package: $OUT/$(basename "$deb")"
done
