# SPDX-License-Identifier: Apache-2.0
# Runs the demo and compares its output with the README's text of it (the
# fenced block after `<!-- readme-output: demo -->`), where each log entry's
# source line stands as N: moving a line in src/ changes no document.
# Usage: cmake -DDEMO=<demo_host> -DREADME=<README.md> [-DEMULATOR=...] -P check_demo_output.cmake
include(${CMAKE_CURRENT_LIST_DIR}/readme_block.cmake)
file(READ ${README} text)
zelrtp_readme_block("${text}" "readme-output: demo" want)

# The demo ends in well under a second; one that hangs fails here.
execute_process(COMMAND ${EMULATOR} ${DEMO} OUTPUT_VARIABLE got ERROR_VARIABLE errors
                RESULT_VARIABLE rc TIMEOUT 20)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the demo failed (${rc}):\n${got}${errors}")
endif()
# A line number is a positive number; the README shows N for each.
string(REGEX REPLACE "(\\.c(pp)?):[1-9][0-9]* " "\\1:N " shown "${got}")
if(NOT shown STREQUAL want)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/demo_output.txt "${shown}")
  message(FATAL_ERROR "the demo's output is not the README's; it printed, lines as N "
          "(also in ${CMAKE_CURRENT_BINARY_DIR}/demo_output.txt):\n${shown}")
endif()
