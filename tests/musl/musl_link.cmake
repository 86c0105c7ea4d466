# SPDX-License-Identifier: Apache-2.0
# Included after project() in the musl build: libzelrtp is linked as C, and the
# C++ runtime that CMake adds for its C++ objects is glibc's (musl-gcc cannot
# find libgcc_s there); the library needs none of it.
set(CMAKE_CXX_IMPLICIT_LINK_LIBRARIES "")
set(CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES "")
