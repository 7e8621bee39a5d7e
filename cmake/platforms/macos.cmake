# macOS (not built here: Debian has no Apple toolchain; docs/porting.md says
# what a port adds): SDL2 through pkg-config (Homebrew's), the kit's POSIX
# services in their portable forms, SDL alone for the window (cocoa).
find_package(PkgConfig REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
find_package(Threads REQUIRED)
set(KIT_SDL2 PkgConfig::SDL2)
set(KIT_SYSTEM_LIBS Threads::Threads)
set(KIT_PLATFORM_FOLDERS os/posix os/posix/paths os/posix/portable platform/macos platform/plain)
set(ACTIONDEMO_TOOLS OFF)
set(ACTIONKIT_INSTALL ON)

function(actionkit_program target)
endfunction()
