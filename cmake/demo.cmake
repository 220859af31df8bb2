# Converts the bundled example export into a fresh board directory.
# Called by the `demo` target with TOLMERE, EXPORT and BOARD set.
file(REMOVE_RECURSE "${BOARD}")
file(MAKE_DIRECTORY "${BOARD}")
# The converter rewrites its export in place, so it gets a copy.
file(COPY_FILE "${EXPORT}" "${BOARD}/board.asc")
# The converter speaks code page 949, the boards' own encoding; shown here
# through iconv where there is one, so that a UTF-8 terminal can read it.
find_program(ICONV iconv)
if(ICONV)
  execute_process(
    COMMAND ${TOLMERE_LAUNCHER} "${TOLMERE}" board.asc
    COMMAND "${ICONV}" -f CP949 -t UTF-8
    WORKING_DIRECTORY "${BOARD}"
    RESULTS_VARIABLE statuses)
  list(GET statuses 0 status)
else()
  execute_process(
    COMMAND ${TOLMERE_LAUNCHER} "${TOLMERE}" board.asc
    WORKING_DIRECTORY "${BOARD}"
    RESULT_VARIABLE status)
endif()
message(STATUS "tolmere ended with status ${status}")
file(GLOB articles RELATIVE "${BOARD}" "${BOARD}/data/*.cgi")
list(SORT articles)
message(STATUS "The converted board is in ${BOARD}:")
foreach(name index.cgi count.cgi ${articles})
  if(EXISTS "${BOARD}/${name}")
    file(SIZE "${BOARD}/${name}" size)
    message(STATUS "  ${name} (${size} bytes)")
  endif()
endforeach()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the conversion did not complete")
endif()
