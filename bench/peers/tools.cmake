# Reading any identified file to PNM as a whole process, for the bench/*.sh side-by-side runs
# against the peers' converters (tifftopnm, djpeg, jbgtopbm85, giftopnm).
add_executable(tav_topnm ${CMAKE_CURRENT_SOURCE_DIR}/tools/topnm.cpp)
target_link_libraries(tav_topnm PRIVATE tav tav_options)
target_include_directories(tav_topnm PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
# Every page rewritten as uncompressed strips, for bench/tiffcp_vs_tiffcp.sh.
add_executable(tav_tiffcp ${CMAKE_CURRENT_SOURCE_DIR}/tools/tiffcp.cpp)
target_link_libraries(tav_tiffcp PRIVATE tav tav_options)
# One page written as Profile M mixed raster content, for bench/mrc_memory.sh.
add_executable(tav_mrc_write ${CMAKE_CURRENT_SOURCE_DIR}/tools/mrc_write.cpp)
target_link_libraries(tav_mrc_write PRIVATE tav tav_options)
target_include_directories(tav_mrc_write PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
