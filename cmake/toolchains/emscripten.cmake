# WebAssembly build with Debian's emscripten; it looks for libraries and
# headers only in emscripten's sysroot and in CMAKE_FIND_ROOT_PATH (where the
# caller adds the third-party libraries from tools/third_party/build-libs.sh).
# emcc must run with NODE_PATH=/usr/share/nodejs to find acorn
# (tools/build-web.sh sets it).
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
