#!/usr/bin/env bash
# Installs the Debian packages the project needs (only when one is missing)
# and configures and builds it. Sourced by run.sh, test.sh and bench.sh.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD:-$ROOT/build}"

# What building and running the game needs (./run.sh): the compiler, CMake
# and the kit's libraries. libxtst-dev and libxrandr-dev because the
# project's tests link XTest and Xrandr, and CMake checks every target's
# libraries when it configures. libdecor's cairo plugin draws the window's
# title bar and buttons on Wayland desktops that leave them to the client
# (GNOME): libdecor only recommends it, and installs here leave
# recommendations out.
PLAY_PACKAGES=(
  build-essential cmake pkg-config
  libsdl2-dev libpng-dev zlib1g-dev libx11-dev libxtst-dev libxrandr-dev
  libxcb1-dev libxcb-present-dev libxcb-shm0-dev libxcb-xfixes0-dev libxcb-randr0-dev
  libwayland-dev libdecor-0-plugin-1-cairo
)

# What ./run.sh's headless run needs on top (tools/headless_demo.sh): the
# virtual X server, key events and ImageMagick for the GIF.
HEADLESS_PACKAGES=(xvfb xdotool imagemagick)

# The Wayland desktops the desktops stage starts (tests/wayland): sway with
# grim for its screen, GNOME's mutter in a D-Bus session of its own with
# PipeWire for its screencast, read through GStreamer from Python (which
# also drives mutter's remote desktop over D-Bus); libxkbcommon-dev for the
# keymap of the test's virtual keyboard on sway.
DESKTOP_PACKAGES=(
  sway grim libxkbcommon-dev
  mutter dbus-daemon pipewire wireplumber
  gstreamer1.0-pipewire gstreamer1.0-plugins-base gir1.2-gstreamer-1.0 gir1.2-gst-plugins-base-1.0
  python3-gi python3-dbus
)

# Everything the tests and benchmarks need (./test.sh, ./bench.sh): the
# above, GoogleTest and Google Benchmark, clang for the fuzzers, xdpyinfo,
# weston for the Wayland tests (its clients too), wayland-protocols for the
# benchmarks' bare Wayland clients (xdg-shell), a real Xorg (its dummy video
# driver) with openbox for the window-manager tests, and lintian and
# desktop-file-utils for the Debian packages' checks (dpkg-dev makes them).
PACKAGES=(
  "${PLAY_PACKAGES[@]}"
  "${HEADLESS_PACKAGES[@]}"
  "${DESKTOP_PACKAGES[@]}"
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  x11-utils
  weston wayland-protocols
  xserver-xorg-core xserver-xorg-video-dummy openbox
  dpkg-dev lintian desktop-file-utils
  libnotify-bin dbus-daemon dbus-bin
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

# The arm64 cross build and its tests under emulation (tools/build-arm64.sh
# and test.sh's arm64 stage): Debian's aarch64 cross compiler, qemu's
# user-mode emulator, and the kit's libraries (and GoogleTest) for arm64
# from Debian's multiarch packages, beside the machine's own; dpkg-dev and
# lintian for the packages.
ARM64_PACKAGES=(
  build-essential cmake pkg-config dpkg-dev lintian xvfb
  g++-aarch64-linux-gnu binutils-aarch64-linux-gnu qemu-user-static
  libsdl2-dev:arm64 libpng-dev:arm64 zlib1g-dev:arm64 libx11-dev:arm64 libxtst-dev:arm64 libxrandr-dev:arm64
  libxcb1-dev:arm64 libxcb-present-dev:arm64 libxcb-shm0-dev:arm64 libxcb-xfixes0-dev:arm64 libxcb-randr0-dev:arm64
  libwayland-dev:arm64
  libgtest-dev:arm64 libgmock-dev:arm64
)

install_arm64_packages() {
  # arm64 packages need the architecture in dpkg's list first (then a new
  # package list, which install_missing_packages fetches).
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" dpkg --add-architecture arm64
  fi
  install_missing_packages "${ARM64_PACKAGES[@]}"
}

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
# stage): Debian's emscripten, the two browsers the page is played in
# (chromium and firefox-esr), zip for the page's zip and unzip for its
# test, Xvfb and openbox for the desktop Chromium is played on headed (a
# window's focus moving), and Node.js with npm for the test's driver. Node and
# npm are looked for as commands, since a machine may have them from another
# packaging than Debian's.
WEB_PACKAGES=(emscripten chromium firefox-esr zip unzip xvfb openbox)

install_web_packages() {
  local wanted=("${WEB_PACKAGES[@]}")
  command -v node >/dev/null 2>&1 || wanted+=(nodejs)
  command -v npm >/dev/null 2>&1 || wanted+=(npm)
  install_missing_packages "${wanted[@]}"
}

# build_project DIR [cmake options...]: configures DIR with the tests and
# benchmarks (later options win) and builds every target.
build_project() {
  local dir="$1"
  shift
  cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DACTIONDEMO_TESTS=ON -DACTIONDEMO_BENCH=ON "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
}

# build_targets DIR TARGET... : configures DIR without the tests and
# benchmarks, so none of their libraries is needed, and builds only the
# targets named.
build_targets() {
  local dir="$1"
  shift
  local targets=()
  for t in "$@"; do targets+=(--target "$t"); done
  cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DACTIONDEMO_TESTS=OFF -DACTIONDEMO_BENCH=OFF >/dev/null
  cmake --build "$dir" -j "$(nproc)" "${targets[@]}"
}
