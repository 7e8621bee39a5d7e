#!/usr/bin/env bash
# Builds the game and the kit for 64-bit ARM Linux (arm64: a Raspberry Pi 4
# or 5 on a Debian 12 based system) with Debian's cross compiler and the
# arm64 libraries of Debian's multiarch packages, and packs the two Debian
# packages as tools/build-deb.sh does on this machine (the same CPack setup):
#   out/actiondemo_<version>_arm64.deb         the game for players
#   out/libactionkit-dev_<version>_arm64.deb   the kit for programmers
# from one Release build in build-arm64-deb/
# (cmake/toolchains/aarch64-linux-gnu.cmake), its library in Debian's
# multiarch folder for arm64 as the amd64 one is in its own (GNUInstallDirs
# leaves that to a cross build's caller). Installs what is missing
# (install_arm64_packages in setup.sh).
set -euo pipefail
source "$(dirname "$0")/setup.sh"
install_arm64_packages

DEB_ARCH=arm64 DEB_BUILD="${DEB_BUILD:-$ROOT/build-arm64-deb}" \
  DEB_TOOLCHAIN="$ROOT/cmake/toolchains/aarch64-linux-gnu.cmake" DEB_LIBDIR=lib/aarch64-linux-gnu \
  "$ROOT/tools/build-deb.sh"
