# The viewer's benchmarks use its logic and the spool-job generator (both made in viewer/).
target_link_libraries(tav_bench PRIVATE quillon_core quillon_spoolgen)
# The spool conversion as a whole process, for bench/convert_vs_tiffcp.sh.
add_executable(tav_convert_spool ${CMAKE_CURRENT_SOURCE_DIR}/tools/convert_spool.cpp)
target_link_libraries(tav_convert_spool PRIVATE quillon_core tav_options)
