# The viewer's benchmarks use its logic and the spool-job generator (both made in viewer/).
target_link_libraries(tav_bench PRIVATE quillon_core quillon_spoolgen)
# The spool conversion as a whole process, for bench/convert_vs_tiffcp.sh.
add_executable(tav_convert_spool ${CMAKE_CURRENT_SOURCE_DIR}/tools/convert_spool.cpp)
target_link_libraries(tav_convert_spool PRIVATE quillon_core tav_options)
# The viewer from its start to the first page painted, for bench/convert_vs_tiffcp.sh.
add_executable(tav_view_first_page ${CMAKE_CURRENT_SOURCE_DIR}/tools/view_first_page.cpp)
target_link_libraries(tav_view_first_page PRIVATE quillon_ui tav_options)
