# SPDX-License-Identifier: Apache-2.0
cmake_minimum_required(VERSION 3.25)
# Android.bp's Java module, `zelrtp-client`, compiled from Android.bp's own
# source list at its own java_version (with --release, Java's API of that level
# too), warnings as errors; and that list is every source of client/java.
#
# cmake -DSOURCE_DIR=<tree> -DWORK_DIR=<scratch> -DJAVAC=<javac> -P check_android_bp.cmake
file(READ ${SOURCE_DIR}/Android.bp bp)
# The module: from its type's line to the closing brace at the start of a line.
set(module "")
string(REGEX MATCHALL "\njava_library {\n[^}]*\n}" blocks "\n${bp}")
foreach(b ${blocks})
  if(b MATCHES "\n    name: \"zelrtp-client\",")
    set(module "${b}")
  endif()
endforeach()
if(NOT module)
  message(FATAL_ERROR "Android.bp has no java_library named \"zelrtp-client\"")
endif()
if(NOT module MATCHES "\n    srcs: \\[([^]]*)\\]")
  message(FATAL_ERROR "Android.bp's zelrtp-client has no srcs list:${module}")
endif()
string(REGEX MATCHALL "\"[^\"]+\"" srcs "${CMAKE_MATCH_1}")
if(NOT module MATCHES "\n    java_version: \"1\\.([0-9]+)\",")
  message(FATAL_ERROR "Android.bp's zelrtp-client names no java_version \"1.N\":${module}")
endif()
set(level ${CMAKE_MATCH_1})

# Soong's globs: `*` within a directory, `**` across them.
set(files "")
foreach(s ${srcs})
  string(REPLACE "\"" "" s "${s}")
  if(s MATCHES "^(.*)/\\*\\*/(.*)$")
    file(GLOB_RECURSE found ${SOURCE_DIR}/${CMAKE_MATCH_1}/${CMAKE_MATCH_2})
  elseif(s MATCHES "\\*")
    file(GLOB found ${SOURCE_DIR}/${s})
  else()
    set(found ${SOURCE_DIR}/${s})
    if(NOT EXISTS ${found})
      message(FATAL_ERROR "Android.bp's zelrtp-client names ${s}, which is not in the tree")
    endif()
  endif()
  list(APPEND files ${found})
endforeach()
list(REMOVE_DUPLICATES files)
list(SORT files)
file(GLOB_RECURSE folder ${SOURCE_DIR}/client/java/org/*.java)
list(SORT folder)
if(NOT files STREQUAL folder)
  string(REPLACE ";" "\n  " got "${files}")
  string(REPLACE ";" "\n  " want "${folder}")
  message(FATAL_ERROR "Android.bp's zelrtp-client builds from\n  ${got}\nclient/java holds\n  ${want}")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${JAVAC} --release ${level} -Xlint:all,-options -Werror -encoding UTF-8
                -d ${WORK_DIR} ${files}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 300)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "Android.bp's zelrtp-client does not compile at Java ${level} (${rc}):\n${out}\n${err}")
endif()
list(LENGTH files count)
message(STATUS "Android.bp's zelrtp-client: ${count} sources compile at --release ${level}")
