# The viewer's benchmarks use its logic and the spool-job generator (both made in viewer/).
target_link_libraries(tav_bench PRIVATE quillon_core quillon_spoolgen)
