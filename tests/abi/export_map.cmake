# SPDX-License-Identifier: Apache-2.0
# The export list's one source is the version script; these read it and compare
# a list of names with it.

# zelrtp_export_map(<map> <out>): the names a version script exports, in its
# order: every `name;` of its global section, comments left out.
function(zelrtp_export_map map out)
  file(READ ${map} text)
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" text "${text}")
  if(NOT text MATCHES "global:(.*)local:")
    message(FATAL_ERROR "${map}: no global section followed by a local one")
  endif()
  string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*[ \t\n]*;" entries "${CMAKE_MATCH_1}")
  list(TRANSFORM entries REPLACE "[ \t\n]*;$" "")
  if(NOT entries)
    message(FATAL_ERROR "${map}: exports nothing")
  endif()
  set(${out} ${entries} PARENT_SCOPE)
endfunction()

# zelrtp_name_differences(<errors> <expected> <found> <missing> <extra>): appends
# to the variable <errors> a line "  <missing>: NAME" for each name in the list
# variable <expected> that <found> lacks, and "  <extra>: NAME" for the reverse.
# (Parameters are prefixed: a caller's variable of the same name would be hidden.)
function(zelrtp_name_differences _zn_errors _zn_expected _zn_found _zn_missing _zn_extra)
  set(_zn_text "${${_zn_errors}}")
  foreach(_zn_name IN LISTS ${_zn_expected})
    if(NOT _zn_name IN_LIST ${_zn_found})
      string(APPEND _zn_text "  ${_zn_missing}: ${_zn_name}\n")
    endif()
  endforeach()
  foreach(_zn_name IN LISTS ${_zn_found})
    if(NOT _zn_name IN_LIST ${_zn_expected})
      string(APPEND _zn_text "  ${_zn_extra}: ${_zn_name}\n")
    endif()
  endforeach()
  set(${_zn_errors} "${_zn_text}" PARENT_SCOPE)
endfunction()
