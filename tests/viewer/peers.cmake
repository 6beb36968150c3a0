# The viewer's logic and the spool-job generator the tests write their jobs with.
target_link_libraries(test_viewer PRIVATE quillon_core quillon_spoolgen)
