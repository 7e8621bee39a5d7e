#!/usr/bin/env bash
# Installs the kit from a build folder into a private prefix, builds
# examples/hello against it twice (CMake package, then pkg-config) with the
# lines README.md and examples/hello/README.md give, and runs each build on
# SDL's offscreen driver until SIGTERM: it must load its picture, end with 0
# and leave a complete log. Both builds hold the header to the C++ level the
# kit states, C++17: the CMake package must raise a program that asks for
# C++14 to it, and the header must compile as strict C++17.
#
#   install_and_build_hello.sh BUILD_DIR SOURCE_DIR [EXTRA_CXX_FLAGS]
#
# EXTRA_CXX_FLAGS carries the sanitizer flags of an instrumented kit build.
set -euo pipefail
BUILD="$1"
SOURCE="$2"
FLAGS="${3:-}"

WORK="$(mktemp -d /tmp/actionkit-install.XXXXXX)"
trap 'rm -rf "$WORK"' EXIT
PREFIX="$WORK/prefix"

fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$BUILD" --prefix "$PREFIX" --component dev >/dev/null
[ -f "$PREFIX/include/actionkit.h" ] || fail "the public header was not installed"
ls "$PREFIX"/lib*/libactionkit.a >/dev/null || fail "the library was not installed"
# Nothing of the kit's inner headers leaks into the prefix.
[ "$(find "$PREFIX/include" -type f | wc -l)" -eq 1 ] || fail "headers other than actionkit.h were installed"

# 1. The CMake package; hello sets no C++ standard of its own, and one that
# asks for less than the kit needs (-std=c++14 here) gets the kit's. The
# installed header is included as a plain one, not a system header, so that
# -pedantic-errors holds it to the standard in force.
cmake -S "$SOURCE/examples/hello" -B "$WORK/cmake-build" -DCMAKE_PREFIX_PATH="$PREFIX" -DCMAKE_NO_SYSTEM_FROM_IMPORTED=ON \
  -DCMAKE_CXX_FLAGS="-std=c++14 -pedantic-errors $FLAGS" -DCMAKE_EXE_LINKER_FLAGS="$FLAGS" >/dev/null
cmake --build "$WORK/cmake-build" >/dev/null || fail "hello, asking for C++14, did not build on the CMake package"

# 2. pkg-config, with nothing but the installed files.
mkdir -p "$WORK/pc-build"
PKG_CONFIG_PATH="$(dirname "$(ls -d "$PREFIX"/lib*/pkgconfig/actionkit.pc)")"
export PKG_CONFIG_PATH
# shellcheck disable=SC2046 # the flags are meant to split
g++ -std=c++"$(pkg-config --variable=cxx_standard actionkit)" -pedantic-errors $FLAGS \
  "$SOURCE/examples/hello/main.cpp" $(pkg-config --cflags --libs actionkit) -o "$WORK/pc-build/hello" ||
  fail "hello did not build through pkg-config as the C++ level the kit states"
cp "$SOURCE/examples/hello/ball.png" "$WORK/pc-build/"

run_hello() {  # run_hello DIR
  local dir="$1"
  (
    cd "$dir"
    export SDL_VIDEODRIVER=offscreen XDG_RUNTIME_DIR="$WORK/run-$(basename "$dir")"
    mkdir -m 0700 -p "$XDG_RUNTIME_DIR"
    ./hello 2>/dev/null &
    pid=$!
    sleep 1
    kill -TERM "$pid"
    status=0
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || fail "$dir/hello ended with $status"
  )
  local log="$dir/AppLog.txt"
  [ -f "$log" ] || fail "$dir/hello wrote no AppLog.txt"
  ! grep -q "ball.png" "$log" || fail "$dir/hello could not load ball.png: $(grep ball.png "$log")"
  tail -n 1 "$log" | grep -q "Total size:0(0.000kb)  Alloc num:0" || fail "$dir/hello's log does not end with an empty memory report"
}
run_hello "$WORK/cmake-build"
run_hello "$WORK/pc-build"
echo "hello built against the installed kit (CMake package and pkg-config) and ran"
