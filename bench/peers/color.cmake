# The colour benchmarks compile as the colour library does: no contraction of multiplies and adds.
file(GLOB TAV_COLOR_BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/color_*.cpp)
set_source_files_properties(${TAV_COLOR_BENCH_SOURCES} PROPERTIES COMPILE_OPTIONS -ffp-contract=off)
# lcms2 runs the same matrices when it is installed (liblcms2-dev).
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(LCMS2 QUIET IMPORTED_TARGET lcms2)
  if(LCMS2_FOUND)
    target_link_libraries(tav_bench PRIVATE PkgConfig::LCMS2)
    target_compile_definitions(tav_bench PRIVATE TAV_HAVE_LCMS2=1)
  endif()
endif()
