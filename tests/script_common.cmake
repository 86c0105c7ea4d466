# SPDX-License-Identifier: Apache-2.0
# Included by the suite's -P scripts, which are given -DBUILD_FILE=: the file
# tests/describe_build.cmake generates. The build under test is otherwise what
# its cache says: its generator, compilers, toolchain, flags, install
# directories and our own options.
include(${BUILD_FILE})
load_cache(${BUILD_DIR} READ_WITH_PREFIX "" CMAKE_GENERATOR CMAKE_BUILD_TYPE CMAKE_C_COMPILER
  CMAKE_CXX_COMPILER CMAKE_TOOLCHAIN_FILE CMAKE_COMPILE_WARNING_AS_ERROR CMAKE_C_FLAGS
  CMAKE_CXX_FLAGS CMAKE_EXE_LINKER_FLAGS CMAKE_SHARED_LINKER_FLAGS CMAKE_MODULE_LINKER_FLAGS
  CMAKE_INSTALL_PREFIX CMAKE_INSTALL_BINDIR CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR
  CMAKE_READELF CMAKE_NM ZELRTP_LOG_LIBRARY ZELRTP_INSTALL_LOG_STANDIN ZELRTP_SANITIZE
  ZELRTP_INSTALL_DOCS)
string(REPLACE ";" "," SANITIZE_FLAGS "${ZELRTP_SANITIZE}")
# A nested configure leaves out what it lacks, some of it on purpose (the first
# configure hides liblog): CI's demand for every tool is the outer build's.
unset(ENV{ZELRTP_REQUIRE_TOOLS})

# Runs a command and prints what it said; stops with all of it when it fails,
# or when it runs past ZELRTP_RUN_TIMEOUT seconds: 300 for a tool (a nested
# configure or build included), 30 for a program under test (below).
set(ZELRTP_RUN_TIMEOUT 300)
function(zelrtp_run)
  set(limit "")
  if(ZELRTP_RUN_TIMEOUT)
    set(limit TIMEOUT ${ZELRTP_RUN_TIMEOUT})
  endif()
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
                  ${limit})
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " shown "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${shown}\n${out}\n${err}")
  endif()
  message(STATUS "${out}${err}")
endfunction()

# Runs a program built for the target, under the build's emulator, with
# `loader_path` (a ':'-separated list, may be empty) as the loader's path; the
# path is gone afterwards, so that no later link finds libraries through it. A
# program that has not ended after 30 s (qemu included) has hung.
function(zelrtp_run_program loader_path)
  set(ZELRTP_RUN_TIMEOUT 30)
  set(ENV{LD_LIBRARY_PATH} "${loader_path}")
  set(ENV{QEMU_SET_ENV} "LD_LIBRARY_PATH=${loader_path}")
  zelrtp_run(${EMULATOR} ${ARGN})
  unset(ENV{LD_LIBRARY_PATH})
  unset(ENV{QEMU_SET_ENV})
endfunction()

# Configures and builds the project at `source` in `binary` the way the build
# under test is made: same generator, compilers, toolchain, build type,
# warnings, flags (a packager's hardening flags included) and install
# directories; further arguments go to the configure step, and a later -D of
# the same variable overrides these.
function(zelrtp_nested_build source binary)
  set(args -S ${source} -B ${binary} -G ${CMAKE_GENERATOR} --no-warn-unused-cli)
  foreach(name CMAKE_BUILD_TYPE CMAKE_C_COMPILER CMAKE_CXX_COMPILER CMAKE_COMPILE_WARNING_AS_ERROR
          CMAKE_C_FLAGS CMAKE_CXX_FLAGS CMAKE_EXE_LINKER_FLAGS CMAKE_SHARED_LINKER_FLAGS
          CMAKE_MODULE_LINKER_FLAGS CMAKE_INSTALL_PREFIX CMAKE_INSTALL_BINDIR CMAKE_INSTALL_LIBDIR
          CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_DATAROOTDIR CMAKE_INSTALL_DOCDIR)
    list(APPEND args "-D${name}=${${name}}")
  endforeach()
  if(CMAKE_TOOLCHAIN_FILE)
    list(APPEND args -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE})
  endif()
  if(DEFINED ZELRTP_INSTALL_DOCS)
    list(APPEND args -DZELRTP_INSTALL_DOCS=${ZELRTP_INSTALL_DOCS})
  endif()
  zelrtp_run(${CMAKE_COMMAND} ${args} ${ARGN})
  zelrtp_run(${CMAKE_COMMAND} --build ${binary} --parallel 4)
endfunction()
