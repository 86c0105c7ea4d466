# SPDX-License-Identifier: Apache-2.0
cmake_minimum_required(VERSION 3.25)
# A consumer whose CMakeLists.txt is docs/building.md's FetchContent block, with
# the release URL's directory (packaging/debian/watch's) replaced by a fresh
# dist tarball's and @VERSION@ and @SHA256@ filled in: configured and built as
# the build under test is, and its host run. A wrong checksum must fail the
# download.
#
# cmake -DBUILD_FILE= -DNAME= -DVERSION= -DDOC= -DCONSUMER= -DWORK_DIR= -P check_fetchcontent.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../script_common.cmake)
include(${PROJECT_DIR}/tests/readme/readme_block.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
set(tarball ${WORK_DIR}/releases/${NAME}.tar.gz)
zelrtp_run(${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_DIR} -DNAME=${NAME} -DOUTPUT=${tarball}
  -P ${PROJECT_DIR}/cmake/ZelrtpDist.cmake)
file(SHA256 ${tarball} sum)

file(READ ${DOC} doc)
zelrtp_readme_block("${doc}" "docs-example: fetchcontent" block)
# The releases' directory is the one Debian's watch file watches.
file(STRINGS ${PROJECT_DIR}/packaging/debian/watch release_dir REGEX "^https?://")
string(REGEX REPLACE "[ \t].*" "" release_dir "${release_dir}")
string(REPLACE "${VERSION}" "@VERSION@" wanted "URL ${release_dir}${NAME}.tar.gz")
string(FIND "${block}" "${wanted}" at)
if(NOT release_dir OR at LESS 0)
  message(FATAL_ERROR "the FetchContent block names no ${wanted}, the release in the "
          "directory packaging/debian/watch watches")
endif()
string(REPLACE "${release_dir}" "file://${WORK_DIR}/releases/" block "${block}")
string(REPLACE "@VERSION@" "${VERSION}" block "${block}")

function(consumer dir checksum)
  string(REPLACE "@SHA256@" "${checksum}" text "${block}")
  file(WRITE ${dir}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)\n"
       "project(fetchcontent_consumer C)\nadd_executable(my_daemon [[${CONSUMER}]])\n${text}")
endfunction()

# A checksum that is not the tarball's stops the configure.
string(REGEX REPLACE "^." "0" wrong "${sum}")
if(wrong STREQUAL sum)
  string(REGEX REPLACE "^." "1" wrong "${sum}")
endif()
consumer(${WORK_DIR}/wrong ${wrong})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK_DIR}/wrong -B ${WORK_DIR}/wrong/build
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 300)
if(rc EQUAL 0 OR NOT "${out}${err}" MATCHES "HASH mismatch|does not match expected value")
  message(FATAL_ERROR "FetchContent took the tarball under a wrong SHA-256, or failed otherwise (${rc}):\n"
          "${out}${err}")
endif()

consumer(${WORK_DIR}/consumer ${sum})
zelrtp_nested_build(${WORK_DIR}/consumer ${WORK_DIR}/consumer/build)
zelrtp_run_program("" ${WORK_DIR}/consumer/build/my_daemon)
message(STATUS "the FetchContent block built a consumer from ${tarball} (SHA-256 ${sum})")
