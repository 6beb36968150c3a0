# jbigkit's library as the JBIG peer of tav_bench (Debian package libjbig-dev), only when found.
find_path(TAV_JBIG_INCLUDE jbig.h)
find_library(TAV_JBIG_LIBRARY jbig)
if(TAV_JBIG_INCLUDE AND TAV_JBIG_LIBRARY)
  target_include_directories(tav_bench PRIVATE ${TAV_JBIG_INCLUDE})
  target_link_libraries(tav_bench PRIVATE ${TAV_JBIG_LIBRARY})
  target_compile_definitions(tav_bench PRIVATE TAV_HAVE_JBIG=1)
endif()
