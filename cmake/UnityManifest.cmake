# The units of every C++ target and whether the build compiles each in a batch with others
# (CMake's unity build), read by the test of the batch rules (tests/Layering/BatchRules.h).
# Call once, after every target is declared. One line per target and per unit, tab-separated:
#   target <name> <folder of its batch sources, or - when the target is never built in batches>
#     <batch count: 0 where this tree compiles every unit alone (VO_UNITY_BUILD=OFF)>
#   unit <1 when batched, 0 when compiled alone> <absolute path>
# A unit is batched when its target is built in batches (VO_BATCHED, which cmake/VoLibrary.cmake
# sets on the libraries and test programs in every tree) and none of the source properties that
# make CMake compile it alone is set: SKIP_UNITY_BUILD_INCLUSION, HEADER_FILE_ONLY, or non-empty
# COMPILE_OPTIONS, COMPILE_DEFINITIONS, COMPILE_FLAGS or INCLUDE_DIRECTORIES. A tree without
# batches lists the same units as batched, so that the rules are checked there too.
function(vo_write_unity_manifest output)
  set(text "# Written by cmake/UnityManifest.cmake\n")
  set(directories ${PROJECT_SOURCE_DIR})
  while(directories)
    list(POP_FRONT directories directory)
    get_property(below DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    list(APPEND directories ${below})
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
        continue()
      endif()
      get_target_property(unity ${target} UNITY_BUILD)
      get_target_property(batchable ${target} VO_BATCHED)
      get_target_property(batch_size ${target} UNITY_BUILD_BATCH_SIZE)
      get_target_property(sources ${target} SOURCES)
      get_target_property(source_dir ${target} SOURCE_DIR)
      get_target_property(binary_dir ${target} BINARY_DIR)
      set(units "")
      set(batched_count 0)
      foreach(source IN LISTS sources)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE path)
        if(NOT path MATCHES "\\.(cpp|cc|cxx)$")
          continue()
        endif()
        set(batched 0)
        if(batchable)
          set(batched 1)
          foreach(property SKIP_UNITY_BUILD_INCLUSION HEADER_FILE_ONLY COMPILE_OPTIONS
                           COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
            get_source_file_property(value ${path} TARGET_DIRECTORY ${target} ${property})
            if(value)
              set(batched 0)
            endif()
          endforeach()
        endif()
        if(batched)
          math(EXPR batched_count "${batched_count} + 1")
        endif()
        string(APPEND units "unit\t${batched}\t${path}\n")
      endforeach()
      if(batchable AND batched_count GREATER 0)
        if(unity)
          math(EXPR batches "(${batched_count} + ${batch_size} - 1) / ${batch_size}")
        else()
          set(batches 0)
        endif()
        string(APPEND text "target\t${target}\t${binary_dir}/CMakeFiles/${target}.dir/Unity\t"
                           "${batches}\n")
      else()
        string(APPEND text "target\t${target}\t-\t0\n")
      endif()
      string(APPEND text "${units}")
    endforeach()
  endwhile()
  file(GENERATE OUTPUT ${output} CONTENT "${text}")
endfunction()
