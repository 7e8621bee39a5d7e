#!/usr/bin/env bash
# Installs the Debian packages the project needs (only when one is missing)
# and configures and builds it. Sourced by run.sh, test.sh and bench.sh.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD:-$ROOT/build}"

PACKAGES=(
  build-essential cmake pkg-config
  libsdl2-dev libpng-dev zlib1g-dev libx11-dev libxtst-dev libxrandr-dev
  libxcb1-dev libxcb-present-dev libxcb-shm0-dev libxcb-xfixes0-dev libxcb-randr0-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xdotool x11-utils imagemagick
  weston libdecor-0-plugin-1-cairo
)

# The Windows cross build and its tests under Wine (tools/build-windows.sh
# and test.sh's windows stage): the host tools, libpng for the picture
# generator, GoogleTest's sources for the Windows test tiers, MinGW-w64,
# dpkg-dev for fetching Debian's sources, zip, Wine (wine64 is the
# 64-bit loader; wine adds the `wine` command), and icoutils, whose
# wrestool reads the program's icon and version back for the tests.
WINDOWS_PACKAGES=(
  build-essential cmake pkg-config libpng-dev libgtest-dev
  g++-mingw-w64-x86-64-posix dpkg-dev zip
  wine wine64 icoutils
)

install_windows_packages() {
  install_missing_packages "${WINDOWS_PACKAGES[@]}"
}

# install_missing_packages [PACKAGE...]   (default: PACKAGES)
install_missing_packages() {
  local wanted=("$@")
  [ ${#wanted[@]} -gt 0 ] || wanted=("${PACKAGES[@]}")
  local missing=()
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}" >&2
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}

# The web build and its browser test (tools/build-web.sh, test.sh's web
# stage): Debian's emscripten and chromium, and Node.js with npm for the
# test's driver. Node and npm are looked for as commands, since a machine
# may have them from another packaging than Debian's.
WEB_PACKAGES=(emscripten chromium)

install_web_packages() {
  local wanted=("${WEB_PACKAGES[@]}")
  command -v node >/dev/null 2>&1 || wanted+=(nodejs)
  command -v npm >/dev/null 2>&1 || wanted+=(npm)
  install_missing_packages "${wanted[@]}"
}

# build_project DIR [cmake options...]
build_project() {
  local dir="$1"
  shift
  cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
}
