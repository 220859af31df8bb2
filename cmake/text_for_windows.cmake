# Writes INPUT as OUTPUT in the form Windows' own editors read as UTF-8 text:
# CR LF at the end of every line and, unless BYTE_ORDER_MARK is OFF (a text
# in ASCII alone needs none), a byte-order mark first.
#
#   cmake -DINPUT=docs/guide-ko.md -DOUTPUT=guide-ko.txt -P text_for_windows.cmake
#   cmake -DINPUT=LICENSE -DOUTPUT=LICENSE.txt -DBYTE_ORDER_MARK=OFF -P text_for_windows.cmake
file(READ ${INPUT} content)
string(REPLACE "\r" "" content "${content}")
string(REPLACE "\n" "\r\n" content "${content}")
set(byte_order_mark "")
if(NOT DEFINED BYTE_ORDER_MARK OR BYTE_ORDER_MARK)
  string(ASCII 239 187 191 byte_order_mark)
endif()
file(WRITE ${OUTPUT} "${byte_order_mark}${content}")
