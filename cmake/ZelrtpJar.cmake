# SPDX-License-Identifier: Apache-2.0
# cmake -DJAR=<jar tool> -DOUTPUT=<file.jar> -DDIR=<staging dir> -DMANIFEST=<file>
#       [-DDATE_SUPPORTED=ON] -P ZelrtpJar.cmake
# Writes every file under DIR into OUTPUT, in sorted order, with MANIFEST as its
# manifest. Where the jar tool takes --date, every entry carries one fixed time,
# SOURCE_DATE_EPOCH's when it is set (at or after 1980, the zip format's first
# year), else 1980-01-01T00:00:02Z: the same tree gives the same bytes.
foreach(var JAR OUTPUT DIR MANIFEST)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "ZelrtpJar.cmake: no ${var}")
  endif()
endforeach()
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${DIR} ${DIR}/*)
list(SORT files)
if(DATE_SUPPORTED)
  set(date 1980-01-01T00:00:02Z)
  # string(TIMESTAMP) gives SOURCE_DATE_EPOCH's time when it is set.
  if(DEFINED ENV{SOURCE_DATE_EPOCH} AND "$ENV{SOURCE_DATE_EPOCH}" GREATER_EQUAL 315532802)
    string(TIMESTAMP date "%Y-%m-%dT%H:%M:%SZ" UTC)
  endif()
  set(create --create --file ${OUTPUT} --date=${date} --manifest ${MANIFEST})
else()
  set(create cfm ${OUTPUT} ${MANIFEST})  # a JDK before 17: the files' own times
endif()
file(REMOVE ${OUTPUT})
get_filename_component(out_dir ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${out_dir})
execute_process(COMMAND ${JAR} ${create} ${files} WORKING_DIRECTORY ${DIR} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "${JAR} failed (${status}) writing ${OUTPUT}")
endif()
