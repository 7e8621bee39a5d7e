# The web page (emscripten, tools/build-web.sh): the static SDL2, libpng and
# zlib built from Debian's sources, found through their CMake packages; the
# page's own services and window system. No threads, and no tests,
# benchmarks or tools here; the install has the kit alone (dev).
find_package(SDL2 CONFIG REQUIRED)
set(KIT_SDL2 SDL2::SDL2-static)
set(KIT_SYSTEM_LIBS)
set(KIT_PLATFORM_FOLDERS os/web os/posix/paths os/std_wait platform/web platform/plain)
set(ACTIONDEMO_TESTS OFF)
set(ACTIONDEMO_BENCH OFF)
set(ACTIONDEMO_FUZZ OFF)
set(ACTIONDEMO_TOOLS OFF)
# The kit for programs of one's own, as on Windows (windows.cmake).
set(ACTIONKIT_INSTALL ON)
set(ACTIONKIT_CONFIG_DEPENDENCIES [[
find_dependency(SDL2 CONFIG)
find_dependency(PNG)
find_dependency(ZLIB)
]])
# The drawing's row copies (std::memcpy of a span of pixels) as WebAssembly's
# own memory.copy: without bulk memory each copy of 512 bytes or more is a
# call out to JavaScript (emscripten's memcpy hands it to copyWithin), some
# 160 a walking frame. Only the drawing's sources: a thread_local
# compiled with bulk memory must live in shared memory, which needs atomics
# (wasm-ld: "'atomics' feature must be used in order to use thread-local
# storage"), and the page has no threads. Every browser with WebAssembly
# of the last few years has bulk memory (Chrome 75, Firefox 79, Safari 15).
file(GLOB kit_draw_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/kit/draw/*.cpp)
set_source_files_properties(${kit_draw_sources} PROPERTIES COMPILE_OPTIONS -mbulk-memory)

# What every program on the kit is linked with here: Asyncify, through
# which PresentFrame and the inactive wait give the browser control, and a
# memory that grows with the pictures loaded. The kit's users get them.
set(KIT_PROGRAM_LINK_OPTIONS -sASYNCIFY=1 -sALLOW_MEMORY_GROWTH=1)

# The game as a web page (tools/build-web.sh puts it in out/web/ beside our
# own index.html): ActionDemo.js, ActionDemo.wasm and ActionDemo.data, which
# holds the three pictures (and nothing else of assets/, the icons not) at
# the root of the page's in-memory file system, where the game starts. The
# frame loop blocks as on the desktop: Asyncify lets PresentFrame (and the
# inactive wait) give the browser control and resume later. No threads, so
# the page needs no cross-origin isolation.
# The runtime exits when GameMain returns, so the page hears of the end
# (Module.onExit) and can read the log from the file system (FS).
function(actionkit_program target)
  set(link_options
    -sASYNCIFY=1
    -sALLOW_MEMORY_GROWTH=1
    -sEXIT_RUNTIME=1
    -sENVIRONMENT=web
    "-sEXPORTED_RUNTIME_METHODS=['FS','ENV']"
    # SHELL: keeps each repeated option with its file (CMake folds repeats).
    "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/assets/jiki.png@/jiki.png"
    "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/assets/haikei_white.bmp@/haikei_white.bmp"
    "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/assets/kage.bmp@/kage.bmp")
  target_link_options(${target} PRIVATE ${link_options})
  set_target_properties(${target} PROPERTIES SUFFIX .js)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS
    ${CMAKE_SOURCE_DIR}/assets/jiki.png ${CMAKE_SOURCE_DIR}/assets/haikei_white.bmp ${CMAKE_SOURCE_DIR}/assets/kage.bmp)
endfunction()
