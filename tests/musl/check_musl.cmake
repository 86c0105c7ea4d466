# SPDX-License-Identifier: Apache-2.0
cmake_minimum_required(VERSION 3.25)
# Builds libzelrtp and the stand-in logger against musl instead of glibc, checks
# the exports and needed libraries, and runs the C hosts (built with musl-gcc)
# against them.
#
# cmake -DMUSL_GCC=musl-gcc -DBUILD_FILE=.../tests/zelrtp_build.cmake -DWORK_DIR=...
#       -P check_musl.cmake
# The build file gives the zelrtp target's sources, include directories, options
# and soname, and the compiler (g++) that builds them.
# Skips (tests/skip.cmake) when musl is not installed.

include(${CMAKE_CURRENT_LIST_DIR}/../skip.cmake)
if(NOT MUSL_GCC OR NOT EXISTS "${MUSL_GCC}")
  zelrtp_skip("musl-gcc not found (Debian package musl-tools)")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/../script_common.cmake)

# musl-gcc's system include directories (musl's, then gcc's own for stddef.h and
# the like), as the compiler reports them; g++ is given exactly those.
execute_process(COMMAND ${MUSL_GCC} -E -v -x c /dev/null
                OUTPUT_QUIET ERROR_VARIABLE probe RESULT_VARIABLE rc)
string(REGEX MATCH "#include <\\.\\.\\.> search starts here:\n([^\n]*\n)*End of search list"
       search "${probe}")
string(REGEX MATCHALL "\n [^\n]+" dirs "${search}")
set(isystem -nostdinc -nostdinc++)
foreach(dir IN LISTS dirs)
  string(STRIP "${dir}" dir)
  list(APPEND isystem -isystem ${dir})
endforeach()
if(NOT rc EQUAL 0 OR NOT isystem MATCHES "musl")
  message(FATAL_ERROR "cannot read musl-gcc's include directories:\n${probe}")
endif()

# The C sources get the project's C warnings; the library's come with its options.
set(werror "")
if(WARNINGS_AS_ERRORS)
  set(werror -Werror)
endif()
set(warnings ${C_WARNINGS} ${werror})
# The build's own flags too (a packager's hardening flags, say).
separate_arguments(c_flags UNIX_COMMAND "${C_FLAGS}")
separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS}")
separate_arguments(shared_link_flags UNIX_COMMAND "${SHARED_LINKER_FLAGS}")
separate_arguments(exe_link_flags UNIX_COMMAND "${EXE_LINKER_FLAGS}")
set(includes "")
foreach(dir IN LISTS INCLUDE_DIRS)
  list(APPEND includes -I${dir})
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/obj)

# The stand-in logger, as C, with musl-gcc.
set(noxlog ${WORK_DIR}/libnoxlog.so.1)
zelrtp_run(${MUSL_GCC} -std=c11 -O2 ${c_flags} -fPIC -fvisibility=hidden ${warnings} -shared
    -I${PROJECT_DIR}/src/platform ${PROJECT_DIR}/src/platform/noxlog_standin.c
    ${PROJECT_DIR}/src/platform/noxlog_sink_stderr.c
    ${shared_link_flags} -Wl,-soname,libnoxlog.so.1 -o ${noxlog})

# The library: g++ on musl's headers without the C++ runtime, linked as C.
set(objects "")
zelrtp_target_sources(sources)
zelrtp_target_compile_flags(flags)
foreach(source IN LISTS sources)
  string(MD5 tag ${source})
  get_filename_component(name ${source} NAME_WE)
  set(object ${WORK_DIR}/obj/${name}-${tag}.o)
  zelrtp_run(${CXX_COMPILER} -std=c++${CXX_STANDARD} -O2 -g ${cxx_flags} -fPIC ${flags} ${werror} ${isystem}
      ${includes} -c ${source} -o ${object})
  list(APPEND objects ${object})
endforeach()
set(library ${WORK_DIR}/${SONAME})
zelrtp_run(${MUSL_GCC} -shared ${shared_link_flags} -o ${library} ${objects} -Wl,-soname,${SONAME} ${LINK_OPTIONS}
    ${noxlog} -Wl,-rpath,${WORK_DIR})

# Exactly the exports and needed libraries of the glibc build, on musl's C library.
zelrtp_run(${CMAKE_COMMAND} -DLIBRARY=${library} -DMAP=${PROJECT_DIR}/src/zelrtp.map
    -DREADELF=${READELF} -DPOINTER_SIZE=8 -DMUTEX_SIZE=40
    "-DALLOWED_NEEDED=libc.so\;libnoxlog.so" -DCHECK_SIZES=ON
    -P ${PROJECT_DIR}/tests/abi/check_library.cmake)

# The two C hosts, built and linked by musl-gcc, run by musl's loader.
set(host_flags -std=c11 -pedantic -O2 ${c_flags} ${exe_link_flags} ${warnings} -I${PROJECT_DIR}/include
    -I${PROJECT_DIR}/tests/hosts -I${PROJECT_DIR}/examples)
zelrtp_run(${MUSL_GCC} ${host_flags} ${PROJECT_DIR}/tests/hosts/header_host.c ${library}
    -Wl,-rpath,${WORK_DIR} -o ${WORK_DIR}/header_host)
zelrtp_run(${MUSL_GCC} ${host_flags} -rdynamic ${PROJECT_DIR}/tests/hosts/dlopen_host.c
    ${PROJECT_DIR}/examples/zelrtp_dl.c -o ${WORK_DIR}/dlopen_host)
foreach(host header_host dlopen_host)
  execute_process(COMMAND ${READELF} -l -W ${WORK_DIR}/${host} OUTPUT_VARIABLE headers)
  if(NOT headers MATCHES "interpreter: [^]]*ld-musl")
    message(FATAL_ERROR "${host} is not loaded by musl's dynamic loader:\n${headers}")
  endif()
endforeach()
zelrtp_run(${WORK_DIR}/header_host)
zelrtp_run(${WORK_DIR}/dlopen_host ${library})
