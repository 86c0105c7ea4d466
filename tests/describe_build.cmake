# SPDX-License-Identifier: Apache-2.0
# What the suite's -P scripts (tests/script_common.cmake) need of this build and
# cannot read from its cache: where it is, the emulator, the warning set and
# the zelrtp target's file; the rest they take from the cache.
set(ZELRTP_BUILD_FILE ${CMAKE_CURRENT_BINARY_DIR}/zelrtp_build.cmake)
file(GENERATE OUTPUT ${ZELRTP_BUILD_FILE} CONTENT "\
set(PROJECT_DIR [[${PROJECT_SOURCE_DIR}]])
set(BUILD_DIR [[${PROJECT_BINARY_DIR}]])
set(EMULATOR [[${CMAKE_CROSSCOMPILING_EMULATOR}]])
set(C_WARNINGS [[${ZELRTP_WARNINGS};${ZELRTP_C_WARNINGS}]])
set(CMAKE_INSTALL_DATAROOTDIR [[${CMAKE_INSTALL_DATAROOTDIR}]])
set(CMAKE_INSTALL_DOCDIR [[${CMAKE_INSTALL_DOCDIR}]])
set(SONAME [[$<TARGET_SONAME_FILE_NAME:zelrtp>]])
set(LIBRARY_FILE [[$<TARGET_FILE_NAME:zelrtp>]])
set(LIBRARY [[$<TARGET_FILE:zelrtp>]])
")
