# SPDX-License-Identifier: Apache-2.0
cmake_minimum_required(VERSION 3.25)
# Configures the project afresh with no build type and with liblog's header
# hidden (CMAKE_IGNORE_PATH), as a packager with a partial liblog install would.
#
# cmake -DBUILD_FILE=.../zelrtp_build.cmake -DWORK_DIR=<dir> -DLIBLOG_HEADERS=<dir> -P check_configure.cmake

include(${CMAKE_CURRENT_LIST_DIR}/../script_common.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${PROJECT_DIR} -B ${WORK_DIR} -G ${CMAKE_GENERATOR}
                        -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER} -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
                        -DCMAKE_IGNORE_PATH=${LIBLOG_HEADERS}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 300)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configure with liblog's header missing failed (${rc}):\n${out}\n${err}")
endif()

set(errors "")
string(REGEX MATCH "zelrtp: no build type given, building ([A-Za-z]+)" said "${out}")
set(reported "${CMAKE_MATCH_1}")
load_cache(${WORK_DIR} READ_WITH_PREFIX got_ CMAKE_BUILD_TYPE)
if(NOT reported STREQUAL "Release" OR NOT got_CMAKE_BUILD_TYPE STREQUAL reported)
  string(APPEND errors "  configure says it builds [${reported}], its cache holds [${got_CMAKE_BUILD_TYPE}]; want Release both\n")
endif()
# The library compiles with that build type's flags.
file(READ ${WORK_DIR}/compile_commands.json commands)
string(REGEX MATCH "\"command\": \"[^\"]*src/sessions/registry\\.cpp\"" registry "${commands}")
if(NOT registry MATCHES " -O3 " OR NOT registry MATCHES " -DNDEBUG ")
  string(APPEND errors "  the library does not compile with Release's flags: ${registry}\n")
endif()
if(NOT out MATCHES "zelrtp: standin\\.liblog not registered: ")
  string(APPEND errors "  configure does not say that standin.liblog is not registered\n")
endif()
if(errors)
  message(FATAL_ERROR "a packager's first configure:\n${errors}${out}")
endif()
