# SPDX-License-Identifier: Apache-2.0
cmake_minimum_required(VERSION 3.25)
# Configures and builds a parent project that add_subdirectory()s this one, with
# no build type, and checks from CMake's file API and the build tree that only
# the library, its stand-in logger and the client codec (with its jar where a
# JDK is found) came of it; then runs the parent's host. The parent's install
# holds only its own host, and ours too once the parent turns ZELRTP_INSTALL on.
#
# cmake -DBUILD_FILE=.../tests/zelrtp_build.cmake -DPARENT_DIR=... -DWORK_DIR=...
#       -P check_subproject.cmake

include(${CMAKE_CURRENT_LIST_DIR}/../script_common.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
set(build ${WORK_DIR}/build)
file(WRITE ${build}/.cmake/api/v1/query/codemodel-v2 "")
set(CMAKE_BUILD_TYPE "")  # the parent chooses none, so none is forced on it
zelrtp_nested_build(${PARENT_DIR} ${build} -DZELRTP_SOURCE_DIR=${PROJECT_DIR})

set(errors "")
file(STRINGS ${build}/CMakeCache.txt build_type REGEX "^CMAKE_BUILD_TYPE:")
if(NOT build_type MATCHES "^CMAKE_BUILD_TYPE:[A-Z]+=$")
  string(APPEND errors "  the subproject set the parent's build type: ${build_type}\n")
endif()

# Every target in the parent's build system, by name and type.
set(reply ${build}/.cmake/api/v1/reply)
file(GLOB index ${reply}/index-*.json)
file(READ ${index} index)
string(JSON codemodel_file GET "${index}" reply codemodel-v2 jsonFile)
file(READ ${reply}/${codemodel_file} codemodel)
string(JSON targets GET "${codemodel}" configurations 0 targets)
string(JSON count LENGTH "${targets}")
math(EXPR last "${count} - 1")
set(names "")
foreach(i RANGE ${last})
  string(JSON name GET "${targets}" ${i} name)
  string(JSON target_file GET "${targets}" ${i} jsonFile)
  file(READ ${reply}/${target_file} target)
  string(JSON type GET "${target}" type)
  list(APPEND names ${name})
  if(name MATCHES "^(gtest|gtest_main|gmock|gmock_main)$")
    string(APPEND errors "  GoogleTest's ${name} is a target of the parent's build\n")
  elseif(type STREQUAL "EXECUTABLE" AND NOT name STREQUAL "parent_host")
    string(APPEND errors "  the subproject builds the program ${name}\n")
  elseif(NOT name MATCHES "^(zelrtp|zelrtp_client|zelrtp_client_java|zelrtp_noxlog|parent_host)$")
    string(APPEND errors "  ${name} is a target of the parent's build, not one of the library, "
           "its stand-in, the client codec and its jar\n")
  elseif(name STREQUAL "zelrtp" AND NOT type STREQUAL "SHARED_LIBRARY")
    string(APPEND errors "  zelrtp is a ${type}\n")
  endif()
endforeach()
set(wanted_targets zelrtp zelrtp_client)
if(NOT ZELRTP_LOG_LIBRARY)
  list(APPEND wanted_targets zelrtp_noxlog)
endif()
foreach(wanted IN LISTS wanted_targets)
  if(NOT wanted IN_LIST names)
    string(APPEND errors "  no ${wanted} target among: ${names}\n")
  endif()
endforeach()

# What the build made.
file(GLOB_RECURSE gtest_files ${build}/*gtest* ${build}/*gmock*)
list(FILTER gtest_files EXCLUDE REGEX "/\\.cmake/api/")
if(gtest_files)
  string(APPEND errors "  GoogleTest was built: ${gtest_files}\n")
endif()
if(NOT EXISTS ${build}/zelrtp/src/${SONAME})
  string(APPEND errors "  ${build}/zelrtp/src/${SONAME} was not built\n")
endif()
if(errors)
  message(FATAL_ERROR "as a subproject, zelrtp builds more or less than the library:\n${errors}")
endif()
zelrtp_run_program("" ${build}/parent_host)
message(STATUS "targets of the parent's build: ${names}")

function(installed_files prefix out)
  zelrtp_run(${CMAKE_COMMAND} --install ${build} --prefix ${prefix})
  file(GLOB_RECURSE files RELATIVE ${prefix} ${prefix}/*)
  set(${out} ${files} PARENT_SCOPE)
endfunction()
installed_files(${WORK_DIR}/prefix files)
if(NOT files STREQUAL "${CMAKE_INSTALL_BINDIR}/parent_host")
  message(FATAL_ERROR "the parent's install holds more than its host: ${files}")
endif()
zelrtp_run(${CMAKE_COMMAND} -DZELRTP_INSTALL=ON ${build})
zelrtp_run(${CMAKE_COMMAND} --build ${build})  # relinked with room for the install's RUNPATH
installed_files(${WORK_DIR}/prefix-with-zelrtp files)
foreach(want ${CMAKE_INSTALL_LIBDIR}/${SONAME} ${CMAKE_INSTALL_INCLUDEDIR}/zelrtp.h ${CMAKE_INSTALL_LIBDIR}/pkgconfig/zelrtp.pc)
  if(NOT want IN_LIST files)
    message(FATAL_ERROR "with ZELRTP_INSTALL on, the parent's install lacks ${want}: ${files}")
  endif()
endforeach()
