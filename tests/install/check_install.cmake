cmake_minimum_required(VERSION 3.25)
# Installs a build into a fresh prefix and checks what the install holds, then
# builds and runs a consumer twice, through find_package(zelrtp) and through
# pkg-config, each given only what the package itself says; and a client
# application of zelrtp::client through find_package.
#
# cmake -DBUILD_FILE=.../tests/zelrtp_build.cmake -DCONSUMER_DIR=... -DWORK_DIR=...
#       [-DNESTED_LOG_LIBRARY=... | -DNESTED_INSTALL_STANDIN=OFF] -P check_install.cmake
# Without NESTED_*, the build under test is installed. With one, the library is
# first built afresh in WORK_DIR the same way, but against that logging library
# or without installing the stand-in, and that build is installed.

include(${CMAKE_CURRENT_LIST_DIR}/../script_common.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

set(installed ${BUILD_DIR})
set(with_standin ${INSTALL_LOG_STANDIN})
if(NESTED_LOG_LIBRARY OR DEFINED NESTED_INSTALL_STANDIN)
  set(installed ${WORK_DIR}/build)
  set(options -DZELRTP_BUILD_TESTS=OFF -DZELRTP_BUILD_EXAMPLES=OFF)
  if(NESTED_LOG_LIBRARY)
    set(LOG_LIBRARY ${NESTED_LOG_LIBRARY})
    list(APPEND options -DZELRTP_LOG_LIBRARY=${LOG_LIBRARY})
  else()
    set(with_standin ${NESTED_INSTALL_STANDIN})
    list(APPEND options -DZELRTP_INSTALL_LOG_STANDIN=${with_standin})
  endif()
  zelrtp_nested_build(${PROJECT_DIR} ${installed} ${options})
endif()
zelrtp_run(${CMAKE_COMMAND} --install ${installed} --prefix ${prefix})

function(soname_of library out)
  execute_process(COMMAND ${READELF} -d -W ${library} OUTPUT_VARIABLE dynamic)
  string(REGEX MATCH "\\(SONAME\\)[^[]*\\[([^]]+)\\]" _ "${dynamic}")
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# What the install holds. Beyond it, a consumer is given only what a target
# system gives it: its loader finds a device's logging library in the device's
# own directories (log_dir: RUNPATH does not reach a library's dependencies),
# and a target that holds its own libnoxlog.so.1 has it in its sysroot too
# (system_dir, for the linker and the loader).
file(GLOB_RECURSE files RELATIVE ${prefix} ${prefix}/*)
set(errors "")
foreach(want include/zelrtp.h include/zelrtp_client.h ${LIBDIR}/libzelrtp.so.1
        ${LIBDIR}/libzelrtp_client.a ${LIBDIR}/cmake/zelrtp/zelrtpConfig.cmake
        ${LIBDIR}/pkgconfig/zelrtp.pc ${DOCDIR}/LICENSE ${DOCDIR}/CHANGELOG.md)
  if(NOT want IN_LIST files)
    string(APPEND errors "  ${want} is not installed\n")
  endif()
endforeach()
set(log_names libnoxlog)
if(LOG_LIBRARY)
  get_filename_component(name ${LOG_LIBRARY} NAME_WE)
  list(APPEND log_names ${name})
endif()
list(JOIN log_names "|" log_names)
set(log_files ${files})
list(FILTER log_files INCLUDE REGEX "/(${log_names})\\.")
set(log_dir "")
set(system_dir "")
if(LOG_LIBRARY)
  soname_of(${LOG_LIBRARY} log_soname)
  get_filename_component(log_dir ${LOG_LIBRARY} DIRECTORY)
  set(want_log_files "")
  file(GLOB built ${installed}/src/libnoxlog*)
  if(built)
    string(APPEND errors "  a build against ${LOG_LIBRARY} built the stand-in too: ${built}\n")
  endif()
elseif(with_standin)
  set(log_soname libnoxlog.so.1)
  set(want_log_files ${LIBDIR}/libnoxlog.so ${LIBDIR}/libnoxlog.so.1)
  file(STRINGS ${prefix}/${LIBDIR}/cmake/zelrtp/zelrtpTargets.cmake named
       REGEX "^add_library\\(zelrtp::noxlog ")
  if(NOT named)
    string(APPEND errors "  the package does not name the stand-in zelrtp::noxlog\n")
  endif()
else()
  set(log_soname libnoxlog.so.1)
  set(system_dir ${installed}/src)  # holds the libnoxlog.so.1 the target would have
  set(want_log_files "")
  file(STRINGS ${prefix}/${LIBDIR}/cmake/zelrtp/zelrtpTargets.cmake named REGEX "noxlog")
  if(named)
    string(APPEND errors "  the package names the stand-in it does not hold: ${named}\n")
  endif()
endif()
list(SORT log_files)
if(NOT log_files STREQUAL want_log_files)
  string(APPEND errors "  logging library files installed: [${log_files}], want [${want_log_files}]\n")
endif()
execute_process(COMMAND ${READELF} -d -W ${prefix}/${LIBDIR}/libzelrtp.so.1 OUTPUT_VARIABLE dynamic)
if(NOT dynamic MATCHES "\\(NEEDED\\)[^[]*\\[${log_soname}\\]")
  string(APPEND errors "  the installed library does not need ${log_soname}:\n${dynamic}\n")
endif()
if(errors)
  message(FATAL_ERROR "the install in ${prefix} is not what it should be:\n${errors}")
endif()

# A sanitized library needs consumers that carry the sanitizer runtime.
set(san_flags "")
if(SANITIZE_FLAGS)
  set(san_flags -fsanitize=${SANITIZE_FLAGS})
endif()

# 1. CMake package; a cross toolchain confines package search to the target
# sysroot, so the consumer names the package's directory.
set(link_flags ${san_flags})
if(system_dir)
  list(APPEND link_flags -Wl,-rpath-link,${system_dir})
endif()
set(options -DCMAKE_PREFIX_PATH=${prefix} "-DCMAKE_C_FLAGS=${san_flags}")
string(REPLACE ";" " " link_flags_string "${link_flags}")
list(APPEND options "-DCMAKE_EXE_LINKER_FLAGS=${link_flags_string}")
if(TOOLCHAIN_FILE)
  list(APPEND options -Dzelrtp_DIR=${prefix}/${LIBDIR}/cmake/zelrtp)
endif()
zelrtp_nested_build(${CONSUMER_DIR} ${WORK_DIR}/cmake-consumer ${options})
if(LOG_LIBRARY)
  # A consumer whose logging library is not where the build found it is told so.
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/moved-consumer
                          ${options} -Dzelrtp_LOG_LIBRARY=${WORK_DIR}/nowhere/${log_soname}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]+" " " err "${err}")
  if(rc EQUAL 0 OR NOT err MATCHES "nowhere/${log_soname}, is not there")
    message(FATAL_ERROR "find_package(zelrtp) took a logging library that is not there:\n${err}")
  endif()
endif()
set(loader_path ${log_dir} ${system_dir})
list(JOIN loader_path ":" loader_path)
zelrtp_run_program("${loader_path}" ${WORK_DIR}/cmake-consumer/consumer)
zelrtp_run_program("${loader_path}" ${WORK_DIR}/cmake-consumer/client_consumer)

# 2. pkg-config; the consumer has no run path, so the loader is told where the
# install is.
find_program(PKG_CONFIG pkg-config REQUIRED)
set(ENV{PKG_CONFIG_PATH} "${prefix}/${LIBDIR}/pkgconfig")
set(ENV{PKG_CONFIG_LIBDIR} "${prefix}/${LIBDIR}/pkgconfig")
execute_process(COMMAND ${PKG_CONFIG} --cflags --libs zelrtp OUTPUT_VARIABLE flags
                RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know zelrtp (looked in ${prefix}/${LIBDIR}/pkgconfig)")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
zelrtp_run(${C_COMPILER} -std=c11 ${CONSUMER_DIR}/consumer.c ${flags} ${link_flags}
           -o ${WORK_DIR}/pc-consumer)
string(REGEX MATCH "-L([^;]+)" _ "${flags}")
string(JOIN ":" loader_path ${CMAKE_MATCH_1} ${loader_path})
zelrtp_run_program("${loader_path}" ${WORK_DIR}/pc-consumer)
