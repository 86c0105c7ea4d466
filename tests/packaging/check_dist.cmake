# SPDX-License-Identifier: Apache-2.0
cmake_minimum_required(VERSION 3.25)
# The dist target's tarball, made as a user makes it (cmake --build DIR --target
# dist), against one made from a copy of the tracked files whose modes and
# mtimes differ: the same SHA-256. Its members are exactly git's tracked files
# under NAME/, owned by 0:0, mode 644 or 755, all with one mtime; the gzip
# header names no file and no time. An unpacked tarball, not a checkout, is
# refused with a message saying so.
#
# cmake -DSOURCE_DIR= -DBUILD_DIR= -DNAME= -DGIT= -DTAR= -DWORK_DIR= -P check_dist.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(dist ${SOURCE_DIR}/cmake/ZelrtpDist.cmake)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " shown "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${shown}\n${out}\n${err}")
  endif()
endfunction()

set(first ${BUILD_DIR}/${NAME}.tar.gz)
file(REMOVE ${first})
run(${CMAKE_COMMAND} --build ${BUILD_DIR} --target dist)
if(NOT EXISTS ${first})
  message(FATAL_ERROR "cmake --build ${BUILD_DIR} --target dist made no ${first}")
endif()

# The copy: the tracked files with this moment's mtimes, group-writable, owned
# by someone else where the test may give them away, and
# git's index and history through GIT_DIR.
execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --absolute-git-dir
  OUTPUT_VARIABLE git_dir OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} ls-files
  OUTPUT_VARIABLE tracked OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" tracked "${tracked}")
set(copy ${WORK_DIR}/copy)
file(MAKE_DIRECTORY ${copy})
run(sh -c "cd \"$1\" && git ls-files -z | xargs -0 cp --parents -t \"$2\" && chmod -R g+w \"$2\" && ( [ \"$(id -u)\" != 0 ] || chown -R 4321:4321 \"$2\" )"
  sh ${SOURCE_DIR} ${copy})
set(second ${WORK_DIR}/${NAME}.tar.gz)
run(${CMAKE_COMMAND} -E env GIT_DIR=${git_dir} GIT_WORK_TREE=${copy} --unset=SOURCE_DATE_EPOCH
  ${CMAKE_COMMAND} -DSOURCE_DIR=${copy} -DNAME=${NAME} -DOUTPUT=${second} -P ${dist})

set(errors "")
file(SHA256 ${first} sum_first)
file(SHA256 ${second} sum_second)
if(NOT sum_first STREQUAL sum_second)
  string(APPEND errors "  two tarballs of the same files differ: ${sum_first} (the tree), "
         "${sum_second} (a copy with other mtimes and modes)\n")
endif()

# gzip's header: bytes 4-7 its MTIME, byte 3 its flags (8: a file name follows).
file(READ ${first} header LIMIT 8 HEX)
if(NOT header MATCHES "^1f8b08([0-9a-f][0-9a-f])00000000$")
  string(APPEND errors "  the gzip header carries a time: ${header}\n")
elseif(NOT CMAKE_MATCH_1 STREQUAL "00")
  string(APPEND errors "  the gzip header carries a name or other fields (flags ${CMAKE_MATCH_1})\n")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C TZ=UTC
  ${TAR} --list --verbose --numeric-owner --full-time --gzip --file=${first}
  OUTPUT_VARIABLE listing OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" listing "${listing}")
set(members "")
set(times "")
foreach(line IN LISTS listing)
  if(NOT line MATCHES "^(-rw-r--r--|-rwxr-xr-x) 0/0 +[0-9]+ ([0-9-]+ [0-9:]+) ${NAME}/(.+)$")
    string(APPEND errors "  a member not a plain file of 0/0, mode 644 or 755: ${line}\n")
    continue()
  endif()
  list(APPEND times "${CMAKE_MATCH_2}")
  list(APPEND members "${CMAKE_MATCH_3}")
endforeach()
list(REMOVE_DUPLICATES times)
list(LENGTH times ntimes)
if(NOT ntimes EQUAL 1)
  string(APPEND errors "  the members carry ${ntimes} mtimes, not one: ${times}\n")
endif()
if(NOT members STREQUAL tracked)
  set(missing ${tracked})
  list(REMOVE_ITEM missing ${members})
  set(extra ${members})
  list(REMOVE_ITEM extra ${tracked})
  list(SUBLIST missing 0 5 missing)
  list(SUBLIST extra 0 5 extra)
  string(APPEND errors "  the members are not git's tracked files in its order; "
         "missing (the first 5): ${missing}; not tracked: ${extra}\n")
endif()

# Unpacked, the release is not a checkout: dist stops and says why.
file(ARCHIVE_EXTRACT INPUT ${first} DESTINATION ${WORK_DIR}/unpacked)
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK_DIR}/unpacked/${NAME} -DNAME=${NAME}
  -DOUTPUT=${WORK_DIR}/again.tar.gz -P ${dist} RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
string(REGEX REPLACE "[ \n]+" " " err "${err}")  # CMake wraps the message
if(rc EQUAL 0 OR NOT err MATCHES "is not a git checkout")
  string(APPEND errors "  dist in an unpacked release did not refuse saying why (${rc}): ${err}\n")
endif()

if(errors)
  message(FATAL_ERROR "the release tarball ${first}:\n${errors}")
endif()
message(STATUS "${first}: SHA-256 ${sum_first}, ${ntimes} mtime, the tracked files")
