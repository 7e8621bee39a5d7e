# `cmake --install` puts two components into a prefix:
#   dev   the kit for other programs: the library, its one public header, a
#         CMake package (find_package(ActionKit) gives ActionKit::kit) and a
#         pkg-config file (actionkit);
#   game  the game for players: the program, its pictures, a launcher on
#         the PATH, a menu entry, an icon and a manual page.
# cmake/package.cmake makes a Debian package of each (tools/build-deb.sh).
include(CMakePackageConfigHelpers)

set(ACTIONKIT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ActionKit)

install(TARGETS kit EXPORT ActionKitTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${CMAKE_SOURCE_DIR}/include/actionkit.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
install(EXPORT ActionKitTargets NAMESPACE ActionKit:: DESTINATION ${ACTIONKIT_CMAKE_DIR} COMPONENT dev)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ActionKitConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/ActionKitConfig.cmake
  INSTALL_DESTINATION ${ACTIONKIT_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/ActionKitConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ActionKitConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/ActionKitConfigVersion.cmake
  DESTINATION ${ACTIONKIT_CMAKE_DIR} COMPONENT dev)

# The prefix is found from the .pc file's own place, so the file is right
# whatever --prefix the install is given. Only where the platform names the
# libraries' own .pc files (not for Windows and the web, whose third-party
# prefix has none for zlib: their programs use the CMake package).
if(ACTIONKIT_PC_REQUIRES)
  file(RELATIVE_PATH ACTIONKIT_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" ACTIONKIT_PC_TO_PREFIX "${ACTIONKIT_PC_TO_PREFIX}")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/actionkit.pc.in ${CMAKE_CURRENT_BINARY_DIR}/actionkit.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/actionkit.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
endif()

# --- the game -------------------------------------------------------------------
# Where the platform installs it (linux, macos); Windows and the web install
# the dev component alone.
if(NOT ACTIONDEMO_INSTALL_GAME)
  return()
endif()
# The program lives beside no picture: the launcher (packaging/actiondemo.in)
# starts it in a folder of the player's own. It finds the program and the
# pictures relative to its own place, so the paths below are relative ones.
# The launcher goes where Debian puts games, /usr/games, which is on every
# user's PATH there.
set(ACTIONDEMO_LAUNCHER_DIR games)
set(ACTIONDEMO_GAME_DIR ${CMAKE_INSTALL_LIBEXECDIR}/actiondemo)
set(ACTIONDEMO_PICTURES_DIR ${CMAKE_INSTALL_DATADIR}/actiondemo)
install(TARGETS ActionDemo RUNTIME DESTINATION ${ACTIONDEMO_GAME_DIR} COMPONENT game)
install(FILES ${CMAKE_SOURCE_DIR}/assets/jiki.png ${CMAKE_SOURCE_DIR}/assets/haikei_white.bmp
  ${CMAKE_SOURCE_DIR}/assets/kage.bmp DESTINATION ${ACTIONDEMO_PICTURES_DIR} COMPONENT game)

file(RELATIVE_PATH LAUNCHER_TO_GAME /${ACTIONDEMO_LAUNCHER_DIR} /${ACTIONDEMO_GAME_DIR}/ActionDemo)
file(RELATIVE_PATH LAUNCHER_TO_PICTURES /${ACTIONDEMO_LAUNCHER_DIR} /${ACTIONDEMO_PICTURES_DIR})
configure_file(${CMAKE_SOURCE_DIR}/packaging/actiondemo.in ${CMAKE_CURRENT_BINARY_DIR}/packaging/bin/actiondemo @ONLY)
install(PROGRAMS ${CMAKE_CURRENT_BINARY_DIR}/packaging/bin/actiondemo DESTINATION ${ACTIONDEMO_LAUNCHER_DIR} COMPONENT game)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/ActionDemo.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT game)
# The icon at each size the generator draws, under the icon theme's name.
file(GLOB ACTIONDEMO_ICONS ${CMAKE_SOURCE_DIR}/assets/icon/ActionDemo-*.png)
foreach(icon ${ACTIONDEMO_ICONS})
  string(REGEX MATCH "-([0-9]+)\\.png$" size_match ${icon})
  set(size ${CMAKE_MATCH_1})
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    RENAME actiondemo.png COMPONENT game)
endforeach()

# The manual page and each package's copyright and changelog, compressed
# as Debian has them (gzip -n: no name or time stamp inside).
set(VERSION ${PROJECT_VERSION})
configure_file(${CMAKE_SOURCE_DIR}/packaging/actiondemo.6 ${CMAKE_CURRENT_BINARY_DIR}/packaging/actiondemo.6 @ONLY)
set(ACTIONDEMO_MAINTAINER "ActionDemo maintainers <maintainers@users.noreply.c-seed-4056e651.example>")
function(actiondemo_gzip source target)
  execute_process(COMMAND gzip -9nc ${source} OUTPUT_FILE ${target} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip could not compress ${source}")
  endif()
endfunction()
actiondemo_gzip(${CMAKE_CURRENT_BINARY_DIR}/packaging/actiondemo.6 ${CMAKE_CURRENT_BINARY_DIR}/packaging/actiondemo.6.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/actiondemo.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6 COMPONENT game)
foreach(component_package game:actiondemo dev:libactionkit-dev)
  string(REPLACE ":" ";" pair ${component_package})
  list(GET pair 0 component)
  list(GET pair 1 PACKAGE)
  set(MAINTAINER ${ACTIONDEMO_MAINTAINER})
  configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/packaging/doc/${PACKAGE}/changelog @ONLY)
  actiondemo_gzip(${CMAKE_CURRENT_BINARY_DIR}/packaging/doc/${PACKAGE}/changelog
    ${CMAKE_CURRENT_BINARY_DIR}/packaging/doc/${PACKAGE}/changelog.gz)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${CMAKE_CURRENT_BINARY_DIR}/packaging/doc/${PACKAGE}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${PACKAGE} COMPONENT ${component})
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
