// SPDX-License-Identifier: Apache-2.0
// The header as the oldest C++ it promises to compile under (C++11, pedantic),
// through the same lines the C89 check uses.
#include "oldest_c.c"
