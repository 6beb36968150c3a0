# The window tests run the application in-process on Qt's offscreen platform (the program sets
# it up itself); two more run the real program under xvfb-run (virtual_display.sh).
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
target_link_libraries(test_viewer_ui PRIVATE quillon_ui quillon_spoolgen Qt6::Test)
find_program(XVFB_RUN xvfb-run)
find_program(XDOTOOL xdotool)
if(XVFB_RUN AND XDOTOOL)
  add_test(NAME viewer.end_to_end
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/viewer_ui/end_to_end.sh $<TARGET_FILE:quillon>
                   ${PROJECT_SOURCE_DIR}/samples/job.spl ${PROJECT_BINARY_DIR}/artefacts/viewer-first-page.png)
  set_tests_properties(viewer.end_to_end PROPERTIES TIMEOUT 600)
endif()
find_program(TIFFINFO tiffinfo)
find_program(MAGICK_CONVERT convert)
if(XVFB_RUN AND XDOTOOL AND TIFFINFO AND MAGICK_CONVERT)
  add_test(NAME viewer.export_end_to_end
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/viewer_ui/export_end_to_end.sh $<TARGET_FILE:quillon>
                   ${PROJECT_SOURCE_DIR}/samples/job.spl ${PROJECT_BINARY_DIR}/artefacts/viewer-exported-page.png)
  set_tests_properties(viewer.export_end_to_end PROPERTIES TIMEOUT 600)
endif()
