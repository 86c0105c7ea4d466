# The stand-in logging library as `target`: src/ builds it as libnoxlog, and the
# suite builds a renamed copy to play a device's own logging library.
function(zelrtp_add_log_standin target)
  add_library(${target} SHARED ${PROJECT_SOURCE_DIR}/src/platform/noxlog_standin.c)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/platform)
  set_target_properties(${target} PROPERTIES C_VISIBILITY_PRESET hidden VERSION 1 SOVERSION 1)
  zelrtp_warnings(${target})
endfunction()
