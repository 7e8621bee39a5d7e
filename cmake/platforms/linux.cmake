# Linux: Debian's SDL2 through pkg-config, Xlib, which the kit reaches
# beside SDL, xcb for presentation through X Present and libwayland-client
# for presentation into SDL's Wayland surface. The kit's POSIX services with
# their Linux forms; X11 and Wayland beside SDL, and SDL alone for the rest.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
find_package(X11 REQUIRED)
# Presentation at the vertical blank: X Present on shared-memory pixmaps.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-present xcb-shm xcb-xfixes xcb-randr)
# Presentation on Wayland: wl_shm buffers into SDL's wl_surface.
pkg_check_modules(WAYLAND REQUIRED IMPORTED_TARGET wayland-client)
find_package(Threads REQUIRED)
set(KIT_SDL2 PkgConfig::SDL2)
set(KIT_SYSTEM_LIBS X11::X11 PkgConfig::XCB PkgConfig::WAYLAND Threads::Threads)
set(KIT_PLATFORM_FOLDERS os/posix os/posix/paths os/linux platform/linux platform/x11 platform/wayland platform/plain)
set(ACTIONDEMO_TOOLS ON)
set(ACTIONKIT_INSTALL ON)

function(actionkit_program target)
endfunction()
