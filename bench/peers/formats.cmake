# The PNG read benchmark times libpng itself on the same file (libpng is the library's own dependency).
if(TARGET PNG::PNG)
  target_link_libraries(tav_bench PRIVATE PNG::PNG)
  target_compile_definitions(tav_bench PRIVATE TAV_HAVE_LIBPNG=1)
endif()
# The identification benchmark builds its long TIFF with the tests' byte builder and times
# tiffinfo (libtiff-tools) on it when it is installed.
target_sources(tav_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/tiff_bytes.cpp)
target_include_directories(tav_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
