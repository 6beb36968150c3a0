# jbigkit's library as the JBIG peer of tav_bench (Debian package libjbig-dev), only when found.
find_path(TAV_JBIG_INCLUDE jbig.h)
find_library(TAV_JBIG_LIBRARY jbig)
if(TAV_JBIG_INCLUDE AND TAV_JBIG_LIBRARY)
  target_include_directories(tav_bench PRIVATE ${TAV_JBIG_INCLUDE})
  target_link_libraries(tav_bench PRIVATE ${TAV_JBIG_LIBRARY})
  target_compile_definitions(tav_bench PRIVATE TAV_HAVE_JBIG=1)
endif()
# T.85 coding as a whole process, for bench/jbig_vs_jbigkit.sh (hyperfine and jbigkit's tools are
# looked for at run time).
add_executable(tav_jbig_pnm ${CMAKE_CURRENT_SOURCE_DIR}/tools/jbig_pnm.cpp)
target_link_libraries(tav_jbig_pnm PRIVATE tav tav_options)
target_include_directories(tav_jbig_pnm PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
