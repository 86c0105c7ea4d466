# SPDX-License-Identifier: Apache-2.0
cmake_minimum_required(VERSION 3.25)
# abi/regenerate, run with cmake and git stubbed (each call recorded, nothing
# built or changed), must configure and build the abi-baseline target of a
# preset for every processor that has a baseline under abi/: a baseline it
# skips would go stale unseen. A preset's processor is its toolchain file's
# CMAKE_SYSTEM_PROCESSOR, else this machine's.
#
# cmake -DSOURCE_DIR=<project> -DWORK_DIR= -P check_regenerate.cmake
file(REMOVE_RECURSE ${WORK_DIR})
set(stubs ${WORK_DIR}/bin)
set(log ${WORK_DIR}/calls)
file(WRITE ${stubs}/cmake "#!/bin/sh\nprintf '%s\\n' \"$*\" >>\"$ZELRTP_STUB_LOG\"\n")
file(WRITE ${stubs}/git "#!/bin/sh\n")
file(CHMOD ${stubs}/cmake ${stubs}/git PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
file(TOUCH ${log})
execute_process(COMMAND ${CMAKE_COMMAND} -E env "PATH=${stubs}:$ENV{PATH}" ZELRTP_STUB_LOG=${log}
                        sh ${SOURCE_DIR}/abi/regenerate
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "abi/regenerate failed (${rc}) with cmake stubbed:\n${out}${err}")
endif()
file(STRINGS ${log} calls)

# The configure presets' processors, through their inherits.
file(READ ${SOURCE_DIR}/CMakePresets.json presets)
string(JSON count LENGTH "${presets}" configurePresets)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON name GET "${presets}" configurePresets ${i} name)
  string(JSON toolchain ERROR_VARIABLE none GET "${presets}" configurePresets ${i} toolchainFile)
  string(JSON parent ERROR_VARIABLE none GET "${presets}" configurePresets ${i} inherits)
  set(toolchain_${name} "")
  if(NOT toolchain MATCHES "NOTFOUND$")
    set(toolchain_${name} "${toolchain}")
  endif()
  set(parent_${name} "")
  if(NOT parent MATCHES "NOTFOUND$")
    set(parent_${name} "${parent}")
  endif()
endforeach()
function(preset_processor preset out)
  set(p ${preset})
  while(p AND NOT toolchain_${p})
    set(p "${parent_${p}}")
  endwhile()
  cmake_host_system_information(RESULT processor QUERY OS_PLATFORM)
  if(p)
    string(REPLACE "\${sourceDir}" "${SOURCE_DIR}" file "${toolchain_${p}}")
    file(STRINGS ${file} line REGEX "set\\(CMAKE_SYSTEM_PROCESSOR ")
    string(REGEX REPLACE ".*CMAKE_SYSTEM_PROCESSOR +([A-Za-z0-9_]+).*" "\\1" processor "${line}")
  endif()
  set(${out} ${processor} PARENT_SCOPE)
endfunction()

# What regenerate rewrote: presets configured and then built at abi-baseline.
set(written "")
foreach(call IN LISTS calls)
  if(call MATCHES "^--build --preset ([A-Za-z0-9_-]+) --target abi-baseline$")
    set(preset ${CMAKE_MATCH_1})
    if(NOT "--preset ${preset}" IN_LIST calls)
      message(FATAL_ERROR "abi/regenerate builds the ${preset} preset without configuring it: ${calls}")
    endif()
    preset_processor(${preset} processor)
    list(APPEND written ${processor})
  endif()
endforeach()

file(GLOB baselines RELATIVE ${SOURCE_DIR}/abi ${SOURCE_DIR}/abi/*/*.abi)
set(skipped "")
foreach(baseline IN LISTS baselines)
  get_filename_component(processor ${baseline} DIRECTORY)
  if(NOT processor IN_LIST written)
    list(APPEND skipped abi/${baseline})
  endif()
endforeach()
if(NOT baselines)
  message(FATAL_ERROR "no baseline under ${SOURCE_DIR}/abi")
endif()
if(skipped)
  message(FATAL_ERROR "abi/regenerate rewrites no baseline for: ${skipped} "
          "(it wrote the processors ${written}; its cmake calls: ${calls})")
endif()
message(STATUS "abi/regenerate rewrites ${baselines} (presets for ${written})")
