# OpenCV modules as the targets opencv_<module>. Debian's per-module development packages carry
# no CMake package file, so without one the headers and libraries are found directly.
set(MORVANTA_OPENCV_MODULES core imgproc imgcodecs calib3d)

find_package(OpenCV QUIET COMPONENTS ${MORVANTA_OPENCV_MODULES})
if(NOT OpenCV_FOUND)
    find_path(MORVANTA_OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
    foreach(module IN LISTS MORVANTA_OPENCV_MODULES)
        find_library(MORVANTA_OPENCV_${module}_LIBRARY opencv_${module} REQUIRED)
        add_library(opencv_${module} SHARED IMPORTED)
        set_target_properties(opencv_${module} PROPERTIES
            IMPORTED_LOCATION ${MORVANTA_OPENCV_${module}_LIBRARY}
            INTERFACE_INCLUDE_DIRECTORIES ${MORVANTA_OPENCV_INCLUDE_DIR})
    endforeach()
endif()
