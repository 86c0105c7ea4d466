# SPDX-License-Identifier: Apache-2.0
# zelrtp_readme_block(<text> <marker> <out>): the fenced block that follows the
# line `<!-- MARKER -->` in a document's text (the README's, docs/client.md's),
# without its fences; fails when there is none.
function(zelrtp_readme_block text marker out)
  string(REGEX MATCH "<!-- ${marker} -->\n```[a-z]*\n" opening "${text}")
  if(NOT opening)
    message(FATAL_ERROR "no fenced block after <!-- ${marker} -->")
  endif()
  string(FIND "${text}" "${opening}" start)
  string(LENGTH "${opening}" length)
  math(EXPR start "${start} + ${length}")
  string(SUBSTRING "${text}" ${start} -1 rest)
  string(FIND "${rest}" "```\n" end)
  string(SUBSTRING "${rest}" 0 ${end} block)
  set(${out} "${block}" PARENT_SCOPE)
endfunction()
