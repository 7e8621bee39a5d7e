# `cmake --install` puts the kit into a prefix for other programs: the
# library, its one public header, a CMake package (find_package(ActionKit)
# gives ActionKit::kit) and a pkg-config file (actionkit).
include(CMakePackageConfigHelpers)

set(ACTIONKIT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ActionKit)

install(TARGETS kit EXPORT ActionKitTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${CMAKE_SOURCE_DIR}/include/actionkit.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT ActionKitTargets NAMESPACE ActionKit:: DESTINATION ${ACTIONKIT_CMAKE_DIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ActionKitConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/ActionKitConfig.cmake
  INSTALL_DESTINATION ${ACTIONKIT_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/ActionKitConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ActionKitConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/ActionKitConfigVersion.cmake
  DESTINATION ${ACTIONKIT_CMAKE_DIR})

# The prefix is found from the .pc file's own place, so the file is right
# whatever --prefix the install is given.
file(RELATIVE_PATH ACTIONKIT_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" ACTIONKIT_PC_TO_PREFIX "${ACTIONKIT_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/actionkit.pc.in ${CMAKE_CURRENT_BINARY_DIR}/actionkit.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/actionkit.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
