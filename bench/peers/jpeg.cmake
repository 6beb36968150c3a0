# libjpeg's encoder codes the same samples when it is installed (libjpeg62-turbo-dev).
find_package(JPEG QUIET)
if(JPEG_FOUND)
  target_link_libraries(tav_bench PRIVATE JPEG::JPEG)
  target_compile_definitions(tav_bench PRIVATE TAV_HAVE_LIBJPEG=1)
endif()
# JPEG decoding and encoding as whole processes, for bench/jpeg_vs_djpeg.sh and jpeg_vs_cjpeg.sh.
add_executable(tav_jpeg_pnm ${CMAKE_CURRENT_SOURCE_DIR}/tools/jpeg_pnm.cpp)
add_executable(tav_pnm_jpeg ${CMAKE_CURRENT_SOURCE_DIR}/tools/pnm_jpeg.cpp)
# Both tools are linked wholly static where the system's C library allows it, as a stand-alone
# converter may be shipped: a process then maps no shared objects and relocates nothing. That was
# ~40 page faults and mappings whose wall time the process's CPU time does not show (a quarter of
# an A4 page's encoding time here, and a large part of a 1/4 or 1/8 decode's). They need none of
# the library's dependencies (libpng, zlib), whose shared objects would make the link dynamic, so
# they take the archive itself.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_LINK_OPTIONS -static)
check_cxx_source_compiles("int main() { return 0; }" TAV_STATIC_LINK_WORKS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
get_target_property(tav_library_kind tav TYPE)
foreach(tool tav_jpeg_pnm tav_pnm_jpeg)
  target_include_directories(${tool} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  if(TAV_STATIC_LINK_WORKS AND tav_library_kind STREQUAL "STATIC_LIBRARY")
    add_dependencies(${tool} tav)
    target_include_directories(${tool} PRIVATE $<TARGET_PROPERTY:tav,INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(${tool} PRIVATE $<TARGET_PROPERTY:tav,INTERFACE_COMPILE_DEFINITIONS>)
    target_link_libraries(${tool} PRIVATE $<TARGET_FILE:tav> Threads::Threads tav_options)
    target_link_options(${tool} PRIVATE -static)
  else()
    target_link_libraries(${tool} PRIVATE tav tav_options)
  endif()
endforeach()
