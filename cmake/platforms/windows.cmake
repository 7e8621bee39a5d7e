# Windows, cross-built with MinGW-w64 (tools/build-windows.sh): the static
# SDL2, libpng and zlib built from Debian's sources, found through their
# CMake packages. The kit's Windows services; SDL alone for the window.
find_package(SDL2 CONFIG REQUIRED)
find_package(Threads REQUIRED)
set(KIT_SDL2 SDL2::SDL2-static)
# dwmapi: the composition's vertical blank; imm32: the input method.
set(KIT_SYSTEM_LIBS winmm dwmapi imm32 Threads::Threads)
set(KIT_PLATFORM_FOLDERS os/windows os/std_wait platform/windows platform/plain)
set(ACTIONDEMO_TOOLS OFF)
# The kit for programs of one's own (the dev component: cmake --install
# build-windows/game --component dev), found with the same toolchain and the
# third-party prefix beside it (docs/kit.md); no game component.
set(ACTIONKIT_INSTALL ON)
set(ACTIONKIT_CONFIG_DEPENDENCIES [[
find_dependency(SDL2 CONFIG)
find_dependency(PNG)
find_dependency(ZLIB)
find_dependency(Threads)
]])
# The C and C++ runtimes and winpthreads linked in: a program needs no DLL
# beside it.
add_link_options(-static)

# A window program: no console of its own.
function(actionkit_program target)
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
endfunction()

# The game's resources, compiled by windres: its icon (drawn by
# tools/make_assets into assets/icon/), its version information (the
# project's version) and its manifest (per-monitor DPI awareness).
function(actiondemo_program_resources target)
  enable_language(RC)
  set(ACTIONDEMO_ICON ${CMAKE_SOURCE_DIR}/assets/icon/ActionDemo.ico)
  set(ACTIONDEMO_MANIFEST ${CMAKE_BINARY_DIR}/windows/ActionDemo.manifest)
  set(ACTIONDEMO_VERSION_QUAD ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
  set(ACTIONDEMO_VERSION_COMMAS ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0)
  configure_file(${CMAKE_SOURCE_DIR}/tools/windows/ActionDemo.manifest ${ACTIONDEMO_MANIFEST} @ONLY)
  configure_file(${CMAKE_SOURCE_DIR}/tools/windows/ActionDemo.rc ${CMAKE_BINARY_DIR}/windows/ActionDemo.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/windows/ActionDemo.rc)
  set_source_files_properties(${CMAKE_BINARY_DIR}/windows/ActionDemo.rc PROPERTIES
    OBJECT_DEPENDS "${ACTIONDEMO_ICON};${ACTIONDEMO_MANIFEST}")
endfunction()
