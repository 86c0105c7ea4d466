# Flags shared by every target of the project, and the warning set for our own.

# Sanitizers apply to everything (library, tests, GoogleTest) so that the
# instrumentation is consistent.
# ZELRTP_SANITIZE_FLAGS: the -fsanitize= list (comma-separated), empty when off;
# tests that build consumers outside this tree pass it on.
set(ZELRTP_SANITIZE_FLAGS "")
if(ZELRTP_SANITIZE)
  string(REPLACE ";" "," ZELRTP_SANITIZE_FLAGS "${ZELRTP_SANITIZE}")
  add_compile_options(-fsanitize=${ZELRTP_SANITIZE_FLAGS} -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${ZELRTP_SANITIZE_FLAGS})
  # clang's -fsanitize=function lives in the C++ half of UBSan's runtime, which
  # C hosts (linked as C) do not carry; every other UBSan check stays on.
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND "undefined" IN_LIST ZELRTP_SANITIZE)
    add_compile_options(-fno-sanitize=function)
  endif()
endif()

# Log entries carry project-relative paths, never the build machine's.
add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=")

# Our own targets build clean under -Wall -Wextra; warnings become errors through
# CMAKE_COMPILE_WARNING_AS_ERROR (on in the presets and CI).
function(zelrtp_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# The stand-in logging library as `target`: src/ builds it as libnoxlog, and the
# suite builds a renamed copy to play a device's own logging library.
function(zelrtp_add_log_standin target)
  add_library(${target} SHARED ${PROJECT_SOURCE_DIR}/src/platform/noxlog_standin.c)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/platform)
  set_target_properties(${target} PROPERTIES C_VISIBILITY_PRESET hidden)
  if(ZELRTP_VERSIONED_SONAME)
    set_target_properties(${target} PROPERTIES VERSION 1 SOVERSION 1)
  endif()
  zelrtp_warnings(${target})
endfunction()
