# SPDX-License-Identifier: Apache-2.0
# Runs the demo and compares its output with the README's text of it (the
# fenced block after `<!-- readme-output: demo -->`), so the README shows what
# the demo prints, log lines' file:line included.
# Usage: cmake -DDEMO=<demo_host> -DREADME=<README.md> -DSONAME=<the library's>
#        -DCOMPILER=<the library's compiler id> [-DEMULATOR=...] -P check_demo_output.cmake
include(${CMAKE_CURRENT_LIST_DIR}/readme_block.cmake)
file(READ ${README} text)
zelrtp_readme_block("${text}" "readme-output: demo" want)
# The README shows a Linux build; a build with the unversioned name says so.
string(REPLACE "libzelrtp.so.1" "${SONAME}" want "${want}")

# The demo ends in well under a second; one that hangs fails here.
execute_process(COMMAND ${EMULATOR} ${DEMO} OUTPUT_VARIABLE got ERROR_VARIABLE errors
                RESULT_VARIABLE rc TIMEOUT 20)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the demo failed (${rc}):\n${got}${errors}")
endif()
# The README shows g++'s line numbers. clang gives a log call that spans lines
# the number of its last line, so there the lines are compared without them.
if(NOT COMPILER STREQUAL "GNU")
  foreach(text want got)
    string(REGEX REPLACE "(\\.c(pp)?):[0-9]+ " "\\1:<line> " ${text} "${${text}}")
  endforeach()
endif()
if(NOT got STREQUAL want)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/demo_output.txt "${got}")
  message(FATAL_ERROR "the demo's output is not the README's; it printed "
          "(also in ${CMAKE_CURRENT_BINARY_DIR}/demo_output.txt):\n${got}")
endif()
