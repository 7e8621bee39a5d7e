# Debian packages from the same build (`cpack` in the build folder;
# tools/build-deb.sh does it all): one per install component.
#   actiondemo         the game for players (component game)
#   libactionkit-dev   the kit for programmers (component dev)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME actiondemo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "ActionDemo developers")
set(CPACK_PACKAGE_CONTACT ${ACTIONDEMO_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL game dev)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# A cross build (tools/build-arm64.sh) packs for the architecture it built
# for; dpkg-shlibdeps then reads that architecture's libraries.
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()

set(CPACK_DEBIAN_GAME_PACKAGE_NAME actiondemo)
set(CPACK_DEBIAN_GAME_PACKAGE_SECTION games)
# The game's libraries, as dpkg-shlibdeps finds them, and a libdecor plugin:
# on desktops that leave decorations to the client (GNOME) libdecor draws
# the title bar and its buttons only through one, and libdecor itself only
# recommends it.
set(CPACK_DEBIAN_GAME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_GAME_PACKAGE_DEPENDS "libdecor-0-plugin-1-cairo | libdecor-0-plugin-1-gtk")
set(CPACK_COMPONENT_GAME_DESCRIPTION "small 2D action game: walk, jump, throw a square
A ninja walks, jumps and throws a red square in front of a drawn
background, played with the keyboard or a joypad. The game starts from the
desktop's menu or as actiondemo, in a folder of the player's own under
~/.local/state, where it writes its log.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libactionkit-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# A static library: its users link what it links.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
  "libsdl2-dev, libpng-dev, zlib1g-dev, libx11-dev, libxcb1-dev, libxcb-present-dev, libxcb-shm0-dev, libxcb-xfixes0-dev, libxcb-randr0-dev, libwayland-dev")
set(CPACK_COMPONENT_DEV_DESCRIPTION "small kit for 2D games on SDL2 (static library)
ActionKit opens a window, pumps its messages, loads BMP and PNG pictures,
draws them with a colour key or alpha, presents frames at the display's
vertical blank, keeps a diagnostic log and reads keyboard and joypads as
pad state. This package has the static library, its header, a CMake
package (find_package(ActionKit)) and a pkg-config file (actionkit).")

include(CPack)
