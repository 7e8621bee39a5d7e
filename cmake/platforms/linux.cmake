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
# The game component (launcher, menu entry, icons) and the Debian packages.
set(ACTIONDEMO_INSTALL_GAME ON)
# What actionkit.pc requires, and what find_package(ActionKit) looks for:
# the libraries the static kit links, which its users link too
# (cmake/ActionKitConfig.cmake.in).
set(ACTIONKIT_PC_REQUIRES "sdl2 libpng zlib x11 xcb xcb-present xcb-shm xcb-xfixes xcb-randr wayland-client")
set(ACTIONKIT_CONFIG_DEPENDENCIES [[
find_dependency(PkgConfig)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-present xcb-shm xcb-xfixes xcb-randr)
pkg_check_modules(WAYLAND REQUIRED IMPORTED_TARGET wayland-client)
find_dependency(PNG)
find_dependency(ZLIB)
find_dependency(Threads)
find_dependency(X11)
]])

function(actionkit_program target)
endfunction()
