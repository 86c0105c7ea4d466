# SPDX-License-Identifier: Apache-2.0
# CMake's Android platform over the host compiler, with no NDK: enough to see
# the project's Android defaults (libzelrtp.so unversioned, the stand-in on
# liblog) in a build that runs here. A system version of 1 tells CMake that the
# toolchain file, not an NDK, provides the compiler.
set(CMAKE_SYSTEM_NAME Android)
set(CMAKE_SYSTEM_VERSION 1)
# The host's processor, so the build takes the host's per-processor choices.
set(CMAKE_SYSTEM_PROCESSOR ${CMAKE_HOST_SYSTEM_PROCESSOR})
