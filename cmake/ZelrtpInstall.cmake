# Installation: the library, its header, the stand-in logger when we built it,
# a CMake package (zelrtp::zelrtp; client/ adds zelrtp::client) and a pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(_zelrtp_installed zelrtp)
if(TARGET noxlog AND NOT ZELRTP_LOG_LIBRARY)
  list(APPEND _zelrtp_installed noxlog)
endif()
# Installed side by side: libzelrtp finds the logger next to itself.
set_target_properties(zelrtp PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS ${_zelrtp_installed} EXPORT zelrtpTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/zelrtp.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(_zelrtp_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/zelrtp)
install(EXPORT zelrtpTargets NAMESPACE zelrtp:: DESTINATION ${_zelrtp_cmake_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/zelrtpConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zelrtpConfig.cmake INSTALL_DESTINATION ${_zelrtp_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zelrtpConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zelrtpConfig.cmake ${PROJECT_BINARY_DIR}/zelrtpConfigVersion.cmake
  DESTINATION ${_zelrtp_cmake_dir})

# Relative to the .pc file, so the installed tree can be moved.
file(RELATIVE_PATH ZELRTP_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" ZELRTP_PC_TO_PREFIX "${ZELRTP_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/zelrtp.pc.in ${PROJECT_BINARY_DIR}/zelrtp.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zelrtp.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
