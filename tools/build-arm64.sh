#!/usr/bin/env bash
# Builds the game and the kit for 64-bit ARM Linux (arm64: a Raspberry Pi 4
# or 5 on a Debian 12 based system) with Debian's cross compiler and the
# arm64 libraries of Debian's multiarch packages, and packs the two Debian
# packages with the same CPack setup as on this machine:
#   out/actiondemo_<version>_arm64.deb         the game for players
#   out/libactionkit-dev_<version>_arm64.deb   the kit for programmers
# from one Release build in build-arm64-deb/ (cmake/toolchains/aarch64-linux-gnu.cmake),
# its library in Debian's multiarch folder for arm64 as the amd64 one is in
# its own (GNUInstallDirs leaves that to a cross build's caller).
# Installs what is missing (install_arm64_packages in setup.sh).
set -euo pipefail
source "$(dirname "$0")/setup.sh"
install_arm64_packages

DEB_BUILD="${DEB_BUILD:-$ROOT/build-arm64-deb}"
OUT="${DEB_OUT:-$ROOT/out}"
rm -f "$OUT"/actiondemo_*_arm64.deb "$OUT"/libactionkit-dev_*_arm64.deb
umask 022
cmake -S "$ROOT" -B "$DEB_BUILD" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchains/aarch64-linux-gnu.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR=lib/aarch64-linux-gnu \
  -DACTIONDEMO_TESTS=OFF -DACTIONDEMO_BENCH=OFF >/dev/null
cmake --build "$DEB_BUILD" -j "$(nproc)" --target ActionDemo kit
rm -f "$DEB_BUILD"/*.deb
(cd "$DEB_BUILD" && cpack -G DEB >/dev/null)
mkdir -p "$OUT"
for deb in "$DEB_BUILD"/*.deb; do
  cp "$deb" "$OUT/"
  echo "package: $OUT/$(basename "$deb")"
done
