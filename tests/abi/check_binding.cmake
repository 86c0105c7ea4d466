# SPDX-License-Identifier: Apache-2.0
cmake_minimum_required(VERSION 3.25)
# The run-time binding's table binds exactly the names the version script
# exports, each once: a host binds by name, so a name missing from the table,
# or one the library does not export, fails the host at run time.
#
# cmake -DMAP=src/zelrtp.map -DBINDING=examples/zelrtp_dl.c -P check_binding.cmake

include(${CMAKE_CURRENT_LIST_DIR}/export_map.cmake)
zelrtp_export_map(${MAP} exported)

file(READ ${BINDING} text)
string(REGEX MATCHALL "\n *BIND\\([A-Za-z0-9_]+, *\"[A-Za-z0-9_]+\"\\);" rows "${text}")
set(bound "")
foreach(row IN LISTS rows)
  string(REGEX MATCH "\"([A-Za-z0-9_]+)\"" _ "${row}")
  list(APPEND bound ${CMAKE_MATCH_1})
endforeach()

set(errors "")
set(unique ${bound})
list(REMOVE_DUPLICATES unique)
if(NOT unique STREQUAL bound)
  string(APPEND errors "  a name is bound twice: ${bound}\n")
endif()
zelrtp_name_differences(errors exported bound "exported, not bound" "bound, not exported")
if(errors)
  message(FATAL_ERROR "${BINDING} does not bind what ${MAP} exports:\n${errors}")
endif()
list(LENGTH bound count)
message(STATUS "${BINDING} binds the ${count} names ${MAP} exports")
