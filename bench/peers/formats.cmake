# The PNG read benchmark times libpng itself on the same file (libpng is the library's own dependency).
if(TARGET PNG::PNG)
  target_link_libraries(tav_bench PRIVATE PNG::PNG)
  target_compile_definitions(tav_bench PRIVATE TAV_HAVE_LIBPNG=1)
endif()
