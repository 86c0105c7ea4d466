# SPDX-License-Identifier: Apache-2.0
# ZELRTP_COVERAGE: every target built with gcov's instrumentation, and the target
# coverage-report, which prints the line and branch coverage of src/ and client/
# that the tests run so far have reached (gcovr).
option(ZELRTP_COVERAGE "Build with gcov instrumentation (g++/gcc) for coverage-report" OFF)
if(NOT ZELRTP_COVERAGE)
  return()
endif()
# Through the language flags, not the targets' options: the targets stay as the
# device builds them (Android.bp is checked against those). Atomic counters: the
# stress tests' threads would otherwise tear them (gcov then reports negative
# counts, which gcovr refuses).
foreach(kind C_FLAGS CXX_FLAGS EXE_LINKER_FLAGS SHARED_LINKER_FLAGS)
  string(APPEND CMAKE_${kind} " --coverage -fprofile-update=atomic")
endforeach()

find_program(ZELRTP_GCOVR gcovr)
if(NOT ZELRTP_GCOVR)
  message(FATAL_ERROR "zelrtp: ZELRTP_COVERAGE needs gcovr (apt-get install gcovr)")
endif()
set(gcovr ${ZELRTP_GCOVR} --root ${PROJECT_SOURCE_DIR} --object-directory ${PROJECT_BINARY_DIR}
    --filter ${PROJECT_SOURCE_DIR}/src/ --filter ${PROJECT_SOURCE_DIR}/client/)
# The counts of earlier runs go, so that a report covers one run of the tests.
add_custom_target(coverage-reset
  COMMAND find ${PROJECT_BINARY_DIR} -name *.gcda -delete
  COMMENT "Removing the coverage counts of earlier runs"
  VERBATIM)
add_custom_target(coverage-report
  COMMAND ${gcovr} --branches
  COMMAND ${gcovr} --print-summary
  COMMENT "Branch, then line coverage of src/ and client/ by the tests run in ${PROJECT_BINARY_DIR}"
  VERBATIM)
