# The fidelity tests export the generated job's pages (the spool-job generator, made in viewer/).
target_link_libraries(test_tiff PRIVATE quillon_spoolgen)
