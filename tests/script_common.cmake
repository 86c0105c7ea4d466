# SPDX-License-Identifier: Apache-2.0
# Included by the suite's -P scripts, which are given -DBUILD_FILE=: the file
# tests/CMakeLists.txt generates to say what the build under test is (compilers,
# toolchain, emulator, sanitizers) and how it makes the zelrtp target.
include(${BUILD_FILE})

# Runs a command and prints what it said; stops with all of it when it fails.
function(zelrtp_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " shown "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${shown}\n${out}\n${err}")
  endif()
  message(STATUS "${out}${err}")
endfunction()

# Runs a program built for the target, under the build's emulator, with
# `loader_path` (a ':'-separated list, may be empty) as the loader's path; the
# path is gone afterwards, so that no later link finds libraries through it.
function(zelrtp_run_program loader_path)
  set(ENV{LD_LIBRARY_PATH} "${loader_path}")
  set(ENV{QEMU_SET_ENV} "LD_LIBRARY_PATH=${loader_path}")
  zelrtp_run(${EMULATOR} ${ARGN})
  unset(ENV{LD_LIBRARY_PATH})
  unset(ENV{QEMU_SET_ENV})
endfunction()

# The zelrtp target's sources, as absolute paths.
function(zelrtp_target_sources out)
  set(paths "")
  foreach(source IN LISTS SOURCES)
    if(NOT IS_ABSOLUTE ${source})
      set(source ${SOURCE_DIR}/${source})
    endif()
    list(APPEND paths ${source})
  endforeach()
  set(${out} ${paths} PARENT_SCOPE)
endfunction()

# The options the zelrtp target's C++ sources are compiled with, visibility
# included (CMake adds it from the target's properties, not its options).
function(zelrtp_target_compile_flags out)
  set(flags ${COMPILE_OPTIONS})
  if(VISIBILITY)
    list(APPEND flags -fvisibility=${VISIBILITY})
  endif()
  if(VISIBILITY_INLINES_HIDDEN)
    list(APPEND flags -fvisibility-inlines-hidden)
  endif()
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

# Configures and builds the project at `source` in `binary` the way the build
# under test is made: same generator, compilers, toolchain, build type,
# warnings, flags (a packager's hardening flags included) and install
# directories; further arguments go to the configure step, and a later -D of
# the same variable overrides these.
function(zelrtp_nested_build source binary)
  set(args -S ${source} -B ${binary} -G ${GENERATOR} --no-warn-unused-cli
      -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DCMAKE_C_COMPILER=${C_COMPILER}
      -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_COMPILE_WARNING_AS_ERROR=${WARNINGS_AS_ERRORS}
      -DCMAKE_C_FLAGS=${C_FLAGS} -DCMAKE_CXX_FLAGS=${CXX_FLAGS}
      -DCMAKE_EXE_LINKER_FLAGS=${EXE_LINKER_FLAGS} -DCMAKE_SHARED_LINKER_FLAGS=${SHARED_LINKER_FLAGS}
      -DCMAKE_MODULE_LINKER_FLAGS=${MODULE_LINKER_FLAGS} -DCMAKE_INSTALL_PREFIX=${INSTALL_PREFIX}
      -DCMAKE_INSTALL_BINDIR=${BINDIR} -DCMAKE_INSTALL_LIBDIR=${LIBDIR}
      -DCMAKE_INSTALL_INCLUDEDIR=${INCLUDEDIR} -DCMAKE_INSTALL_DATAROOTDIR=${DATAROOTDIR}
      -DCMAKE_INSTALL_DOCDIR=${DOCDIR})
  if(TOOLCHAIN_FILE)
    list(APPEND args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE})
  endif()
  zelrtp_run(${CMAKE_COMMAND} ${args} ${ARGN})
  zelrtp_run(${CMAKE_COMMAND} --build ${binary} --parallel 4)
endfunction()
