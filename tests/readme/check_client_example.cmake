# SPDX-License-Identifier: Apache-2.0
cmake_minimum_required(VERSION 3.25)
# Runs the README's client example, a whole program, on streams given on its
# standard input: what it prints and its exit status.
#
# cmake -DPROGRAM=<the example> -DWORK_DIR=<dir> [-DEMULATOR=<runner>] -P check_client_example.cmake

# name | the stream's bytes (hex) | exit status | last line printed
set(cases
  "two whole frames|02341203006162630242000000|0|2 whole frames"
  "ends inside a frame|023412030061|1|"
  "malformed second frame|02420000000342000000|1|message 0x0042, 0 bytes")
# The malformed stream's first frame is whole: its line comes before the error.
set(failed "")
file(MAKE_DIRECTORY ${WORK_DIR})
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 name)
  list(GET case 1 hex)
  list(GET case 2 want_rc)
  list(GET case 3 want_line)
  string(MAKE_C_IDENTIFIER "${name}" file)
  # Two hex digits a byte, written as the bytes themselves.
  string(REGEX REPLACE "(..)" "\\\\x\\1" escaped "${hex}")
  execute_process(COMMAND printf "${escaped}" OUTPUT_FILE ${WORK_DIR}/${file}.bin)
  execute_process(COMMAND ${EMULATOR} ${PROGRAM} INPUT_FILE ${WORK_DIR}/${file}.bin
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 10)
  string(STRIP "${out}" out)
  string(REGEX REPLACE ".*\n" "" last "${out}")
  if(NOT rc STREQUAL want_rc OR NOT last STREQUAL want_line)
    string(APPEND failed "  ${name}: exit ${rc}, last line \"${last}\"; want exit ${want_rc}, \"${want_line}\"\n${err}")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "the README's client example:\n${failed}")
endif()
