# SPDX-License-Identifier: Apache-2.0
# zelrtp_exports(<header> <functions> <objects>): the names of src/zelrtp_exports.h,
# the library's one export list, in its order: each F(name) a function, each
# O(name) a data object. Read by the build (the version script) and by the
# suite's ABI check.
function(zelrtp_exports header functions objects)
  file(READ ${header} text)
  string(REGEX MATCHALL "\n *[FO]\\([A-Za-z_][A-Za-z0-9_]*\\)" rows "${text}")
  set(f "")
  set(o "")
  foreach(row IN LISTS rows)
    string(REGEX MATCH "^\n *([FO])\\(([A-Za-z0-9_]+)\\)" _ "${row}")
    if(CMAKE_MATCH_1 STREQUAL "F")
      list(APPEND f ${CMAKE_MATCH_2})
    else()
      list(APPEND o ${CMAKE_MATCH_2})
    endif()
  endforeach()
  if(NOT f OR NOT o)
    message(FATAL_ERROR "${header}: no F(name) or no O(name) rows")
  endif()
  set(${functions} ${f} PARENT_SCOPE)
  set(${objects} ${o} PARENT_SCOPE)
endfunction()
