# Writes INPUT as OUTPUT in the form Windows' own editors read as UTF-8 text:
# a byte-order mark first and CR LF at the end of every line.
#
#   cmake -DINPUT=docs/guide-ko.md -DOUTPUT=guide-ko.txt -P text_for_windows.cmake
file(READ ${INPUT} content)
string(REPLACE "\r" "" content "${content}")
string(REPLACE "\n" "\r\n" content "${content}")
string(ASCII 239 187 191 byte_order_mark)
file(WRITE ${OUTPUT} "${byte_order_mark}${content}")
