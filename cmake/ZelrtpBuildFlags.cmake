# SPDX-License-Identifier: Apache-2.0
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

# Our own targets build clean under these; warnings become errors through
# CMAKE_COMPILE_WARNING_AS_ERROR (on in the presets and CI). -Wformat=2 with the
# logging call's format attribute checks every log text against its arguments.
# The C-only pair goes only on targets with C sources: the zelrtp target's
# options are read back whole, where a per-language expression has no value.
set(ZELRTP_WARNINGS -Wall -Wextra -Wshadow -Wformat=2)
set(ZELRTP_C_WARNINGS -Wstrict-prototypes -Wmissing-prototypes)
function(zelrtp_warnings target)
  target_compile_options(${target} PRIVATE ${ZELRTP_WARNINGS})
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.c$")
  if(sources)
    target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:C>:${ZELRTP_C_WARNINGS}>")
  endif()
endfunction()
