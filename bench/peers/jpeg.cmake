# libjpeg's encoder codes the same samples when it is installed (libjpeg62-turbo-dev).
find_package(JPEG QUIET)
if(JPEG_FOUND)
  target_link_libraries(tav_bench PRIVATE JPEG::JPEG)
  target_compile_definitions(tav_bench PRIVATE TAV_HAVE_LIBJPEG=1)
endif()
