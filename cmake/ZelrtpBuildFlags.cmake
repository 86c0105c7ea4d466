# Flags shared by every target of the project, and the warning set for our own.

# Sanitizers apply to everything (library, tests, GoogleTest) so that the
# instrumentation is consistent.
if(ZELRTP_SANITIZE)
  string(REPLACE ";" "," _zelrtp_san "${ZELRTP_SANITIZE}")
  add_compile_options(-fsanitize=${_zelrtp_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_zelrtp_san})
  # clang's -fsanitize=function lives in the C++ half of UBSan's runtime, which
  # C hosts (linked as C) do not carry; every other UBSan check stays on.
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND "undefined" IN_LIST ZELRTP_SANITIZE)
    add_compile_options(-fno-sanitize=function)
  endif()
endif()

# Log entries carry project-relative paths, never the build machine's.
add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=")

# Our own targets build clean under -Wall -Wextra -Werror.
function(zelrtp_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()
