# SPDX-License-Identifier: Apache-2.0
# Installation: the library, its header, the stand-in logger when we built it
# and it is wanted, the client codec, a CMake package (zelrtp::zelrtp and
# zelrtp::client), a pkg-config file for each library, and the licence and
# changelog. Included only when ZELRTP_INSTALL is on.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(_zelrtp_installed zelrtp)
if(NOT ZELRTP_LOG_LIBRARY AND ZELRTP_INSTALL_LOG_STANDIN)
  list(APPEND _zelrtp_installed zelrtp_noxlog)
endif()
# Installed side by side: libzelrtp finds the logger next to itself.
set_target_properties(zelrtp PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS ${_zelrtp_installed} EXPORT zelrtpTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS zelrtp_client EXPORT zelrtpTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/zelrtp.h ${PROJECT_SOURCE_DIR}/client/zelrtp_client.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/NOTICE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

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
# A platform logging library: the linker needs its directory to check libzelrtp's
# imports when it links a consumer (-rpath-link); static-minded tools get it too.
set(ZELRTP_PC_LIBS "")
set(ZELRTP_PC_LIBS_PRIVATE "")
if(ZELRTP_LOG_LIBRARY)
  get_filename_component(_zelrtp_log_dir "${ZELRTP_LOG_LIBRARY}" DIRECTORY)
  get_filename_component(_zelrtp_log_file "${ZELRTP_LOG_LIBRARY}" NAME)
  set(ZELRTP_PC_LIBS " -Wl,-rpath-link,${_zelrtp_log_dir}")
  set(ZELRTP_PC_LIBS_PRIVATE "Libs.private: -L${_zelrtp_log_dir} -l:${_zelrtp_log_file}\n")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/zelrtp.pc.in ${PROJECT_BINARY_DIR}/zelrtp.pc @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/zelrtp-client.pc.in ${PROJECT_BINARY_DIR}/zelrtp-client.pc
  @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zelrtp.pc ${PROJECT_BINARY_DIR}/zelrtp-client.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
