# SPDX-License-Identifier: Apache-2.0
# How a test of the suite is registered, and when it is not.
#
# Each test carries the labels of what it needs (docs/testing.md#labels holds
# the one list). A test that cannot run in this build is not registered at
# all, and configure says so in one line: `ctest -L <label>` then finds exactly
# what runs.
include(GoogleTest)

# A machine meant to have every tool (CI) sets ZELRTP_REQUIRE_TOOLS, in the cache
# or the environment (which wins): a check left out for want of a tool then
# fails configure.
option(ZELRTP_REQUIRE_TOOLS "Fail configure when a check is left out for want of a tool" OFF)
if(DEFINED ENV{ZELRTP_REQUIRE_TOOLS})
  set(ZELRTP_REQUIRE_TOOLS $ENV{ZELRTP_REQUIRE_TOOLS})
endif()

# zelrtp_not_registered(<tests> <why>...): the one line configure prints for a
# test (or a list of them, "a, b") left out of this build; the why's pieces join.
function(zelrtp_not_registered test)
  string(JOIN "" why ${ARGN})
  message(STATUS "zelrtp: ${test} not registered: ${why}")
endfunction()

# zelrtp_tool_missing(<tests> <why>...): the same for a test this build could
# run but this machine lacks the tool for; an error under ZELRTP_REQUIRE_TOOLS.
function(zelrtp_tool_missing test)
  string(JOIN "" why ${ARGN})
  if(ZELRTP_REQUIRE_TOOLS)
    message(FATAL_ERROR "zelrtp: ${test} not registered: ${why}; "
            "ZELRTP_REQUIRE_TOOLS is on, so every tool must be there")
  endif()
  zelrtp_not_registered(${test} "${why}")
endfunction()

# zelrtp_test_runs_here(<test> <out-var> [NATIVE] [UNSANITIZED] [COMPILER <id>]
#                       [NEEDS <var> <why-when-false>]...)
# Sets <out-var> to whether <test> can run in this build: NATIVE, not a cross
# build; UNSANITIZED, no ZELRTP_SANITIZE; COMPILER, that C++ compiler; each
# NEEDS variable true (a found tool or package; zelrtp_tool_missing when not).
# Otherwise prints the line above.
function(zelrtp_test_runs_here test out)
  cmake_parse_arguments(PARSE_ARGV 2 arg "NATIVE;UNSANITIZED" "COMPILER" "NEEDS")
  set(why "")
  if(arg_NATIVE AND CMAKE_CROSSCOMPILING)
    set(why "a cross build (${CMAKE_SYSTEM_PROCESSOR})")
  elseif(arg_UNSANITIZED AND ZELRTP_SANITIZE)
    list(JOIN ZELRTP_SANITIZE "+" sanitizers)
    set(why "a sanitized build (${sanitizers})")
  elseif(arg_COMPILER AND NOT CMAKE_CXX_COMPILER_ID STREQUAL arg_COMPILER)
    set(why "built with ${CMAKE_CXX_COMPILER_ID}; it runs in the ${arg_COMPILER} build")
  else()
    while(arg_NEEDS)
      list(POP_FRONT arg_NEEDS var reason)
      if(NOT ${var} AND CMAKE_CROSSCOMPILING)
        # A cross build looks for libraries and headers in its sysroot, which
        # the build machine's packages need not fill: the kind of build, then.
        set(why "${reason} (a cross build looks in its sysroot)")
        break()
      elseif(NOT ${var})
        zelrtp_tool_missing(${test} "${reason}")
        set(${out} FALSE PARENT_SCOPE)
        return()
      endif()
    endwhile()
  endif()
  if(why)
    zelrtp_not_registered(${test} "${why}")
    set(${out} FALSE PARENT_SCOPE)
  else()
    set(${out} TRUE PARENT_SCOPE)
  endif()
endfunction()

# How many times slower this build's tests run than a native, unsanitized
# build's: ThreadSanitizer and an emulator (qemu-user, in a cross build) most,
# AddressSanitizer less. Test executables get it as ZELRTP_TEST_TIME_SCALE
# (tests/support/real_time.h stretches their limits by it, the watchdog too),
# and CTest's TIMEOUT for them is stretched alike.
set(ZELRTP_TEST_TIME_SCALE 1)
if("thread" IN_LIST ZELRTP_SANITIZE)
  set(ZELRTP_TEST_TIME_SCALE 4)
elseif("address" IN_LIST ZELRTP_SANITIZE)
  set(ZELRTP_TEST_TIME_SCALE 2)
endif()
if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
  math(EXPR ZELRTP_TEST_TIME_SCALE "${ZELRTP_TEST_TIME_SCALE} * 4")
endif()

# zelrtp_test_executable(<name> SOURCES <file>... [LIBRARIES <lib>...] [TIMEOUT <seconds>])
#
# One GoogleTest executable of the suite, each of its tests registered with
# CTest and labelled `unit`. It builds under our warnings, sees the tests' and
# the library's own headers, and exports its symbols: the interposers and
# loggers it defines must win over the libraries' at symbol resolution. Each
# test bounds its own waits; its watchdog (fixtures/watchdog.cpp) ends a test
# that runs past ZELRTP_TEST_WATCHDOG seconds (10 by default), and TIMEOUT
# (default 30 s) is CTest's last resort above both; each stretched by
# ZELRTP_TEST_TIME_SCALE.
function(zelrtp_test_executable name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT" "SOURCES;LIBRARIES")
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 30)
  endif()
  math(EXPR arg_TIMEOUT "${arg_TIMEOUT} * ${ZELRTP_TEST_TIME_SCALE}")
  add_executable(${name} ${arg_SOURCES} ${PROJECT_SOURCE_DIR}/tests/fixtures/watchdog.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE zelrtp GTest::gtest_main ${arg_LIBRARIES})
  target_compile_definitions(${name} PRIVATE ZELRTP_TEST_TIME_SCALE=${ZELRTP_TEST_TIME_SCALE})
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
  zelrtp_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       PROPERTIES LABELS unit TIMEOUT ${arg_TIMEOUT})
endfunction()
