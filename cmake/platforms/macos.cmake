# macOS (not built here: Debian has no Apple toolchain; docs/porting.md says
# what a port adds): SDL2 through pkg-config (Homebrew's), the kit's POSIX
# services in their portable forms, SDL alone for the window (cocoa).
find_package(PkgConfig REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
find_package(Threads REQUIRED)
set(KIT_SDL2 PkgConfig::SDL2)
set(KIT_SYSTEM_LIBS Threads::Threads)
set(KIT_PLATFORM_FOLDERS os/posix os/posix/paths os/posix/portable os/std_wait platform/macos platform/plain)
set(ACTIONDEMO_TOOLS OFF)
set(ACTIONKIT_INSTALL ON)
set(ACTIONDEMO_INSTALL_GAME ON)
# What actionkit.pc requires, and what find_package(ActionKit) looks for
# (cmake/ActionKitConfig.cmake.in).
set(ACTIONKIT_PC_REQUIRES "sdl2 libpng zlib")
set(ACTIONKIT_CONFIG_DEPENDENCIES [[
find_dependency(PkgConfig)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
find_dependency(PNG)
find_dependency(ZLIB)
find_dependency(Threads)
]])

function(actionkit_program target)
endfunction()
