# OpenCV's connectedComponentsWithStats, boxFilter and Sobel run on the same pages when installed (libopencv-imgproc-dev).
find_path(TAV_OPENCV_INCLUDE opencv2/imgproc.hpp PATH_SUFFIXES opencv4)
find_library(TAV_OPENCV_IMGPROC opencv_imgproc)
find_library(TAV_OPENCV_CORE opencv_core)
if(TAV_OPENCV_INCLUDE AND TAV_OPENCV_IMGPROC AND TAV_OPENCV_CORE)
  target_include_directories(tav_bench SYSTEM PRIVATE ${TAV_OPENCV_INCLUDE})
  target_link_libraries(tav_bench PRIVATE ${TAV_OPENCV_IMGPROC} ${TAV_OPENCV_CORE})
  target_compile_definitions(tav_bench PRIVATE TAV_HAVE_OPENCV=1)
endif()
# The Profile M fidelity benchmark has ImageMagick draw its pages with the fixtures' script.
target_compile_definitions(tav_bench PRIVATE
  TAV_FIDELITY_PAGES_SCRIPT="${CMAKE_SOURCE_DIR}/tests/fixtures/mrc/make_fidelity_pages.sh")
