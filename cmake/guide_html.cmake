# Writes the Markdown guide INPUT as OUTPUT, a whole HTML document in UTF-8
# that declares its character set: the body rendered by CMARK_GFM (cmark-gfm)
# with its table extension, every heading given the id that the links of the
# guide's table of contents name (its text in lower case, ASCII punctuation
# but "-" and "_" dropped, each blank a "-"), the page titled by the first
# heading.
#
#   cmake -DCMARK_GFM=/usr/bin/cmark-gfm -DINPUT=docs/guide-ko.md -DOUTPUT=guide-ko.html \
#         -P guide_html.cmake

cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${CMARK_GFM} --extension table --to html ${INPUT}
                OUTPUT_VARIABLE rest RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${CMARK_GFM} could not render ${INPUT}: ${status}")
endif()

# The text of an element's content: no tags, the entities cmark-gfm writes
# decoded.
function(element_text html out)
  string(REGEX REPLACE "<[^>]*>" "" text "${html}")
  string(REPLACE "&quot;" "\"" text "${text}")
  string(REPLACE "&lt;" "<" text "${text}")
  string(REPLACE "&gt;" ">" text "${text}")
  string(REPLACE "&amp;" "&" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(body "")
set(title "")
set(ids "")
while("${rest}" MATCHES "<h([1-6])>([^\n]*)</h[1-6]>")
  set(heading "${CMAKE_MATCH_0}")
  set(level "${CMAKE_MATCH_1}")
  set(content "${CMAKE_MATCH_2}")
  element_text("${content}" text)
  if(title STREQUAL "")
    set(title "${content}")
  endif()
  string(TOLOWER "${text}" id)
  string(REGEX REPLACE "[][!\"#$%&'()*+,./:;<=>?@\\^`{|}~]" "" id "${id}")
  string(REPLACE " " "-" id "${id}")
  # A second heading of the same text gets "-1", a third "-2", and so on.
  set(unique "${id}")
  set(n 0)
  while("${unique}" IN_LIST ids)
    math(EXPR n "${n} + 1")
    set(unique "${id}-${n}")
  endwhile()
  list(APPEND ids "${unique}")
  string(FIND "${rest}" "${heading}" at)
  string(SUBSTRING "${rest}" 0 ${at} before)
  string(LENGTH "${heading}" length)
  math(EXPR after "${at} + ${length}")
  string(SUBSTRING "${rest}" ${after} -1 rest)
  string(APPEND body "${before}<h${level} id=\"${unique}\">${content}</h${level}>")
endwhile()
string(APPEND body "${rest}")

file(WRITE ${OUTPUT} "<!DOCTYPE html>
<html lang=\"ko\">
<head>
<meta charset=\"utf-8\">
<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">
<title>${title}</title>
<style>
body { max-width: 52em; margin: 1em auto; padding: 0 1em; line-height: 1.5; font-family: sans-serif; }
pre, code { font-family: Consolas, \"D2Coding\", monospace; }
pre { background: #f4f4f4; padding: 0.5em; overflow-x: auto; }
table { border-collapse: collapse; }
th, td { border: 1px solid #999; padding: 0.2em 0.5em; vertical-align: top; text-align: left; }
</style>
</head>
<body>
${body}</body>
</html>
")
