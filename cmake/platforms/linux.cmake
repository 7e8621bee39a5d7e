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

# The program's icon, linked into it as PNG bytes (the counterpart of a
# Windows program's icon resource): the kit gives the window that icon
# (kit/platform/program_icon.cpp). One size: SDL sets one in the window's
# _NET_WM_ICON; the desktop's own sizes come from the icon theme.
function(actionkit_program_icon target png)
  set(source ${CMAKE_BINARY_DIR}/program_icons/${target}_icon.cpp)
  file(READ ${png} bytes HEX)
  string(LENGTH "${bytes}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
  file(WRITE ${source}.new "// Made by actionkit_program_icon from ${png}\n"
    "extern \"C\" {\n"
    "extern const unsigned char actionkit_program_icon_png[] = {${bytes}};\n"
    "extern const unsigned long actionkit_program_icon_png_size = ${size};\n"
    "}\n")
  file(COPY_FILE ${source}.new ${source} ONLY_IF_DIFFERENT)
  file(REMOVE ${source}.new)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${png})
  target_sources(${target} PRIVATE ${source})
endfunction()

# The game's resources: its icon, drawn by tools/make_assets into
# assets/icon/, at the size docks and task switchers show.
function(actiondemo_program_resources target)
  actionkit_program_icon(${target} ${CMAKE_SOURCE_DIR}/assets/icon/ActionDemo-48.png)
endfunction()
