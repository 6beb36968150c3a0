# The viewer's logic and the spool-job generator the tests write their jobs with.
target_link_libraries(test_viewer PRIVATE quillon_core quillon_spoolgen)
# The export fidelity test's whole-page job: the planes of its four pages, packed small
# (tests/fixtures/viewer/make_export_job.sh), made into a 400-dpi spool job in the build tree.
set(TAV_EXPORT_PAGES_DIR ${CMAKE_CURRENT_BINARY_DIR}/export_pages)
set(TAV_EXPORT_PAGES_ARCHIVE ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/viewer/export_pages.tar.xz)
add_custom_command(
  OUTPUT ${TAV_EXPORT_PAGES_DIR}/job.spl
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TAV_EXPORT_PAGES_DIR}
  COMMAND ${CMAKE_COMMAND} -E chdir ${TAV_EXPORT_PAGES_DIR} ${CMAKE_COMMAND} -E tar xf ${TAV_EXPORT_PAGES_ARCHIVE}
  COMMAND
    tav_spooljob --short -o ${TAV_EXPORT_PAGES_DIR}/job.spl
    ${TAV_EXPORT_PAGES_DIR}/page1-black.pbm:${TAV_EXPORT_PAGES_DIR}/page1-red.pbm ${TAV_EXPORT_PAGES_DIR}/page2-black.pbm
    ${TAV_EXPORT_PAGES_DIR}/page3-black.pbm ${TAV_EXPORT_PAGES_DIR}/page4-black.pbm:${TAV_EXPORT_PAGES_DIR}/page4-red.pbm
  DEPENDS ${TAV_EXPORT_PAGES_ARCHIVE} tav_spooljob
  COMMENT "Making the export fidelity test's whole-page job"
  VERBATIM)
add_custom_target(test_viewer_export_pages DEPENDS ${TAV_EXPORT_PAGES_DIR}/job.spl)
add_dependencies(test_viewer test_viewer_export_pages)
target_compile_definitions(test_viewer PRIVATE TAV_EXPORT_PAGES="${TAV_EXPORT_PAGES_DIR}/job.spl")
