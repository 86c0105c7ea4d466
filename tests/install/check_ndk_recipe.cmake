# SPDX-License-Identifier: Apache-2.0
cmake_minimum_required(VERSION 3.25)
# docs/android.md's NDK recipe, its commands taken from the doc's text (the
# fenced block after <!-- docs-recipe: ndk -->) and run as written, with CMake's
# Android platform over the host compiler for the NDK's toolchain file and a
# renamed stand-in for the device's logging library; then what the doc says
# the install gives.
#
# cmake -DBUILD_FILE=... -DWORK_DIR=<dir> -DLOG_LIBRARY=<libvendorlog.so.1> -P check_ndk_recipe.cmake

include(${CMAKE_CURRENT_LIST_DIR}/../script_common.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../readme/readme_block.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(READ ${PROJECT_DIR}/docs/android.md text)
zelrtp_readme_block("${text}" "docs-recipe: ndk" recipe)

# What only a device build has, replaced by what stands in for it here.
string(REPLACE "\\\n" " " recipe "${recipe}")
foreach(pair "$ANDROID_NDK/build/cmake/android.toolchain.cmake|${PROJECT_DIR}/tests/install/android-platform.cmake"
        "/path/to/the/platform/logging/library.so|${LOG_LIBRARY}" "-S . |-S ${PROJECT_DIR} ")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  string(FIND "${recipe}" "${from}" at)
  if(at LESS 0)
    message(FATAL_ERROR "docs/android.md's NDK recipe no longer has [${from}]:\n${recipe}")
  endif()
  string(REPLACE "${from}" "${to}" recipe "${recipe}")
endforeach()
string(REPLACE "\n" ";" commands "${recipe}")
foreach(command IN LISTS commands)
  string(STRIP "${command}" command)
  if(command)
    zelrtp_run(sh -c "cd ${WORK_DIR} && ${command}")
  endif()
endforeach()

# What the doc says it gives: libzelrtp.so by that soname, needing the device's
# logging library and nothing of the stand-in, and the client codec.
set(out ${WORK_DIR}/out/android)
set(errors "")
foreach(want lib/libzelrtp.so lib/libzelrtp_client.a include/zelrtp.h include/zelrtp_client.h)
  if(NOT EXISTS ${out}/${want})
    string(APPEND errors "  no ${want}\n")
  endif()
endforeach()
file(GLOB standin ${out}/lib/libnoxlog*)
if(standin)
  string(APPEND errors "  the stand-in is installed: ${standin}\n")
endif()
execute_process(COMMAND ${CMAKE_READELF} -d -W ${out}/lib/libzelrtp.so OUTPUT_VARIABLE dynamic)
execute_process(COMMAND ${CMAKE_READELF} -d -W ${LOG_LIBRARY} OUTPUT_VARIABLE log_dynamic)
string(REGEX MATCH "\\(SONAME\\)[^[]*\\[([^]]+)\\]" _ "${log_dynamic}")
set(log_soname ${CMAKE_MATCH_1})
if(NOT dynamic MATCHES "\\(SONAME\\)[^[]*\\[libzelrtp\\.so\\]")
  string(APPEND errors "  libzelrtp.so's soname is not libzelrtp.so:\n${dynamic}\n")
endif()
if(NOT dynamic MATCHES "\\(NEEDED\\)[^[]*\\[${log_soname}\\]" OR dynamic MATCHES "libnoxlog")
  string(APPEND errors "  libzelrtp.so does not need ${log_soname} alone of the logging libraries:\n${dynamic}\n")
endif()
if(errors)
  message(FATAL_ERROR "docs/android.md's NDK recipe does not give what it says:\n${errors}")
endif()
