# libtiff writes the same G4 pages when it is installed (libtiff-dev).
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(LIBTIFF QUIET IMPORTED_TARGET libtiff-4)
  if(LIBTIFF_FOUND)
    target_link_libraries(tav_bench PRIVATE PkgConfig::LIBTIFF)
    target_compile_definitions(tav_bench PRIVATE TAV_HAVE_LIBTIFF=1)
  endif()
endif()
