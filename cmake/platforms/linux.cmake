# Linux: Debian's SDL2 through pkg-config, Xlib, which the kit reaches
# beside SDL, and xcb for presentation through X Present. The kit's POSIX
# services with their Linux forms; X11 beside SDL, and SDL alone for
# Wayland and the rest.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
find_package(X11 REQUIRED)
# Presentation at the vertical blank: X Present on shared-memory pixmaps.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-present xcb-shm xcb-xfixes xcb-randr)
find_package(Threads REQUIRED)
set(KIT_SDL2 PkgConfig::SDL2)
set(KIT_SYSTEM_LIBS X11::X11 PkgConfig::XCB Threads::Threads)
set(KIT_PLATFORM_FOLDERS os/posix os/posix/paths os/linux platform/linux platform/x11 platform/plain)
set(ACTIONDEMO_TOOLS ON)
set(ACTIONKIT_INSTALL ON)

function(actionkit_program target)
endfunction()
