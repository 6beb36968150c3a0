# The colour tests instantiate the transformer templates: compile them as the colour library.
target_compile_options(test_color PRIVATE -ffp-contract=off)
# libjpeg-turbo's colour converter is the peer of the YCbCr route.
find_package(JPEG)
if(JPEG_FOUND)
  target_link_libraries(test_color PRIVATE JPEG::JPEG)
  target_compile_definitions(test_color PRIVATE TAV_HAVE_LIBJPEG)
endif()
