# The render's scalings as a whole process, for side-by-side runs against libvips with
# bench/scale_vs_vips.sh (hyperfine and vips are looked for at run time).
add_executable(tav_scale_pnm ${CMAKE_CURRENT_SOURCE_DIR}/tools/scale_pnm.cpp)
target_link_libraries(tav_scale_pnm PRIVATE tav tav_options)
target_include_directories(tav_scale_pnm PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_include_directories(tav_bench PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
# Quarter turns as a whole process, for bench/rotate_vs_vips.sh.
add_executable(tav_rotate_pnm ${CMAKE_CURRENT_SOURCE_DIR}/tools/rotate_pnm.cpp)
target_link_libraries(tav_rotate_pnm PRIVATE tav tav_options)
target_include_directories(tav_rotate_pnm PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
