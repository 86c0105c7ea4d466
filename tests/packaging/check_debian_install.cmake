# SPDX-License-Identifier: Apache-2.0
cmake_minimum_required(VERSION 3.25)
# Installs the build under test to a staging directory with prefix /usr, as
# dh_auto_install does, and matches every file it holds against the Debian
# packages' .install lines (shell globs, a trailing / for a whole directory;
# ${DEB_HOST_MULTIARCH}'s library directory read as this build's). The
# documents under the doc directory are dh_installdocs's when debian/rules
# turns ZELRTP_INSTALL_DOCS off.
#
# cmake -DBUILD_FILE= -DDEBIAN_DIR=<packaging/debian> -DWORK_DIR= -P check_debian_install.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../script_common.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
set(ENV{DESTDIR} ${WORK_DIR})
zelrtp_run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr)
unset(ENV{DESTDIR})
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${WORK_DIR} ${WORK_DIR}/*)
if(NOT installed)
  message(FATAL_ERROR "the install to ${WORK_DIR} holds nothing")
endif()

file(READ ${DEBIAN_DIR}/rules rules)
set(left_to_tools "")
if(rules MATCHES "-DZELRTP_INSTALL_DOCS=OFF")
  set(left_to_tools "^usr/${CMAKE_INSTALL_DOCDIR}/")
endif()

# Each .install line as a regex over paths.
file(GLOB install_files ${DEBIAN_DIR}/*.install)
set(patterns "")
foreach(install_file IN LISTS install_files)
  get_filename_component(package ${install_file} NAME_WE)
  file(STRINGS ${install_file} lines REGEX "^[^#]")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    string(REPLACE "usr/lib/\${DEB_HOST_MULTIARCH}" "usr/${CMAKE_INSTALL_LIBDIR}" line "${line}")
    string(REGEX REPLACE "([][.+^$()|\\\\])" "\\\\\\1" regex "${line}")
    string(REPLACE "?" "[^/]" regex "${regex}")
    string(REPLACE "*" "[^/]*" regex "${regex}")
    string(REGEX REPLACE "/$" "" regex "${regex}")
    list(APPEND patterns "^${regex}(/.*)?$")
  endforeach()
endforeach()

set(orphans "")
foreach(file IN LISTS installed)
  if(left_to_tools AND file MATCHES "${left_to_tools}")
    continue()
  endif()
  set(held FALSE)
  foreach(pattern IN LISTS patterns)
    if(file MATCHES "${pattern}")
      set(held TRUE)
      break()
    endif()
  endforeach()
  if(NOT held)
    list(APPEND orphans /${file})
  endif()
endforeach()
if(orphans)
  list(JOIN orphans "\n  " orphans)
  message(FATAL_ERROR "installed, but in no Debian package (add it to a ${DEBIAN_DIR}/*.install):\n  ${orphans}")
endif()
list(LENGTH installed count)
message(STATUS "each of the ${count} installed files is in a Debian package's .install list")
