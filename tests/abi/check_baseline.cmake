# SPDX-License-Identifier: Apache-2.0
cmake_minimum_required(VERSION 3.25)
# Compares the built library with the committed ABI baseline (libabigail XML),
# counting only the types of the public header; any change abidiff reports,
# additions included, fails. With -DWRITE=ON it rewrites the baseline instead.
#
# cmake -DABIDW=... -DABIDIFF=... -DREADELF=... -DLIBRARY=.../libzelrtp.so.1
#       -DHEADERS_DIR=include [-DSYSTEM_HEADERS_DIRS="dir;..."]
#       -DBASELINE=abi/x86_64/libzelrtp.so.1.abi [-DIGNORE_SONAME=ON] [-DWRITE=ON]
#       -P check_baseline.cmake
# IGNORE_SONAME: the build gives libzelrtp.so (as on Android), the baseline .so.1.
# SYSTEM_HEADERS_DIRS: the C library's and compiler's headers, whose types the
# public header uses and so count in the comparison.
# Registered only where abidw and abidiff are installed and the build carries
# debug information; without it here, the comparison would be empty.

execute_process(COMMAND ${READELF} -S -W ${LIBRARY} OUTPUT_VARIABLE sections RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf -S failed on ${LIBRARY}")
endif()
if(NOT sections MATCHES "\\.debug_info")
  message(FATAL_ERROR "${LIBRARY} has no debug info (build RelWithDebInfo or Debug)")
endif()

if(WRITE)
  get_filename_component(dir ${BASELINE} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  # Only what is ABI, so that a build whose ABI did not change writes the same
  # file and a change shows as a few lines: the exported interfaces and the
  # public types they reach, type ids hashed from the types themselves (not
  # numbered in reading order), no parameter names, build paths or needed
  # libraries. Each declaration keeps the file it is in, which the comparison's
  # header filter needs (without it, a member's change from one system typedef
  # to another is filtered out), but not its line: every line reads 1.
  execute_process(
    COMMAND ${ABIDW} --no-corpus-path --no-comp-dir-path --no-elf-needed --no-parameter-names
            --type-id-style hash --exported-interfaces-only --headers-dir ${HEADERS_DIR}
            --drop-private-types --out-file ${BASELINE}.new ${LIBRARY}
    RESULT_VARIABLE rc ERROR_VARIABLE err TIMEOUT 60)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "abidw failed (${rc}) on ${LIBRARY}:\n${err}")
  endif()
  file(READ ${BASELINE}.new abi)
  file(REMOVE ${BASELINE}.new)
  string(REGEX REPLACE " line='[0-9]+' column='[0-9]+'" " line='1' column='1'" abi "${abi}")
  file(WRITE ${BASELINE} "${abi}")
  message(STATUS "wrote ${BASELINE}")
  return()
endif()

if(NOT EXISTS ${BASELINE})
  message(FATAL_ERROR "no ABI baseline ${BASELINE} for ${LIBRARY}: "
                      "write it with `cmake --build <build dir> --target abi-baseline`")
endif()
set(headers "")
foreach(dir IN LISTS HEADERS_DIR SYSTEM_HEADERS_DIRS)
  list(APPEND headers --hd1 ${dir} --hd2 ${dir})
endforeach()
set(options "")
if(IGNORE_SONAME)
  set(options --ignore-soname)
endif()
execute_process(
  COMMAND ${ABIDIFF} ${headers} ${options} ${BASELINE} ${LIBRARY}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(NOT rc EQUAL 0)
  # abidiff's status is a bit set: 1 error, 2 usage, 4 ABI change, 8 incompatible change.
  message(FATAL_ERROR "${LIBRARY} differs from ${BASELINE} (abidiff status ${rc}):\n"
                      "${out}${err}\n"
                      "If the change is intended, rewrite the baseline with the abi-baseline "
                      "target, and for an incompatible change raise the SOVERSION too.")
endif()
message(STATUS "${LIBRARY} matches ${BASELINE}")
