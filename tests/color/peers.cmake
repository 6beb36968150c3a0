# The colour tests instantiate the transformer templates: compile them as the colour library.
target_compile_options(test_color PRIVATE -ffp-contract=off)
# libjpeg-turbo's colour converter is the peer of the YCbCr route.
find_package(JPEG)
if(JPEG_FOUND)
  target_link_libraries(test_color PRIVATE JPEG::JPEG)
  target_compile_definitions(test_color PRIVATE TAV_HAVE_LIBJPEG)
endif()
# lcms2's sRGB to Lab is the peer of the Lab chain.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(TEST_LCMS2 QUIET IMPORTED_TARGET lcms2)
  if(TEST_LCMS2_FOUND)
    target_link_libraries(test_color PRIVATE PkgConfig::TEST_LCMS2)
    target_compile_definitions(test_color PRIVATE TAV_HAVE_LCMS2)
  endif()
endif()
