# SPDX-License-Identifier: Apache-2.0
cmake_minimum_required(VERSION 3.25)
# Builds the project again against musl instead of glibc (musl-gcc for C, g++
# on musl's headers for C++: the library is linked as C, so no C++ runtime is
# needed), checks the library's exports and needed libraries, and runs the C
# hosts and the stand-in's probe (built with musl-gcc) against it and the
# stand-in logger.
#
# cmake -DMUSL_GCC=musl-gcc -DBUILD_FILE=.../tests/zelrtp_build.cmake -DWORK_DIR=...
#       -P check_musl.cmake

include(${CMAKE_CURRENT_LIST_DIR}/../script_common.cmake)

# musl-gcc's system include directories (musl's, then gcc's own for stddef.h and
# the like), as the compiler reports them; g++ is given exactly those.
execute_process(COMMAND ${MUSL_GCC} -E -v -x c /dev/null
                OUTPUT_QUIET ERROR_VARIABLE probe RESULT_VARIABLE rc)
string(REGEX MATCH "#include <\\.\\.\\.> search starts here:\n([^\n]*\n)*End of search list"
       search "${probe}")
string(REGEX MATCHALL "\n [^\n]+" dirs "${search}")
set(isystem "-nostdinc -nostdinc++")
foreach(dir IN LISTS dirs)
  string(STRIP "${dir}" dir)
  string(APPEND isystem " -isystem ${dir}")
endforeach()
if(NOT rc EQUAL 0 OR NOT isystem MATCHES "musl")
  message(FATAL_ERROR "cannot read musl-gcc's include directories:\n${probe}")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
set(build ${WORK_DIR}/build)
zelrtp_nested_build(${PROJECT_DIR} ${build} -DCMAKE_C_COMPILER=${MUSL_GCC}
  "-DCMAKE_CXX_FLAGS=${CMAKE_CXX_FLAGS} ${isystem}" -DZELRTP_BUILD_TESTS=OFF
  -DZELRTP_BUILD_EXAMPLES=OFF -DZELRTP_INSTALL=OFF
  -DCMAKE_PROJECT_zelrtp_INCLUDE=${CMAKE_CURRENT_LIST_DIR}/musl_link.cmake)
set(library ${build}/src/${SONAME})

# Exactly the exports and needed libraries of the glibc build, on musl's C library.
zelrtp_run(${CMAKE_COMMAND} -DLIBRARY=${library} -DEXPORTS=${PROJECT_DIR}/src/zelrtp_exports.h
    -DREADELF=${CMAKE_READELF} "-DALLOWED_NEEDED=libc.so\;libnoxlog.so"
    -P ${PROJECT_DIR}/tests/abi/check_library.cmake)

# musl's loader takes glibc's libc.so.6 for its own, so the hosts would run on a
# library built for glibc too: the library must name musl's C library.
execute_process(COMMAND ${CMAKE_READELF} -d -W ${library} OUTPUT_VARIABLE dynamic)
if(NOT dynamic MATCHES "\\(NEEDED\\)[^[]*\\[libc\\.so\\]")
  message(FATAL_ERROR "${library} is not linked against musl's libc.so:\n${dynamic}")
endif()

# The two C hosts, built and linked by musl-gcc, run by musl's loader.
set(werror "")
if(CMAKE_COMPILE_WARNING_AS_ERROR)
  set(werror -Werror)
endif()
separate_arguments(c_flags UNIX_COMMAND "${CMAKE_C_FLAGS} ${CMAKE_EXE_LINKER_FLAGS}")
set(host_flags -std=c11 -pedantic -O2 ${c_flags} ${C_WARNINGS} ${werror} -I${PROJECT_DIR}/include
    -I${PROJECT_DIR}/src)
zelrtp_run(${MUSL_GCC} ${host_flags} ${PROJECT_DIR}/tests/hosts/header_host.c ${library}
    -Wl,-rpath,${build}/src -o ${WORK_DIR}/header_host)
zelrtp_run(${MUSL_GCC} ${host_flags} -rdynamic ${PROJECT_DIR}/tests/hosts/dlopen_host.c
    -o ${WORK_DIR}/dlopen_host)
foreach(host header_host dlopen_host)
  execute_process(COMMAND ${CMAKE_READELF} -p .interp ${WORK_DIR}/${host} OUTPUT_VARIABLE interpreter)
  if(NOT interpreter MATCHES "ld-musl")
    message(FATAL_ERROR "${host} is not loaded by musl's dynamic loader: ${interpreter}")
  endif()
endforeach()
zelrtp_run_program("" ${WORK_DIR}/header_host)
zelrtp_run_program("" ${WORK_DIR}/dlopen_host ${library})

# The stand-in's odd entries on musl, whose printf does not forgive a null format.
zelrtp_run(${MUSL_GCC} ${host_flags} -I${PROJECT_DIR}/src/platform
    ${PROJECT_DIR}/tests/platform/standin_probe.c ${library} ${build}/src/platform/standin/libnoxlog.so.1
    -Wl,-rpath,${build}/src:${build}/src/platform/standin -o ${WORK_DIR}/standin_probe)
zelrtp_run_program("" ${WORK_DIR}/standin_probe odd-entries)
