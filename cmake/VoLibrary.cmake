# The units among the sources that include an archive or make export registrations.
function(vo_keep_serialization_units_alone)
  foreach(source IN LISTS ARGN)
    file(STRINGS ${source} serialization LIMIT_COUNT 1
      REGEX "boost/archive/|boost/serialization/export|_EXPORT|Serialization/(Xml|Binary)(In|Out)putArchive")
    if(serialization)
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# One library per subsystem folder: vo_add_library(NAME DIRS <folders under src/> LINKS <targets>
# [NO_SHARED_PCH]). A library whose compile definitions differ from the first library's
# (one that does not link HDF5, which brings definitions of its own) takes NO_SHARED_PCH.
# Sources are taken from the named folders (not their sub-folders), so a new class needs no
# CMake edit.
function(vo_add_library name)
  cmake_parse_arguments(ARG "NO_SHARED_PCH" "" "DIRS;LINKS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    # A folder whose classes are all header-only (or not written yet).
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_LINKS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  # Built in batches of units compiled as one: the headers and templates that a folder's units
  # share are compiled once per batch. Units with options of their own (the vector kernels)
  # are built alone, as CMake keeps them out of the batches, and so are the units of the
  # serialization: a unit's export registrations cover exactly the archive kinds that it
  # includes itself. Without batches (VO_UNITY_BUILD=OFF), every unit is compiled alone: a unit
  # that compiles only thanks to a batch-mate's include, or a call that a batch-mate's overload
  # captures, shows there.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${VO_UNITY_BUILD} UNITY_BUILD_BATCH_SIZE 8
    VO_BATCHED ON)
  vo_keep_serialization_units_alone(${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  if(VO_SANITIZE)
    # Coverage for libFuzzer; the harnesses link the fuzzer's driver, the test programs do not.
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  # The standard and Boost headers that most units include are parsed once, precompiled by
  # the first library and reused by the others. No archive or serialization header: a unit's
  # export registrations cover exactly the archive kinds that the unit itself includes.
  if(ARG_NO_SHARED_PCH)
    return()
  endif()
  get_property(donor GLOBAL PROPERTY VO_LIBRARY_PRECOMPILED_TARGET)
  if(donor)
    target_precompile_headers(${name} REUSE_FROM ${donor})
  else()
    target_precompile_headers(${name} PRIVATE
      <algorithm> <atomic> <cmath> <complex> <cstdint> <cstring> <fstream> <functional>
      <limits> <map> <memory> <sstream> <stdexcept> <string> <vector>
      <boost/filesystem.hpp> <boost/function.hpp> <boost/make_shared.hpp>
      <boost/numeric/conversion/cast.hpp> <boost/shared_ptr.hpp> <boost/thread/mutex.hpp>
      <boost/thread/recursive_mutex.hpp>)
    set_property(GLOBAL PROPERTY VO_LIBRARY_PRECOMPILED_TARGET ${name})
  endif()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/TestSuites.cmake)

# One test program per subsystem library: vo_add_tests(NAME DIRS <folders under tests/> LINKS <targets>).
function(vo_add_tests name)
  cmake_parse_arguments(ARG "" "" "DIRS;LINKS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  # Up to eight test units compiled as one: the headers they share are parsed once per batch
  # rather than once per unit, most of a cold build's time. File-local names must therefore
  # differ between the units of a program; a unit that must stay alone is excluded where its
  # program is declared (SKIP_UNITY_BUILD_INCLUSION). VO_UNITY_BUILD=OFF compiles every unit
  # alone.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${VO_UNITY_BUILD} UNITY_BUILD_BATCH_SIZE 8
    VO_BATCHED ON)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  # Blitz++ is among the precompiled headers: every test program compiles with its settings.
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} vo_test_support vo::blitz GTest::gtest
    GTest::gmock)
  if(VO_SANITIZE)
    # In the sanitizer tree the test units are not optimised: clang's optimisation of the
    # instrumented code is most of their compile time, while the tests spend theirs in the
    # libraries (which keep the build type's optimisation). The sanitizers check as much
    # without it.
    target_compile_options(${name} PRIVATE -O0)
  endif()
  # The headers that most tests include are parsed once, precompiled by the first program of
  # several units and reused by the others (their compile settings are the same).
  list(LENGTH sources count)
  if(count GREATER 2 AND VO_TEST_PRECOMPILED_HEADERS)
    get_property(donor GLOBAL PROPERTY VO_TEST_PRECOMPILED_TARGET)
    if(donor)
      target_precompile_headers(${name} REUSE_FROM ${donor})
    else()
      target_precompile_headers(${name} PRIVATE ${VO_TEST_PRECOMPILED_HEADERS})
      set_property(GLOBAL PROPERTY VO_TEST_PRECOMPILED_TARGET ${name})
    endif()
  endif()
  vo_add_test_suites(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    ENVIRONMENT "VO_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR}" "VO_TEST_PYTHON=/usr/bin/python3")
endfunction()

# A program that `cmake --install` puts into bin/: its run path is the folder of the sequential
# OpenBLAS first, then the folders of the other libraries it links that the loader does not
# search by default (clang's OpenMP runtime in the sanitizer tree), the same in the build tree
# as once installed. The run path that CMake would give the build tree and rewrite on install
# ends in an empty entry, which the loader takes for the working directory.
function(vo_installed_program name)
  set_target_properties(${name} PROPERTIES INSTALL_RPATH "${VO_OPENBLAS_DIR}"
    INSTALL_RPATH_USE_LINK_PATH ON BUILD_WITH_INSTALL_RPATH ON)
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()
