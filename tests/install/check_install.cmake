# SPDX-License-Identifier: Apache-2.0
cmake_minimum_required(VERSION 3.25)
# Installs a build into a fresh prefix and checks what the install holds, then
# builds and runs a consumer and a client application of zelrtp::client twice,
# through find_package(zelrtp) and through pkg-config (zelrtp, zelrtp-client),
# each given only what the package itself says; and a host that opens the
# library by its soname.
#
# cmake -DBUILD_FILE=.../tests/zelrtp_build.cmake -DCONSUMER_DIR=... -DWORK_DIR=...
#       [-DNESTED_LOG_LIBRARY=... | -DNESTED_INSTALL_STANDIN=OFF | -DNESTED_ANDROID=<toolchain>
#        -DLIBLOG_DIR=<dir> | -DNESTED_INCLUDEDIR=<dir>] -P check_install.cmake
# Without NESTED_*, the build under test is installed. With one, the library is
# first built afresh in WORK_DIR the same way, but against that logging library,
# without installing the stand-in, for CMake's Android platform (its defaults:
# libzelrtp.so unversioned, the stand-in on liblog) over the host compiler, or
# without position-independent code by default and with that include
# directory; and that build is installed.

include(${CMAKE_CURRENT_LIST_DIR}/../script_common.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

set(installed ${BUILD_DIR})
set(relocatable OFF)
set(with_standin ${ZELRTP_INSTALL_LOG_STANDIN})
set(versioned ON)
if(NOT SONAME MATCHES "\\.so\\.[0-9]+$")
  set(versioned OFF)
endif()
set(standin_needs "")
set(liblog_dir "")
if(NESTED_LOG_LIBRARY OR DEFINED NESTED_INSTALL_STANDIN OR NESTED_ANDROID OR NESTED_INCLUDEDIR)
  set(installed ${WORK_DIR}/build)
  set(options -DZELRTP_BUILD_TESTS=OFF -DZELRTP_BUILD_EXAMPLES=OFF)
  if(NESTED_LOG_LIBRARY)
    set(ZELRTP_LOG_LIBRARY ${NESTED_LOG_LIBRARY})
    list(APPEND options -DZELRTP_LOG_LIBRARY=${ZELRTP_LOG_LIBRARY})
  elseif(DEFINED NESTED_INSTALL_STANDIN)
    set(with_standin ${NESTED_INSTALL_STANDIN})
    list(APPEND options -DZELRTP_INSTALL_LOG_STANDIN=${with_standin})
  elseif(NESTED_ANDROID)
    # Nothing but the platform: the defaults are what is checked.
    set(versioned OFF)
    set(standin_needs liblog.so)
    list(APPEND options -DCMAKE_TOOLCHAIN_FILE=${NESTED_ANDROID})
  else()
    # A packager's build without PIE by default (gcc's default on Debian).
    string(APPEND CMAKE_C_FLAGS " -fno-pie")
    string(APPEND CMAKE_CXX_FLAGS " -fno-pie")
    string(APPEND CMAKE_EXE_LINKER_FLAGS " -no-pie")
    set(CMAKE_INSTALL_INCLUDEDIR ${NESTED_INCLUDEDIR})
    # ...and pkg-config files that find their prefix from where they are.
    set(relocatable ON)
    list(APPEND options -DCMAKE_POSITION_INDEPENDENT_CODE=OFF -DZELRTP_PC_RELOCATABLE=ON)
  endif()
  if(NOT NESTED_ANDROID)  # there the form is the platform's default
    list(APPEND options -DZELRTP_VERSIONED_SONAME=${versioned})
  endif()
  zelrtp_nested_build(${PROJECT_DIR} ${installed} ${options})
endif()
zelrtp_run(${CMAKE_COMMAND} --install ${installed} --prefix ${prefix})

function(soname_of library out)
  execute_process(COMMAND ${CMAKE_READELF} -d -W ${library} OUTPUT_VARIABLE dynamic)
  string(REGEX MATCH "\\(SONAME\\)[^[]*\\[([^]]+)\\]" _ "${dynamic}")
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# The library's and the stand-in's sonames and files: libzelrtp.so.1 and its
# links, or libzelrtp.so alone.
if(versioned)
  set(library_soname ${SONAME})
  set(library_files ${LIBRARY_FILE} ${SONAME} libzelrtp.so)
  set(standin_soname libnoxlog.so.1)
  set(standin_files libnoxlog.so libnoxlog.so.1)
else()
  set(library_soname libzelrtp.so)
  set(library_files libzelrtp.so)
  set(standin_soname libnoxlog.so)
  set(standin_files libnoxlog.so)
endif()
list(TRANSFORM library_files PREPEND ${CMAKE_INSTALL_LIBDIR}/)
list(SORT library_files)
list(TRANSFORM standin_files PREPEND ${CMAKE_INSTALL_LIBDIR}/)

# What the install holds. Beyond it, a consumer is given only what a target
# system gives it: its loader finds a device's logging library in the device's
# own directories (log_dir: RUNPATH does not reach a library's dependencies),
# and a target that holds its own libnoxlog.so.1 has it in its sysroot too
# (system_dir, for the linker and the loader).
file(GLOB_RECURSE files RELATIVE ${prefix} ${prefix}/*)
set(errors "")
# The docs go to the doc directory unless a packager's tools install them.
set(docs ${CMAKE_INSTALL_DOCDIR}/LICENSE ${CMAKE_INSTALL_DOCDIR}/NOTICE ${CMAKE_INSTALL_DOCDIR}/CHANGELOG.md)
if(DEFINED ZELRTP_INSTALL_DOCS AND NOT ZELRTP_INSTALL_DOCS)
  set(unwanted ${docs})
  set(docs "")
endif()
foreach(want ${CMAKE_INSTALL_INCLUDEDIR}/zelrtp.h ${CMAKE_INSTALL_INCLUDEDIR}/zelrtp_client.h ${CMAKE_INSTALL_LIBDIR}/libzelrtp_client.a
        ${CMAKE_INSTALL_LIBDIR}/cmake/zelrtp/zelrtpConfig.cmake ${CMAKE_INSTALL_LIBDIR}/pkgconfig/zelrtp.pc
        ${CMAKE_INSTALL_LIBDIR}/pkgconfig/zelrtp-client.pc ${docs})
  if(NOT want IN_LIST files)
    string(APPEND errors "  ${want} is not installed\n")
  endif()
endforeach()
foreach(file IN LISTS unwanted)
  if(file IN_LIST files)
    string(APPEND errors "  ${file} is installed, though ZELRTP_INSTALL_DOCS is off\n")
  endif()
endforeach()
set(got_library_files ${files})
list(FILTER got_library_files INCLUDE REGEX "/libzelrtp\\.so")
list(SORT got_library_files)
if(NOT got_library_files STREQUAL library_files)
  string(APPEND errors "  library files installed: [${got_library_files}], want [${library_files}]\n")
endif()
set(log_names libnoxlog)
if(ZELRTP_LOG_LIBRARY)
  get_filename_component(name ${ZELRTP_LOG_LIBRARY} NAME_WE)
  list(APPEND log_names ${name})
endif()
list(JOIN log_names "|" log_names)
set(log_files ${files})
list(FILTER log_files INCLUDE REGEX "/(${log_names})\\.")
set(log_dir "")
set(system_dir "")
if(ZELRTP_LOG_LIBRARY)
  soname_of(${ZELRTP_LOG_LIBRARY} log_soname)
  get_filename_component(log_dir ${ZELRTP_LOG_LIBRARY} DIRECTORY)
  set(want_log_files "")
  file(GLOB built ${installed}/src/platform/standin/libnoxlog*)
  if(built)
    string(APPEND errors "  a build against ${ZELRTP_LOG_LIBRARY} built the stand-in too: ${built}\n")
  endif()
elseif(with_standin)
  set(log_soname ${standin_soname})
  set(want_log_files ${standin_files})
  # The stand-in exports the logging call alone: its sink is its own.
  execute_process(COMMAND ${CMAKE_NM} -D --defined-only --format=just-symbols
                          ${prefix}/${CMAKE_INSTALL_LIBDIR}/${standin_soname}
                  OUTPUT_VARIABLE exports OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT exports STREQUAL "noxLogModuleEventSimple")
    string(APPEND errors "  the stand-in exports [${exports}], want noxLogModuleEventSimple alone\n")
  endif()
  if(standin_needs)
    execute_process(COMMAND ${CMAKE_READELF} -d -W ${prefix}/${CMAKE_INSTALL_LIBDIR}/${standin_soname} OUTPUT_VARIABLE dynamic)
    if(NOT dynamic MATCHES "\\(NEEDED\\)[^[]*\\[${standin_needs}")
      string(APPEND errors "  the stand-in does not write through ${standin_needs}:\n${dynamic}\n")
    endif()
  endif()
  file(STRINGS ${prefix}/${CMAKE_INSTALL_LIBDIR}/cmake/zelrtp/zelrtpTargets.cmake named
       REGEX "^add_library\\(zelrtp::noxlog ")
  if(NOT named)
    string(APPEND errors "  the package does not name the stand-in zelrtp::noxlog\n")
  endif()
else()
  set(log_soname ${standin_soname})
  set(system_dir ${installed}/src/platform/standin)  # holds the libnoxlog.so.1 the target would have
  set(want_log_files "")
  file(STRINGS ${prefix}/${CMAKE_INSTALL_LIBDIR}/cmake/zelrtp/zelrtpTargets.cmake named REGEX "noxlog")
  if(named)
    string(APPEND errors "  the package names the stand-in it does not hold: ${named}\n")
  endif()
endif()
if(NESTED_ANDROID)
  # CMake's Android platform writes no run path: the device's loader finds the
  # library, the stand-in and liblog in its own directories.
  set(system_dir "${LIBLOG_DIR}:${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
list(SORT log_files)
if(NOT log_files STREQUAL want_log_files)
  string(APPEND errors "  logging library files installed: [${log_files}], want [${want_log_files}]\n")
endif()
set(library ${prefix}/${CMAKE_INSTALL_LIBDIR}/${library_soname})
execute_process(COMMAND ${CMAKE_READELF} -d -W ${library} OUTPUT_VARIABLE dynamic)
if(NOT dynamic MATCHES "\\(NEEDED\\)[^[]*\\[${log_soname}\\]")
  string(APPEND errors "  the installed library does not need ${log_soname}:\n${dynamic}\n")
endif()
soname_of(${library} got_soname)
if(NOT got_soname STREQUAL library_soname)
  string(APPEND errors "  ${library} has soname [${got_soname}], want [${library_soname}]\n")
endif()
# A fresh build made as the build under test was (flags, hardening included)
# gives a library with the same imports (__stack_chk_fail, __memcpy_chk...) and
# the same dynamic flags (BIND_NOW...).
function(made_as library out)
  execute_process(COMMAND ${CMAKE_READELF} -d --dyn-syms -W ${library} OUTPUT_VARIABLE dynamic)
  string(REGEX MATCHALL "\\(FLAGS[_0-9]*\\) +[^\n]*|UND [A-Za-z_][A-Za-z_0-9]*" traits "${dynamic}")
  list(SORT traits)
  set(${out} "${traits}" PARENT_SCOPE)
endfunction()
if(NOT installed STREQUAL BUILD_DIR)
  made_as(${LIBRARY} want_traits)
  made_as(${library} got_traits)
  if(NOT got_traits STREQUAL want_traits)
    string(APPEND errors "  the fresh build is not made as the build under test: "
           "[${got_traits}], want [${want_traits}]\n")
  endif()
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
# sysroot, so the consumer names the package's directory. The consumers build
# with the build's own flags (a packager's hardening flags, say) as well.
set(link_flags ${san_flags})
if(system_dir)
  list(APPEND link_flags -Wl,-rpath-link,${system_dir})
endif()
string(REPLACE ";" " " link_flags_string "${link_flags}")
set(options -DCMAKE_PREFIX_PATH=${prefix} "-DCMAKE_C_FLAGS=${CMAKE_C_FLAGS} ${san_flags}"
    "-DCMAKE_EXE_LINKER_FLAGS=${CMAKE_EXE_LINKER_FLAGS} ${link_flags_string}")
if(CMAKE_TOOLCHAIN_FILE)
  list(APPEND options -Dzelrtp_DIR=${prefix}/${CMAKE_INSTALL_LIBDIR}/cmake/zelrtp)
endif()
zelrtp_nested_build(${CONSUMER_DIR} ${WORK_DIR}/cmake-consumer ${options})
if(ZELRTP_LOG_LIBRARY)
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

# 2. pkg-config, zelrtp and zelrtp-client; the consumers have no run path, so
# the loader is told where the install is.
find_program(PKG_CONFIG pkg-config REQUIRED)
set(ENV{PKG_CONFIG_PATH} "${prefix}/${CMAKE_INSTALL_LIBDIR}/pkgconfig")
set(ENV{PKG_CONFIG_LIBDIR} "${prefix}/${CMAKE_INSTALL_LIBDIR}/pkgconfig")
separate_arguments(build_flags UNIX_COMMAND "${CMAKE_C_FLAGS} ${CMAKE_EXE_LINKER_FLAGS}")
foreach(package_and_source zelrtp:consumer zelrtp-client:client_consumer)
  string(REPLACE ":" ";" package_and_source ${package_and_source})
  list(GET package_and_source 0 package)
  list(GET package_and_source 1 source)
  execute_process(COMMAND ${PKG_CONFIG} --cflags --libs ${package} OUTPUT_VARIABLE flags
                  RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config does not know ${package} (looked in ${prefix}/${CMAKE_INSTALL_LIBDIR}/pkgconfig)")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  zelrtp_run(${CMAKE_C_COMPILER} -std=c11 ${build_flags} ${CONSUMER_DIR}/${source}.c ${flags}
             ${link_flags} -o ${WORK_DIR}/pc-${source})
endforeach()
set(installed_loader_path ${prefix}/${CMAKE_INSTALL_LIBDIR} ${loader_path})
list(JOIN installed_loader_path ":" installed_loader_path)
zelrtp_run_program("${installed_loader_path}" ${WORK_DIR}/pc-consumer)
zelrtp_run_program("${installed_loader_path}" ${WORK_DIR}/pc-client_consumer)

# A static link is given the logging library a platform build links (Libs.private).
if(ZELRTP_LOG_LIBRARY)
  execute_process(COMMAND ${PKG_CONFIG} --static --libs zelrtp OUTPUT_VARIABLE static_flags
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(log_file ${ZELRTP_LOG_LIBRARY} NAME)
  if(NOT static_flags MATCHES " -l:${log_file}( |$)")
    message(FATAL_ERROR "pkg-config --static --libs zelrtp gives [${static_flags}]: no -l:${log_file}")
  endif()
endif()

# Relocatable files, moved with their prefix and read from another directory,
# still give the paths of the moved install.
if(relocatable)
  file(RENAME ${prefix} ${WORK_DIR}/moved)
  set(ENV{PKG_CONFIG_PATH} "${WORK_DIR}/moved/${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  set(ENV{PKG_CONFIG_LIBDIR} "${WORK_DIR}/moved/${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  execute_process(COMMAND ${PKG_CONFIG} --cflags --libs zelrtp zelrtp-client WORKING_DIRECTORY /
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(paths ${flags})
  list(FILTER paths INCLUDE REGEX "^-[IL]")
  list(TRANSFORM paths REPLACE "^-[IL]" "")
  list(LENGTH paths count)
  foreach(path IN LISTS paths)
    if(NOT path MATCHES "^${WORK_DIR}/moved/" OR NOT IS_DIRECTORY ${path})
      set(count 0)
    endif()
  endforeach()
  if(count EQUAL 0)
    message(FATAL_ERROR "the moved relocatable install gives [${flags}], want its own directories")
  endif()
  file(RENAME ${WORK_DIR}/moved ${prefix})
  set(ENV{PKG_CONFIG_PATH} "${prefix}/${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  set(ENV{PKG_CONFIG_LIBDIR} "${prefix}/${CMAKE_INSTALL_LIBDIR}/pkgconfig")
endif()

# The README's client example, built from its text with its own line, run on a stream.
if(README)
  file(READ ${README} readme)
  include(${PROJECT_DIR}/tests/readme/readme_block.cmake)
  zelrtp_readme_block("${readme}" "readme-example: client" block)
  file(WRITE ${WORK_DIR}/readme-client/client.c "${block}")
  string(REGEX MATCH "\n    (cc client\.c [^\n]*)\n    (\./a\.out [^\n]*)\n" lines "${readme}")
  if(NOT lines)
    message(FATAL_ERROR "README.md gives no build line for its client example")
  endif()
  # The build's own compiler and flags stand in for cc; the shell expands the rest.
  string(REPLACE "cc client.c" "${CMAKE_C_COMPILER} ${CMAKE_C_FLAGS} ${CMAKE_EXE_LINKER_FLAGS} ${san_flags} client.c"
         build_line "${CMAKE_MATCH_1}")
  zelrtp_run(sh -c "cd ${WORK_DIR}/readme-client && ${build_line}")
  execute_process(COMMAND printf [[\002\064\022\003\000abc]] OUTPUT_FILE ${WORK_DIR}/readme-client/stream)
  string(REPLACE ";" " " emulator "${EMULATOR}")
  string(REPLACE "./a.out" "${emulator} ./a.out" run_line "${CMAKE_MATCH_2}")
  execute_process(COMMAND sh -c "${run_line}" WORKING_DIRECTORY ${WORK_DIR}/readme-client
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "1 whole frames")
    message(FATAL_ERROR "the README's client example, built as the README says: ${rc}\n${out}${err}")
  endif()
endif()

# 3. A host that opens the library by its soname at run time, as the daemon does
# (libzelrtp.so.1 on Linux, libzelrtp.so on Android), found by the loader's path.
zelrtp_run(${CMAKE_C_COMPILER} -std=c11 ${build_flags} ${san_flags} -rdynamic
           -I${prefix}/${CMAKE_INSTALL_INCLUDEDIR} -I${PROJECT_DIR}/src
           ${PROJECT_DIR}/tests/hosts/dlopen_host.c -ldl
           -o ${WORK_DIR}/dlopen-host)
zelrtp_run_program("${installed_loader_path}" ${WORK_DIR}/dlopen-host ${library_soname})

if(relocatable)
  return()  # the files name no prefix: step 4 is for those that do
endif()
# 4. A packager's staged install for /usr: pkgconf drops the system directories
# (/usr/include, /usr/<libdir>) from a consumer's flags, as it does for every
# system package; a relocatable prefix would hand them out as paths through
# the .pc file's directory, here the staging directory.
set(ENV{DESTDIR} ${WORK_DIR}/staged)
zelrtp_run(${CMAKE_COMMAND} --install ${installed} --prefix /usr)
unset(ENV{DESTDIR})
set(ENV{PKG_CONFIG_PATH} "${WORK_DIR}/staged/usr/${CMAKE_INSTALL_LIBDIR}/pkgconfig")
set(ENV{PKG_CONFIG_LIBDIR} "${WORK_DIR}/staged/usr/${CMAKE_INSTALL_LIBDIR}/pkgconfig")
execute_process(COMMAND ${PKG_CONFIG} --cflags --libs zelrtp zelrtp-client OUTPUT_VARIABLE flags
                RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
separate_arguments(flags UNIX_COMMAND "${flags}")
set(system_directories ${flags})
list(FILTER system_directories INCLUDE REGEX "^(-I/usr/include|-L/usr/${CMAKE_INSTALL_LIBDIR})/?$|^-[IL].*/staged/")
if(NOT rc EQUAL 0 OR system_directories)
  message(FATAL_ERROR "a consumer of the /usr install is given [${flags}] (${rc}): "
          "want no system directories, which pkgconf drops")
endif()
