# Linux: the exchange's own tests, and libOmviaCamera.so on PipeWire.
omvia_add_test(NAME vcam_exchange_test
  SOURCES tests/exchange_test.cpp tests/exchange_process_test_posix.cpp tests/video_format_test.cpp
  LIBS omvia_exchange omvia_video_format
  TIMEOUT 120)

find_package(PkgConfig REQUIRED)
pkg_check_modules(PIPEWIRE REQUIRED IMPORTED_TARGET libpipewire-0.3)

add_library(omvia_pipewire_camera STATIC pipewire/pipewire_camera.cpp pipewire/pixel_formats.cpp)
target_include_directories(omvia_pipewire_camera PUBLIC pipewire)
target_link_libraries(omvia_pipewire_camera PUBLIC omvia_exchange PkgConfig::PIPEWIRE)
set_target_properties(omvia_pipewire_camera PROPERTIES POSITION_INDEPENDENT_CODE ON)

add_library(OmviaCamera SHARED pipewire/pipewire_exports.cpp)
target_link_libraries(OmviaCamera PRIVATE omvia_pipewire_camera)
set_target_properties(OmviaCamera PROPERTIES C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)

# Test helpers shared with the plug-in's client tests: a private PipeWire
# daemon and a GStreamer consumer of the camera node.
if(OMVIA_BUILD_TESTS)
  add_library(omvia_pipewire_testing STATIC tests/private_pipewire.cpp)
  target_include_directories(omvia_pipewire_testing PUBLIC tests)
  target_link_libraries(omvia_pipewire_testing PUBLIC GTest::gtest)
endif()

omvia_add_test(NAME vcam_pipewire_test
  SOURCES tests/pipewire_camera_test.cpp tests/pixel_formats_test.cpp
  LIBS OmviaCamera omvia_pipewire_camera omvia_pipewire_testing
  LABELS pipewire
  TIMEOUT 120)
# Counts every picture a consumer receives at the camera's own pace: it runs
# on its own so other tests do not take the processor it needs to keep pace.
set_tests_properties(vcam_pipewire_test PROPERTIES RUN_SERIAL TRUE)
