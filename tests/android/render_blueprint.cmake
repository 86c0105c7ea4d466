# SPDX-License-Identifier: Apache-2.0
cmake_minimum_required(VERSION 3.25)
# Renders Android.bp from cmake/Android.bp.in and the CMake targets as this build
# makes them: the library's sources, compile and link options, include
# directories, version script and C++ standard, the stand-in logger's sources
# with its liblog sink, and the C hosts' sources.
#
# cmake -DBUILD_FILE=.../zelrtp_build.cmake -DHOSTS_FILE=.../android_hosts.cmake
#       -DOUTPUT=path/to/Android.bp [-DCOMMITTED=Android.bp] -P render_blueprint.cmake

include(${CMAKE_CURRENT_LIST_DIR}/../script_common.cmake)
include(${HOSTS_FILE})
if(SANITIZE_FLAGS)
  message(FATAL_ERROR "render Android.bp from a build without sanitizers (this one has ${SANITIZE_FLAGS})")
endif()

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

# Paths as the tree sees them: relative to the project's root, where Android.bp
# sits; relative ones are taken from `base`.
function(relative_paths out base)
  set(paths "")
  foreach(path IN LISTS ARGN)
    if(NOT IS_ABSOLUTE ${path})
      set(path ${base}/${path})
    endif()
    file(RELATIVE_PATH path ${PROJECT_DIR} ${path})
    list(APPEND paths ${path})
  endforeach()
  set(${out} "${paths}" PARENT_SCOPE)
endfunction()

# A Blueprint list's entries, one a line, or on the one line when `inline` is set.
function(entries out)
  cmake_parse_arguments(PARSE_ARGV 1 arg "INLINE" "" "")
  set(text "")
  foreach(entry IN LISTS arg_UNPARSED_ARGUMENTS)
    if(NOT entry MATCHES "^\"|\"$")
      set(entry "\"${entry}\"")
    endif()
    if(arg_INLINE)
      string(APPEND text "${sep}${entry}")
      set(sep ", ")
    else()
      string(APPEND text "\n        ${entry},")
    endif()
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

relative_paths(srcs ${SOURCE_DIR} ${SOURCES})
entries(ZELRTP_SRCS ${srcs})

relative_paths(exported ${PROJECT_DIR} ${INTERFACE_INCLUDE_DIRS})
relative_paths(local ${PROJECT_DIR} ${INCLUDE_DIRS})
list(REMOVE_ITEM local ${exported})
entries(ZELRTP_LOCAL_INCLUDE_DIRS INLINE ${local})
entries(ZELRTP_EXPORT_INCLUDE_DIRS INLINE ${exported})
set(ZELRTP_CXX_STANDARD ${CXX_STANDARD})

# C++-only options go to cppflags; the project root that log paths drop here is
# the tree path there. Options set on single sources are the host compiler's
# (g++ on x86-64), not the device's.
zelrtp_target_compile_flags(flags)
list(TRANSFORM COMPILE_DEFINITIONS PREPEND -D)
list(APPEND flags ${COMPILE_DEFINITIONS})
set(cxx_only "^-f(no-)?(exceptions|rtti)$|^-fvisibility-inlines-hidden$")
set(cppflags ${flags})
list(FILTER cppflags INCLUDE REGEX "${cxx_only}")
set(cflags ${flags})
list(FILTER cflags EXCLUDE REGEX "${cxx_only}")
list(FIND cflags "-ffile-prefix-map=${PROJECT_DIR}/=" at)
if(at GREATER -1)
  list(REMOVE_AT cflags ${at})
  list(INSERT cflags ${at} "\"-ffile-prefix-map=\" + zelrtp_tree_path + \"/=\"")
endif()
entries(ZELRTP_CFLAGS ${cflags})
entries(ZELRTP_CPPFLAGS ${cppflags})

set(script_option "^-Wl,--version-script=")
set(scripts ${LINK_OPTIONS})
list(FILTER scripts INCLUDE REGEX "${script_option}")
list(TRANSFORM scripts REPLACE "${script_option}" "")
set(ldflags ${LINK_OPTIONS})
list(FILTER ldflags EXCLUDE REGEX "${script_option}")
list(LENGTH scripts count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "the zelrtp target links with ${count} version scripts, want one: ${scripts}")
endif()
relative_paths(ZELRTP_VERSION_SCRIPT ${PROJECT_DIR} ${scripts})
entries(ZELRTP_LDFLAGS ${ldflags})

# A host's sources, with those of the static libraries it links from this tree.
function(host_sources out)
  set(all "")
  foreach(target IN LISTS ARGN)
    relative_paths(srcs ${${target}_SOURCE_DIR} ${${target}_SOURCES})
    list(APPEND all ${srcs})
  endforeach()
  entries(text ${all})
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
host_sources(ZELRTP_HEADER_HOST_SRCS zelrtp_header_host)
host_sources(ZELRTP_DLOPEN_HOST_SRCS zelrtp_dlopen_host zelrtp_dl)
host_sources(ZELRTP_HEADER_OLDEST_SRCS zelrtp_header_oldest)
# The public header comes with libzelrtp; only the host's own directories are listed.
relative_paths(dirs ${PROJECT_DIR} ${zelrtp_dlopen_host_INCLUDE_DIRS})
list(REMOVE_ITEM dirs ${exported})
entries(ZELRTP_DLOPEN_HOST_INCLUDE_DIRS INLINE ${dirs})

# The stand-in logger as its liblog target builds it; only directories of this
# project are listed (the device's liblog brings its own headers).
relative_paths(srcs ${standin_SOURCE_DIR} ${standin_SOURCES})
entries(ZELRTP_STANDIN_SRCS ${srcs})
list(FILTER standin_INCLUDE_DIRS INCLUDE REGEX "^${PROJECT_DIR}/")
relative_paths(dirs ${PROJECT_DIR} ${standin_INCLUDE_DIRS})
entries(ZELRTP_STANDIN_INCLUDE_DIRS INLINE ${dirs})
set(ZELRTP_C_STANDARD ${standin_C_STANDARD})
entries(ZELRTP_STANDIN_CFLAGS ${C_WARNINGS} -fvisibility=${standin_VISIBILITY})

configure_file(${PROJECT_DIR}/cmake/Android.bp.in ${OUTPUT} @ONLY)

# With COMMITTED, the committed file must be this rendering byte for byte.
if(DEFINED COMMITTED)
  file(READ ${COMMITTED} committed)
  file(READ ${OUTPUT} fresh)
  if(NOT committed STREQUAL fresh)
    execute_process(COMMAND diff -u ${COMMITTED} ${OUTPUT} OUTPUT_VARIABLE shown)
    message(FATAL_ERROR "${COMMITTED} is not what the targets give (${OUTPUT}); "
            "regenerate it with the android-bp target and commit it:\n${shown}")
  endif()
endif()
