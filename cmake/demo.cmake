# Converts the bundled example export into a fresh board directory.
# Called by the `demo` target with TOLMERE, EXPORT and BOARD set.
file(REMOVE_RECURSE "${BOARD}")
file(MAKE_DIRECTORY "${BOARD}")
# The converter rewrites its export in place, so it gets a copy.
file(COPY_FILE "${EXPORT}" "${BOARD}/board.asc")
execute_process(
  COMMAND ${TOLMERE_LAUNCHER} "${TOLMERE}" board.asc
  WORKING_DIRECTORY "${BOARD}"
  RESULT_VARIABLE status)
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
