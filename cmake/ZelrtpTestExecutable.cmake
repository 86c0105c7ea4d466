# SPDX-License-Identifier: Apache-2.0
# zelrtp_test_executable(<name> SOURCES <file>... [LIBRARIES <lib>...] [TIMEOUT <seconds>])
#
# One GoogleTest executable of the suite, each of its tests registered with
# CTest. It builds under our warnings, sees the tests' and the library's own
# headers, and exports its symbols: the interposers and loggers it defines must
# win over the libraries' at symbol resolution. TIMEOUT (default 120 s) makes a
# hang fail fast instead of at CTest's 25-minute default.
include(GoogleTest)

function(zelrtp_test_executable name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT" "SOURCES;LIBRARIES")
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 120)
  endif()
  add_executable(${name} ${arg_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE zelrtp GTest::gtest_main ${arg_LIBRARIES})
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
  zelrtp_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT ${arg_TIMEOUT})
endfunction()
