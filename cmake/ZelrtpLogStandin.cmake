# SPDX-License-Identifier: Apache-2.0
# Android's logging library and its headers (the NDK's, or Debian's
# android-liblog-dev, which puts them under android/): `found` says whether both are there.
function(zelrtp_find_android_log found)
  find_path(ZELRTP_ANDROID_LOG_INCLUDE_DIR android/log.h PATH_SUFFIXES android)
  find_library(ZELRTP_ANDROID_LOG_LIBRARY log PATH_SUFFIXES android)
  set(both FALSE)
  if(ZELRTP_ANDROID_LOG_INCLUDE_DIR AND ZELRTP_ANDROID_LOG_LIBRARY)
    set(both TRUE)
  endif()
  set(${found} ${both} PARENT_SCOPE)
endfunction()

# The stand-in logging library as `target`: src/ builds it as libnoxlog, and the
# suite builds a renamed copy to play a device's own logging library. Its lines
# go to stderr, or with LIBLOG (ZELRTP_STANDIN_LIBLOG for every copy) to Android's log.
function(zelrtp_add_log_standin target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "LIBLOG" "" "")
  set(sink stderr)
  if(arg_LIBLOG OR ZELRTP_STANDIN_LIBLOG)
    set(sink liblog)
  endif()
  add_library(${target} SHARED ${PROJECT_SOURCE_DIR}/src/platform/noxlog_standin.c
                               ${PROJECT_SOURCE_DIR}/src/platform/noxlog_sink_${sink}.c)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/platform)
  set_target_properties(${target} PROPERTIES C_VISIBILITY_PRESET hidden)
  if(ZELRTP_VERSIONED_SONAME)
    set_target_properties(${target} PROPERTIES VERSION 1 SOVERSION 1)
  endif()
  if(sink STREQUAL "liblog")
    zelrtp_find_android_log(found)
    if(NOT found)
      message(FATAL_ERROR "zelrtp: the stand-in's liblog sink needs Android's <android/log.h> "
              "and liblog (the NDK's, or Debian's android-liblog-dev)")
    endif()
    # SYSTEM: its headers are not ours to hold to our warnings.
    target_include_directories(${target} SYSTEM PRIVATE ${ZELRTP_ANDROID_LOG_INCLUDE_DIR})
    target_link_libraries(${target} PRIVATE ${ZELRTP_ANDROID_LOG_LIBRARY})
  endif()
  zelrtp_warnings(${target})
endfunction()
