#!/usr/bin/env bash
# Builds the game as a web page into out/web/: our index.html (the canvas
# scaled to the window, on-screen controls for touch screens, full screen,
# "Play again"), ActionDemo.js, ActionDemo.wasm and ActionDemo.data (the
# three pictures). Any static web server can serve the folder; a .wasm does
# not load from file://. The same four files, index.html at the root, are
# zipped into out/ActionDemo-web.zip, as game portals take a page.
#
# Uses Debian's emscripten. SDL2, libpng and zlib are built from Debian's
# source packages (emscripten's own ports would be downloaded) and cached in
# build-web/third_party; the game's build tree is build-web/game.
set -euo pipefail
source "$(dirname "$0")/setup.sh"
install_web_packages

WEB_BUILD="${WEB_BUILD:-$ROOT/build-web}"
OUT="${WEB_OUT:-$ROOT/out/web}"
ZIP="${WEB_ZIP:-$ROOT/out/ActionDemo-web.zip}"
TOOLCHAIN="$ROOT/cmake/toolchains/emscripten.cmake"
# emcc runs on Node and finds acorn there.
export NODE_PATH=/usr/share/nodejs

# SDL without threads (a page with threads needs cross-origin isolation
# headers), built with the configuration SDL ships for emscripten rather
# than its configure step (see tools/third_party/sdl2-emscripten/).
SDL2_CMAKE_PROJECT="$ROOT/tools/third_party/sdl2-emscripten" \
  "$ROOT/tools/third_party/build-libs.sh" "$TOOLCHAIN" "$WEB_BUILD/third_party"
PREFIX="$WEB_BUILD/third_party/prefix"

cmake -S "$ROOT" -B "$WEB_BUILD/game" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$PREFIX" -DCMAKE_FIND_ROOT_PATH="$PREFIX" >/dev/null
cmake --build "$WEB_BUILD/game" -j "$(nproc)" --target ActionDemo

mkdir -p "$OUT"
cp "$ROOT/web/index.html" "$OUT/index.html"
for f in ActionDemo.js ActionDemo.wasm ActionDemo.data; do cp "$WEB_BUILD/game/$f" "$OUT/$f"; done
rm -f "$ZIP"
mkdir -p "$(dirname "$ZIP")"
ZIP="$(cd "$(dirname "$ZIP")" && pwd)/$(basename "$ZIP")"
# -X: no extra file attributes; -D: no folder entries.
(cd "$OUT" && zip -q -X -D "$ZIP" index.html ActionDemo.js ActionDemo.wasm ActionDemo.data)
echo "web page built in $OUT, zipped in $ZIP"
