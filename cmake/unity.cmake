# Unity builds, for the configurations that only check (sanitizers, fuzzing) and for the test and
# benchmark programs: one compiler run over several sources parses the common headers and
# instantiates the test framework's templates once, about half the CPU time of separate runs.
# tools/unity-groups.py picks the batches so that files sharing a file-local name never meet; a
# source that must still compile on its own goes in TAV_UNITY_ALONE (project-relative paths).
# Files with their own compile options are always compiled on their own.
set(TAV_UNITY OFF CACHE STRING "Unity batches: OFF, PROGRAMS (tests, benchmarks, viewer) or ALL (the library too)")
set_property(CACHE TAV_UNITY PROPERTY STRINGS OFF PROGRAMS ALL)
set(TAV_UNITY_BATCH 8 CACHE STRING "Most sources in one unity batch")
set(TAV_UNITY_ALONE "" CACHE STRING "Sources kept out of unity batches (project-relative, ;-separated)")
if(NOT TAV_UNITY STREQUAL "OFF")
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
endif()

# tav_unity(<target> LIBRARY|PROGRAM): batches the target's sources when TAV_UNITY asks for it.
function(tav_unity target kind)
  if(TAV_UNITY STREQUAL "OFF" OR (kind STREQUAL "LIBRARY" AND NOT TAV_UNITY STREQUAL "ALL"))
    return()
  endif()
  get_target_property(srcs ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(abs "")
  set(alone "")
  foreach(s ${srcs})
    cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE a)
    list(APPEND abs ${a})
  endforeach()
  foreach(s ${TAV_UNITY_ALONE})
    list(APPEND alone --alone ${PROJECT_SOURCE_DIR}/${s})
  endforeach()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/unity-${target}.cmake)
  execute_process(COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/unity-groups.py
                          --target ${target} --batch ${TAV_UNITY_BATCH} ${alone} --out ${out} ${abs}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "unity-groups.py failed for ${target}")
  endif()
  include(${out})
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # A new file-local name can move a file to another batch: regroup whenever a source changes.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${abs})
endfunction()
