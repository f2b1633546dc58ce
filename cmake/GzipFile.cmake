# Run with cmake -P: fills @PROJECT_VERSION@ and @QUORVANE_RELEASE_DATE@ into SOURCE and writes it
# to OUTPUT compressed with gzip -9n (no name or time stamp, so the same source gives the same bytes).
set(PROJECT_VERSION "${VERSION}")
set(QUORVANE_RELEASE_DATE "${RELEASE_DATE}")
set(filled "${OUTPUT}.in-progress")
configure_file("${SOURCE}" "${filled}" @ONLY)
execute_process(COMMAND gzip -9 -n -c "${filled}" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE result)
file(REMOVE "${filled}")
if(NOT result EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "gzip failed on ${SOURCE}: ${result}")
endif()
