# One CTest test per GoogleTest suite of a test program: vo_add_test_suites(TARGET
# WORKING_DIRECTORY <dir> ENVIRONMENT <VAR=value>...). A suite's tests run in one process
# (--gtest_filter=<suite>.*), which spares the program's start-up for every test of it; a
# failure shows the suite's whole output. The suites are listed after every link of the program
# (the test program prints them), so a new suite needs no CMake edit.
function(vo_add_test_suites target)
  cmake_parse_arguments(ARG "" "WORKING_DIRECTORY" "ENVIRONMENT" ${ARGN})
  set(suites_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
      -D "SUITES_FILE=${suites_file}" -P "${PROJECT_SOURCE_DIR}/cmake/ListTestSuites.cmake"
    BYPRODUCTS "${suites_file}"
    VERBATIM)
  # Read by CTest: a test per listed suite, with the program's settings.
  file(GENERATE OUTPUT "${include_file}" CONTENT
"if(EXISTS \"${suites_file}\")
  include(\"${suites_file}\")
  foreach(suite IN LISTS vo_suites)
    add_test(\"\${suite}\" \"$<TARGET_FILE:${target}>\" \"--gtest_filter=\${suite}.*\")
    set_tests_properties(\"\${suite}\" PROPERTIES WORKING_DIRECTORY \"${ARG_WORKING_DIRECTORY}\"
      ENVIRONMENT \"${ARG_ENVIRONMENT}\")
  endforeach()
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
