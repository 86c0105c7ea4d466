# SPDX-License-Identifier: Apache-2.0
# A test that has nothing to run here: skips with REASON (a failure under
# ZELRTP_NO_SKIP, see skip.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/skip.cmake)
zelrtp_skip("${REASON}")
