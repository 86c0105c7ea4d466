cmake_minimum_required(VERSION 3.25)
# Installs the build into a fresh prefix, then builds and runs a consumer
# twice: through find_package(zelrtp), and through pkg-config; and a client
# of zelrtp::client through find_package.
#
# cmake -DBUILD_DIR=... -DWORK_DIR=... -DSOURCE_DIR=... -DC_COMPILER=...
#       [-DTOOLCHAIN_FILE=...] [-DEMULATOR=...] [-DSANITIZE=address,undefined]
#       [-DLOG_LIBRARY_DIR=...] -P check_install.cmake
# LOG_LIBRARY_DIR: where a platform logging library named at configure time
# lives, when that is not a place the linker and loader search by themselves.

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " shown "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${shown}\n${out}\n${err}")
  endif()
  message(STATUS "${out}")
endfunction()

set(prefix ${WORK_DIR}/prefix)
# A sanitized library needs consumers that carry the sanitizer runtime.
set(san_flags "")
if(SANITIZE)
  set(san_flags -fsanitize=${SANITIZE})
endif()
set(link_flags ${san_flags})
if(LOG_LIBRARY_DIR)
  list(APPEND link_flags -Wl,-rpath-link,${LOG_LIBRARY_DIR})
  set(ENV{LD_LIBRARY_PATH} "${LOG_LIBRARY_DIR}")
endif()
string(REPLACE ";" " " link_flags_string "${link_flags}")
file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# 1. CMake package
set(toolchain "")
if(TOOLCHAIN_FILE)
  # A cross toolchain confines package search to the target sysroot.
  set(toolchain -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE} -Dzelrtp_DIR=${prefix}/lib/cmake/zelrtp)
endif()
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/cmake-consumer ${toolchain}
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_PREFIX_PATH=${prefix} "-DCMAKE_C_FLAGS=${san_flags}"
    "-DCMAKE_EXE_LINKER_FLAGS=${link_flags_string}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-consumer)
run(${EMULATOR} ${WORK_DIR}/cmake-consumer/consumer)
run(${EMULATOR} ${WORK_DIR}/cmake-consumer/client_consumer)

# 2. pkg-config
find_program(PKG_CONFIG pkg-config REQUIRED)
file(GLOB pc_dirs ${prefix}/lib*/pkgconfig ${prefix}/lib/*/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "${pc_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${pc_dirs}")
execute_process(COMMAND ${PKG_CONFIG} --cflags --libs zelrtp OUTPUT_VARIABLE flags
                RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know zelrtp (looked in ${pc_dirs})")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${C_COMPILER} -std=c11 ${SOURCE_DIR}/consumer.c ${flags} ${link_flags} -o ${WORK_DIR}/pc-consumer)
string(REGEX MATCH "-L([^;]+)" _ "${flags}")
set(ENV{LD_LIBRARY_PATH} "${CMAKE_MATCH_1}:${LOG_LIBRARY_DIR}")
set(ENV{QEMU_SET_ENV} "LD_LIBRARY_PATH=${CMAKE_MATCH_1}:${LOG_LIBRARY_DIR}")
run(${EMULATOR} ${WORK_DIR}/pc-consumer)
