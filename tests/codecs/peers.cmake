# The JPEG decoder tests compare chroma with libjpeg's own decoder (libjpeg62-turbo-dev) when it
# is installed; without it those comparisons are skipped.
find_package(JPEG QUIET)
if(JPEG_FOUND)
  target_link_libraries(test_codecs PRIVATE JPEG::JPEG)
  target_compile_definitions(test_codecs PRIVATE TAV_HAVE_LIBJPEG=1)
endif()
