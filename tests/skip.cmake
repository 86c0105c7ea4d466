# SPDX-License-Identifier: Apache-2.0
# zelrtp_skip(<reason>): ends the calling -P script as skipped, with the line
# that the test's SKIP_REGULAR_EXPRESSION ("ZELRTP-SKIP:") matches. With
# ZELRTP_NO_SKIP in the environment, as CI has it, the test fails instead:
# there every tool is installed, so a skip would hide a check that did not run.
macro(zelrtp_skip reason)
  if(DEFINED ENV{ZELRTP_NO_SKIP})
    message(FATAL_ERROR "ZELRTP_NO_SKIP is set, and this cannot run: ${reason}")
  endif()
  message("ZELRTP-SKIP: ${reason}")
  return()
endmacro()
