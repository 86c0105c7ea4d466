# SPDX-License-Identifier: Apache-2.0
cmake_minimum_required(VERSION 3.25)
# The log texts the header's comments quote (every double-quoted text in them,
# its line breaks joined) against the texts the library's ZELRTP_LOG calls pass
# (the string literals in each call under src/, the stand-in's own excepted;
# adjacent literals joined, each branch of a ?: its own text): the same set.
#
# cmake -DHEADER=<include/zelrtp.h> -DSOURCE_DIR=<src> -P check_log_texts.cmake
string(ASCII 1 semi)  # the files' own ';' kept out of CMake's lists

file(READ ${HEADER} header)
string(REPLACE ";" "${semi}" header "${header}")
string(REGEX MATCHALL "/\\*([^*]|\\*+[^*/])*\\*+/" comments "${header}")
set(quoted "")
foreach(comment IN LISTS comments)
  string(REGEX REPLACE "[ \t]*\n[ \t]*\\*?[ \t]*" " " comment "${comment}")
  string(REPLACE "extern \"C\"" "" comment "${comment}")  # the closing brace's note
  string(REGEX MATCHALL "\"[^\"]*\"" texts "${comment}")
  list(APPEND quoted ${texts})
endforeach()

file(GLOB_RECURSE sources ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.c)
list(FILTER sources EXCLUDE REGEX "/platform/standin/")
set(logged "")
foreach(source IN LISTS sources)
  file(READ ${source} text)
  string(REPLACE ";" "${semi}" text "${text}")
  string(REGEX MATCHALL "ZELRTP_LOG\\([^${semi}]*\\)${semi}" calls "${text}")
  foreach(call IN LISTS calls)
    string(REGEX REPLACE "\"[ \t\r\n]+\"" "" call "${call}")
    string(REGEX MATCHALL "\"([^\"\\\\]|\\\\.)*\"" texts "${call}")
    list(APPEND logged ${texts})
  endforeach()
endforeach()

list(REMOVE_DUPLICATES quoted)
list(REMOVE_DUPLICATES logged)
set(unlogged ${quoted})
list(REMOVE_ITEM unlogged ${logged})
set(unquoted ${logged})
list(REMOVE_ITEM unquoted ${quoted})
if(unlogged OR unquoted OR NOT logged)
  list(JOIN unlogged "\n    " unlogged)
  list(JOIN unquoted "\n    " unquoted)
  message(FATAL_ERROR "the header's log texts and the library's differ:\n"
          "  quoted in ${HEADER}, logged nowhere:\n    ${unlogged}\n"
          "  logged under ${SOURCE_DIR}, not quoted in the header:\n    ${unquoted}")
endif()
list(LENGTH logged count)
message(STATUS "the header quotes the ${count} texts the library logs")
