# Writes the suites of a GoogleTest program (TEST_EXECUTABLE) into SUITES_FILE as the list
# vo_suites; run after every link of the program (cmake/TestSuites.cmake).
execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  OUTPUT_VARIABLE listing RESULT_VARIABLE result TIMEOUT 300)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Cannot list the tests of ${TEST_EXECUTABLE} (${result}):\n${listing}")
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites)
foreach(line IN LISTS lines)
  # A suite line: its name and a dot at the start of the line (a comment may follow); test
  # names are indented, and the program's start-up traces have no such form.
  if(line MATCHES "^([A-Za-z0-9_/]+)\\.( .*)?$")
    list(APPEND suites "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_DUPLICATES suites)
file(WRITE "${SUITES_FILE}.new" "set(vo_suites \"${suites}\")\n")
file(RENAME "${SUITES_FILE}.new" "${SUITES_FILE}")
