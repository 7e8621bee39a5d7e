#!/usr/bin/env bash
# Builds zlib, libpng and SDL2 from Debian's source packages as static
# libraries for another target, with a CMake toolchain file. Shared by the
# Windows cross build and the WebAssembly build.
#
#   tools/third_party/build-libs.sh TOOLCHAIN_FILE CACHE_DIR
#
# CACHE_DIR/src holds the fetched sources, CACHE_DIR/build the build trees,
# CACHE_DIR/prefix the result (include/, lib/, lib/cmake/SDL2, lib/pkgconfig).
# A finished prefix is reused as long as the Debian versions, the toolchain
# file, this script and the extra options below are the same.
#
# Extra CMake options per library, from the caller's environment:
#   ZLIB_CMAKE_ARGS, PNG_CMAKE_ARGS, SDL2_CMAKE_ARGS   (word-split)
# CMAKE_LAUNCHER, a command put before cmake (e.g. "emcmake"), and
# SDL2_CMAKE_PROJECT, a CMake project folder of ours that builds SDL2
# instead of SDL's own build (given -DSDL2_SOURCE_DIR; see sdl2-emscripten/).
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
TOOLCHAIN="${1:?usage: build-libs.sh TOOLCHAIN_FILE CACHE_DIR}"
CACHE="${2:?usage: build-libs.sh TOOLCHAIN_FILE CACHE_DIR}"
[ -f "$TOOLCHAIN" ] || { echo "build-libs.sh: no toolchain file $TOOLCHAIN" >&2; exit 1; }
TOOLCHAIN="$(cd "$(dirname "$TOOLCHAIN")" && pwd)/$(basename "$TOOLCHAIN")"
mkdir -p "$CACHE"
CACHE="$(cd "$CACHE" && pwd)"
SRC="$CACHE/src"
BUILD="$CACHE/build"
PREFIX="$CACHE/prefix"
JOBS="${JOBS:-$(nproc)}"

read -r -a zlib_args <<<"${ZLIB_CMAKE_ARGS:-}"
read -r -a png_args <<<"${PNG_CMAKE_ARGS:-}"
read -r -a sdl_args <<<"${SDL2_CMAKE_ARGS:-}"
read -r -a launcher <<<"${CMAKE_LAUNCHER:-}"
sdl_project="${SDL2_CMAKE_PROJECT:-}"
if [ -n "$sdl_project" ]; then
  [ -f "$sdl_project/CMakeLists.txt" ] || { echo "build-libs.sh: no CMake project in $sdl_project" >&2; exit 1; }
  sdl_project="$(cd "$sdl_project" && pwd)"
fi

"$HERE/debian-sources.sh" "$SRC" >/dev/null

# Everything that decides the result; a change rebuilds all three.
stamp="$( {
  cat "$SRC/versions.txt" "$TOOLCHAIN" "$HERE/build-libs.sh" "$HERE/zlib/CMakeLists.txt"
  [ -z "$sdl_project" ] || cat "$sdl_project/CMakeLists.txt"
  echo "${ZLIB_CMAKE_ARGS:-}|${PNG_CMAKE_ARGS:-}|${SDL2_CMAKE_ARGS:-}|${CMAKE_LAUNCHER:-}|$sdl_project"
} | sha256sum | cut -d' ' -f1)"
if [ -f "$PREFIX/.stamp" ] && [ "$(cat "$PREFIX/.stamp")" = "$stamp" ]; then
  echo "third-party libraries up to date in $PREFIX"
  exit 0
fi
rm -rf "$BUILD" "$PREFIX"
mkdir -p "$BUILD"

common=(
  -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN"
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX="$PREFIX"
  -DCMAKE_PREFIX_PATH="$PREFIX"
  -DCMAKE_FIND_ROOT_PATH="$PREFIX"
  -DCMAKE_POSITION_INDEPENDENT_CODE=OFF
)

build_one() {
  local name="$1" source="$2"
  shift 2
  echo "building $name for $(basename "$TOOLCHAIN")" >&2
  "${launcher[@]}" cmake -S "$source" -B "$BUILD/$name" "${common[@]}" "$@" >"$BUILD/$name.configure.log" 2>&1 ||
    { tail -n 40 "$BUILD/$name.configure.log" >&2; exit 1; }
  cmake --build "$BUILD/$name" -j "$JOBS" >"$BUILD/$name.build.log" 2>&1 ||
    { tail -n 40 "$BUILD/$name.build.log" >&2; exit 1; }
  cmake --install "$BUILD/$name" >"$BUILD/$name.install.log" 2>&1 ||
    { tail -n 40 "$BUILD/$name.install.log" >&2; exit 1; }
}

build_one zlib "$HERE/zlib" -DZLIB_SOURCE_DIR="$SRC/zlib" "${zlib_args[@]}"

build_one libpng "$SRC/libpng" \
  -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
  -DPNG_HARDWARE_OPTIMIZATIONS=OFF \
  -DZLIB_INCLUDE_DIR="$PREFIX/include" -DZLIB_LIBRARY="$PREFIX/lib/libz.a" \
  "${png_args[@]}"

if [ -n "$sdl_project" ]; then
  build_one sdl2 "$sdl_project" -DSDL2_SOURCE_DIR="$SRC/sdl2" "${sdl_args[@]}"
else
  build_one sdl2 "$SRC/sdl2" \
    -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_STATIC_PIC=OFF \
    "${sdl_args[@]}"
fi

echo "$stamp" >"$PREFIX/.stamp"
cp "$SRC/versions.txt" "$PREFIX/versions.txt"
echo "third-party libraries built into $PREFIX"
