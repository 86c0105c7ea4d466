# SPDX-License-Identifier: Apache-2.0
cmake_minimum_required(VERSION 3.25)
# The probe's overflow is reported and ends the run with a failure.
# cmake -DPROBE=<zelrtp_ubsan_probe> -P check_ubsan_stops.cmake
execute_process(COMMAND ${PROBE} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 20)
if(rc EQUAL 0 OR NOT "${out}${err}" MATCHES "runtime error: signed integer overflow"
   OR "${out}" MATCHES "went on")
  message(FATAL_ERROR "a UBSan finding did not stop the run (exit ${rc}):\n${out}${err}")
endif()
