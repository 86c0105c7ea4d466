# SPDX-License-Identifier: Apache-2.0
cmake_minimum_required(VERSION 3.25)
# debian/changelog's newest version against the header's: its upstream part the
# same, and a Debian revision after it, as a 3.0 (quilt) package with a watch
# file has.
#
# cmake -DDEBIAN_DIR=<packaging/debian> -DVERSION=<header's version> -P check_debian_version.cmake
file(READ ${DEBIAN_DIR}/changelog first)
string(REGEX REPLACE "\n.*" "" first "${first}")
file(STRINGS ${DEBIAN_DIR}/source/format format LIMIT_COUNT 1)
set(errors "")
if(NOT first MATCHES "^zelrtp \\(([^)]+)\\) [a-z-]+\\; urgency=")
  string(APPEND errors "  its first line is no changelog entry: ${first}\n")
elseif(NOT CMAKE_MATCH_1 MATCHES "^([0-9.]+)-([0-9][0-9A-Za-z.+~]*)$")
  string(REGEX MATCH "\\(([^)]+)\\)" version "${first}")
  string(APPEND errors "  ${version} has no Debian revision (upstream-revision)\n")
elseif(NOT CMAKE_MATCH_1 STREQUAL VERSION)
  string(APPEND errors "  it packages ${CMAKE_MATCH_1}, the header says ${VERSION} (ZELRTP_VERSION_* "
         "in include/zelrtp.h): add an entry for ${VERSION}-1\n")
endif()
if(NOT format STREQUAL "3.0 (quilt)")
  string(APPEND errors "  source/format is ${format}, not 3.0 (quilt)\n")
endif()
if(NOT EXISTS ${DEBIAN_DIR}/watch)
  string(APPEND errors "  no watch file\n")
endif()
if(errors)
  message(FATAL_ERROR "${DEBIAN_DIR}/changelog:\n${errors}")
endif()
message(STATUS "${first}: the header's ${VERSION}")
