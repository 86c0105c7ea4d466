# SPDX-License-Identifier: Apache-2.0
# The release tarball: every file git tracks in SOURCE_DIR, as it is in the
# working tree, under NAME/, written to OUTPUT. The same files give the same
# bytes whoever makes it and when: members in name order, owned by 0:0, modes
# 644 or 755, every mtime the last commit's (or SOURCE_DATE_EPOCH), gzip
# without a name or time. Outside a git checkout there is no list of tracked
# files, so it stops and says so.
#
# cmake -DSOURCE_DIR=<tree> -DNAME=zelrtp-<version> -DOUTPUT=<file.tar.gz> -P ZelrtpDist.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var SOURCE_DIR NAME OUTPUT)
  if(NOT ${var})
    message(FATAL_ERROR "ZelrtpDist.cmake: ${var} not given")
  endif()
endforeach()
find_program(GIT git)
find_program(TAR NAMES gtar tar)
find_program(GZIP gzip)
if(NOT GIT OR NOT TAR OR NOT GZIP)
  message(FATAL_ERROR "zelrtp: dist needs git, GNU tar and gzip")
endif()

# The tree must be the top of a git checkout itself, not a copy that happens
# to lie inside another one (an unpacked tarball in a build directory).
execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --show-toplevel
  OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status ERROR_QUIET)
if(NOT status EQUAL 0)
  set(top "")
endif()
file(REAL_PATH "${SOURCE_DIR}" source_real)
if(top)
  file(REAL_PATH "${top}" top)
endif()
if(NOT top STREQUAL source_real)
  message(FATAL_ERROR "zelrtp: dist makes the tarball from git's tracked files, and "
          "${SOURCE_DIR} is not a git checkout (an unpacked release is not one): "
          "make it from a clone of the repository")
endif()

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} log -1 --format=%ct
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()
if(NOT epoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "zelrtp: dist found no commit time to stamp the files with (${epoch})")
endif()

get_filename_component(output_dir ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${output_dir})
set(list ${OUTPUT}.files)
execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} ls-files -z OUTPUT_FILE ${list} COMMAND_ERROR_IS_FATAL ANY)
# LC_ALL=C: name order by bytes, whatever the locale.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C
          ${TAR} --create --file=- --directory=${SOURCE_DIR} --null --verbatim-files-from
          --files-from=${list} --sort=name --format=gnu --owner=0 --group=0 --numeric-owner
          --mode=u=rwX,go=rX --mtime=@${epoch} --transform=s,^,${NAME}/,S
  COMMAND ${GZIP} -n -9
  OUTPUT_FILE ${OUTPUT}.part RESULTS_VARIABLE results)
file(REMOVE ${list})
if(NOT results MATCHES "^0;0$")
  file(REMOVE ${OUTPUT}.part)
  message(FATAL_ERROR "zelrtp: dist: tar and gzip ended with ${results}")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
file(SHA256 ${OUTPUT} sum)
message(STATUS "zelrtp: ${OUTPUT}, SHA-256 ${sum}")
