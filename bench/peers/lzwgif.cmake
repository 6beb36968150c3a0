# The LZW and GIF benchmarks share the tests' reference encoder to make their inputs, and time
# libtiff (libtiff-dev) and giflib (libgif-dev) on the same bytes when they are installed.
target_sources(tav_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/codecs/lzw_model.cpp)
target_include_directories(tav_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
find_package(TIFF QUIET)
if(TIFF_FOUND)
  target_link_libraries(tav_bench PRIVATE TIFF::TIFF)
  target_compile_definitions(tav_bench PRIVATE TAV_HAVE_LIBTIFF=1)
endif()
find_package(GIF QUIET)
if(GIF_FOUND)
  target_link_libraries(tav_bench PRIVATE GIF::GIF)
  target_compile_definitions(tav_bench PRIVATE TAV_HAVE_GIFLIB=1)
endif()
