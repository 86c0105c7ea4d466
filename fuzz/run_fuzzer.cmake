# SPDX-License-Identifier: Apache-2.0
# One harness's fixed-seed run, as a test: cmake -DFUZZER=<harness> -DCORPUS=<committed seeds>
#   -DSCRATCH=<dir> -DSECONDS=<n> -DSEED=<n> -DHANG=<s> -P run_fuzzer.cmake
# New inputs and any crash, leak or hang input go to SCRATCH, emptied first; the
# committed seeds are only read, and a run that changed them fails. The last
# stats lines are printed; a failing run prints the end of its log.
cmake_minimum_required(VERSION 3.25)
foreach(var FUZZER CORPUS SCRATCH SECONDS SEED HANG)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run_fuzzer.cmake needs -D${var}=")
  endif()
endforeach()

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/found)
file(GLOB_RECURSE seeds_before LIST_DIRECTORIES true RELATIVE ${CORPUS} ${CORPUS}/*)
set(log ${SCRATCH}/fuzz.log)
# libFuzzer ends the run itself after SECONDS; CTest's TIMEOUT stands above.
execute_process(
  COMMAND ${FUZZER} -seed=${SEED} -max_total_time=${SECONDS} -timeout=${HANG}
          -print_final_stats=1 -artifact_prefix=${SCRATCH}/ ${SCRATCH}/found ${CORPUS}
  RESULT_VARIABLE status
  OUTPUT_FILE ${log}
  ERROR_FILE ${log})
file(GLOB_RECURSE seeds_after LIST_DIRECTORIES true RELATIVE ${CORPUS} ${CORPUS}/*)

# The log is libFuzzer's text with raw input bytes in it: matched whole, not
# read as a list of lines.
file(READ ${log} text)
string(REGEX MATCHALL "(^|\n)(#[0-9]+[^\n]*DONE|stat::)[^\n]*" stats "${text}")
string(REPLACE "\n" "" stats "${stats}")
string(REPLACE ";" "\n" stats "${stats}")
message("${stats}")

if(NOT status EQUAL 0)
  execute_process(COMMAND tail -n 60 ${log} OUTPUT_VARIABLE tail)
  message("${tail}")
  message(FATAL_ERROR "${FUZZER} failed (${status}); its log and inputs are in ${SCRATCH}")
endif()
if(NOT seeds_before STREQUAL seeds_after)
  message(FATAL_ERROR "the run changed the committed seeds in ${CORPUS}")
endif()
