#!/usr/bin/env bash
# Builds the two Debian packages into out/:
#   out/actiondemo_<version>_<arch>.deb         the game for players
#   out/libactionkit-dev_<version>_<arch>.deb   the kit for programmers
# from one Release build of the project in build-deb/ (installed under /usr),
# packed by CPack (cmake/package.cmake). Installs what building needs and
# is missing (dpkg-dev: dpkg-shlibdeps finds the game's dependencies).
set -euo pipefail
source "$(dirname "$0")/setup.sh"
install_missing_packages "${PLAY_PACKAGES[@]}" dpkg-dev

DEB_BUILD="${DEB_BUILD:-$ROOT/build-deb}"
OUT="${DEB_OUT:-$ROOT/out}"
# Packages of an earlier run go first: a failed build leaves none behind to
# be taken for this one's.
rm -f "$OUT"/actiondemo_*.deb "$OUT"/libactionkit-dev_*.deb
# Files and folders the packages get are read-only for others whatever the
# caller's umask.
umask 022
cmake -S "$ROOT" -B "$DEB_BUILD" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DACTIONDEMO_TESTS=OFF -DACTIONDEMO_BENCH=OFF >/dev/null
cmake --build "$DEB_BUILD" -j "$(nproc)" --target ActionDemo kit
rm -f "$DEB_BUILD"/*.deb
(cd "$DEB_BUILD" && cpack -G DEB >/dev/null)
mkdir -p "$OUT"
for deb in "$DEB_BUILD"/*.deb; do
  cp "$deb" "$OUT/"
  echo "package: $OUT/$(basename "$deb")"
done
