# SPDX-License-Identifier: Apache-2.0
# Installation: the library, its header, the stand-in logger when we built it
# and it is wanted, the client codec, a CMake package (zelrtp::zelrtp and
# zelrtp::client), a pkg-config file for each library, the Java client codec's
# Maven artifact where a JDK built it, and the licence and changelog. Included
# only when ZELRTP_INSTALL is on.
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
# The Java codec where Debian keeps Java libraries (maven-repo-helper's layout):
# the jar in share/java under its versioned name (Debian's Java policy) with
# the unversioned link, and a Maven repository in
# share/maven-repo whose release and `debian` versions link to that jar, with
# the sources and javadoc jars beside the release. Component `java`.
if(TARGET zelrtp_client_java)
  foreach(_p GROUP ARTIFACT VERSION JAR SOURCES_JAR JAVADOC_JAR POM_DIR)
    get_target_property(_java_${_p} zelrtp_client_java ZELRTP_${_p})
  endforeach()
  string(REPLACE . / _java_repo_dir "maven-repo/${_java_GROUP}/${_java_ARTIFACT}")
  set(_java_name ${_java_ARTIFACT}-${_java_VERSION})
  install(FILES ${_java_JAR} DESTINATION ${CMAKE_INSTALL_DATADIR}/java RENAME ${_java_name}.jar COMPONENT java)
  install(FILES ${_java_POM_DIR}/${_java_name}.pom ${_java_SOURCES_JAR} ${_java_JAVADOC_JAR}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/${_java_repo_dir}/${_java_VERSION} COMPONENT java)
  install(FILES ${_java_POM_DIR}/${_java_ARTIFACT}-debian.pom
    DESTINATION ${CMAKE_INSTALL_DATADIR}/${_java_repo_dir}/debian COMPONENT java)
  # The links are relative, so that the tree moves as a whole (DESTDIR, a package).
  file(RELATIVE_PATH _java_up /${_java_repo_dir}/${_java_VERSION} /java/${_java_name}.jar)
  string(CONFIGURE [[
    set(_share "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_DATADIR@")
    foreach(_link java/@_java_ARTIFACT@.jar:@_java_name@.jar
                  @_java_repo_dir@/@_java_VERSION@/@_java_name@.jar:@_java_up@
                  @_java_repo_dir@/debian/@_java_ARTIFACT@-debian.jar:@_java_up@)
      string(REPLACE : ";" _link ${_link})
      list(GET _link 0 _at)
      list(GET _link 1 _to)
      message(STATUS "Installing: ${_share}/${_at} -> ${_to}")
      file(CREATE_LINK ${_to} "${_share}/${_at}" SYMBOLIC)
    endforeach()]] _java_links @ONLY)
  install(CODE "${_java_links}" COMPONENT java)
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
