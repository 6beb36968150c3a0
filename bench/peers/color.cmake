# The colour benchmarks compile as the colour library does: no contraction of multiplies and adds.
file(GLOB TAV_COLOR_BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/color_*.cpp)
set_source_files_properties(${TAV_COLOR_BENCH_SOURCES} PROPERTIES COMPILE_OPTIONS -ffp-contract=off)
