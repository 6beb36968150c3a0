# libjpeg's encoder codes the same samples when it is installed (libjpeg62-turbo-dev).
find_package(JPEG QUIET)
if(JPEG_FOUND)
  target_link_libraries(tav_bench PRIVATE JPEG::JPEG)
  target_compile_definitions(tav_bench PRIVATE TAV_HAVE_LIBJPEG=1)
endif()
# JPEG decoding and encoding as whole processes, for bench/jpeg_vs_djpeg.sh.
add_executable(tav_jpeg_pnm ${CMAKE_CURRENT_SOURCE_DIR}/tools/jpeg_pnm.cpp)
target_link_libraries(tav_jpeg_pnm PRIVATE tav tav_options)
target_include_directories(tav_jpeg_pnm PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
add_executable(tav_pnm_jpeg ${CMAKE_CURRENT_SOURCE_DIR}/tools/pnm_jpeg.cpp)
target_link_libraries(tav_pnm_jpeg PRIVATE tav tav_options)
target_include_directories(tav_pnm_jpeg PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
