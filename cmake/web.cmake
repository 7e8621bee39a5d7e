# The game as a web page (tools/build-web.sh puts it in out/web/ beside our
# own index.html): ActionDemo.js, ActionDemo.wasm and ActionDemo.data, which
# holds the three pictures at the root of the page's in-memory file system,
# where the game starts. The frame loop blocks as on the desktop: Asyncify
# lets PresentFrame (and the inactive wait) give the browser control and
# resume later. No threads, so the page needs no cross-origin isolation.
# The runtime exits when GameMain returns, so the page hears of the end
# (Module.onExit) and can read the log from the file system (FS).
set(ACTIONDEMO_WEB_LINK_OPTIONS
  -sASYNCIFY=1
  -sALLOW_MEMORY_GROWTH=1
  -sEXIT_RUNTIME=1
  -sENVIRONMENT=web
  "-sEXPORTED_RUNTIME_METHODS=['FS','ENV']"
  --preload-file ${CMAKE_SOURCE_DIR}/assets@/)
target_link_options(ActionDemo PRIVATE ${ACTIONDEMO_WEB_LINK_OPTIONS})
set_target_properties(ActionDemo PROPERTIES SUFFIX .js)
set_property(TARGET ActionDemo APPEND PROPERTY LINK_DEPENDS
  ${CMAKE_SOURCE_DIR}/assets/jiki.png ${CMAKE_SOURCE_DIR}/assets/haikei_white.bmp ${CMAKE_SOURCE_DIR}/assets/kage.bmp)
