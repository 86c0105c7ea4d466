# SPDX-License-Identifier: Apache-2.0
# Installation: the library, its header, the stand-in logger when we built it
# and it is wanted, the client codec, a CMake package (zelrtp::zelrtp and
# zelrtp::client), a pkg-config file for each library, the Java client codec's
# jar where a JDK built it, and the licence and changelog. Included only when
# ZELRTP_INSTALL is on.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
option(ZELRTP_INSTALL_DOCS "Install the licence, notice and changelog to CMAKE_INSTALL_DOCDIR" ON)
option(ZELRTP_PC_RELOCATABLE
       "pkg-config files find the prefix from their own place (off: the install prefix, written out)" OFF)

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
# Where Debian keeps jars: zelrtp-client-1.0.0.jar and the zelrtp-client.jar link.
if(TARGET zelrtp_client_java)
  install_jar(zelrtp_client_java DESTINATION ${CMAKE_INSTALL_DATADIR}/java)
endif()
if(ZELRTP_INSTALL_DOCS)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/NOTICE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(_zelrtp_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/zelrtp)
install(EXPORT zelrtpTargets NAMESPACE zelrtp:: DESTINATION ${_zelrtp_cmake_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/zelrtpConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zelrtpConfig.cmake INSTALL_DESTINATION ${_zelrtp_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zelrtpConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zelrtpConfig.cmake ${PROJECT_BINARY_DIR}/zelrtpConfigVersion.cmake
  DESTINATION ${_zelrtp_cmake_dir})

# The prefix written out, as the install has it (`cmake --install --prefix`
# included), so that pkgconf recognises the system directories and drops them
# from a consumer's flags; or, relocatable, found from the .pc file's place.
set(ZELRTP_PC_PREFIX "@ZELRTP_PC_PREFIX@")  # filled in at install time
if(ZELRTP_PC_RELOCATABLE)
  file(RELATIVE_PATH ZELRTP_PC_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" ZELRTP_PC_PREFIX "\${pcfiledir}/${ZELRTP_PC_PREFIX}")
endif()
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
foreach(_zelrtp_pc zelrtp zelrtp-client)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${_zelrtp_pc}.pc.in ${PROJECT_BINARY_DIR}/${_zelrtp_pc}.pc.in
    @ONLY)
  install(CODE "
    set(ZELRTP_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    configure_file([[${PROJECT_BINARY_DIR}/${_zelrtp_pc}.pc.in]] [[${PROJECT_BINARY_DIR}/${_zelrtp_pc}.pc]] @ONLY)")
  install(FILES ${PROJECT_BINARY_DIR}/${_zelrtp_pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
