# Windows, cross-built with MinGW-w64 (tools/build-windows.sh): the static
# SDL2, libpng and zlib built from Debian's sources, found through their
# CMake packages. The kit's Windows services; SDL alone for the window.
find_package(SDL2 CONFIG REQUIRED)
find_package(Threads REQUIRED)
set(KIT_SDL2 SDL2::SDL2-static)
set(KIT_SYSTEM_LIBS winmm Threads::Threads)
set(KIT_PLATFORM_FOLDERS os/windows video/windows video/plain)
set(ACTIONDEMO_TOOLS OFF)
set(ACTIONKIT_INSTALL OFF)
# The C and C++ runtimes and winpthreads linked in: a program needs no DLL
# beside it.
add_link_options(-static)

# A window program: no console of its own.
function(actionkit_program target)
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
endfunction()
