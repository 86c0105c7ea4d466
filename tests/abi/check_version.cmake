# SPDX-License-Identifier: Apache-2.0
cmake_minimum_required(VERSION 3.25)
# The header's version macros must name the version the project is built as.
#
# cmake -DHEADER=include/zelrtp.h -DVERSION=1.0.0 -P check_version.cmake

string(REPLACE "." ";" parts "${VERSION}")
set(errors "")
foreach(part MAJOR MINOR PATCH)
  list(POP_FRONT parts want)
  file(STRINGS ${HEADER} lines REGEX "^#define ZELRTP_VERSION_${part} ")
  list(LENGTH lines count)
  if(NOT count EQUAL 1)
    string(APPEND errors "  ZELRTP_VERSION_${part} is defined ${count} times\n")
  elseif(NOT lines MATCHES "^#define ZELRTP_VERSION_${part} +([0-9]+)$")
    string(APPEND errors "  ZELRTP_VERSION_${part} is not a plain number: ${lines}\n")
  elseif(NOT CMAKE_MATCH_1 STREQUAL want)
    string(APPEND errors "  ZELRTP_VERSION_${part} is ${CMAKE_MATCH_1}, the project is ${VERSION}\n")
  endif()
endforeach()
if(errors)
  message(FATAL_ERROR "${HEADER} disagrees with project(VERSION):\n${errors}")
endif()
message(STATUS "header version ${VERSION}")
