# The PNG tests compare with libpng's own read of the same files (libpng is a dependency of the library).
target_link_libraries(test_formats PRIVATE PNG::PNG)
