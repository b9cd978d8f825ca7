# Fails when a C++ file under src/, tests/ or bench/ differs from what the root .clang-format
# makes of it. Run as: cmake -DCLANG_FORMAT=<program> -DSOURCE_DIR=<checkout> -P CheckFormat.cmake
file(GLOB_RECURSE files
  ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.h
  ${SOURCE_DIR}/tests/*.cpp ${SOURCE_DIR}/tests/*.h
  ${SOURCE_DIR}/bench/*.cpp ${SOURCE_DIR}/bench/*.h)
list(LENGTH files count)
if(count EQUAL 0)
  message(FATAL_ERROR "No C++ files found under ${SOURCE_DIR}")
endif()
execute_process(
  COMMAND ${CLANG_FORMAT} --style=file --dry-run --Werror ${files}
  WORKING_DIRECTORY ${SOURCE_DIR}
  RESULT_VARIABLE result
  ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  string(REGEX MATCHALL "[^\n]*: error: [^\n]*" lines "${errors}")
  list(LENGTH lines problems)
  string(JOIN "\n" listing ${lines})
  message(FATAL_ERROR "${problems} layout differences from .clang-format (run clang-format -i):\n${listing}")
endif()
message(STATUS "${count} files follow .clang-format")
