# Windows: OmviaCamera.dll, the in-process COM server with the DirectShow
# source filter and the sender exports over the frame exchange; its tests run
# under Wine in the cross build.
add_library(OmviaCamera SHARED
  exchange/exchange_exports.cpp
  filter/dll_module.cpp
  filter/media_type.cpp
  filter/enumerators.cpp
  filter/camera_filter.cpp
  filter/camera_pin.cpp
  filter/class_factory.cpp
  filter/registration.cpp
  filter/OmviaCamera.def)
target_link_libraries(OmviaCamera PRIVATE omvia_exchange omvia_video_format strmiids ole32 oleaut32 uuid advapi32)
set_target_properties(OmviaCamera PROPERTIES PREFIX "" OUTPUT_NAME OmviaCamera)

if(NOT OMVIA_BUILD_TESTS)
  return()
endif()

omvia_add_test(NAME vcam_exchange_test
  SOURCES tests/exchange_test.cpp tests/video_format_test.cpp
  LIBS omvia_exchange omvia_video_format
  TIMEOUT 120)

# The exported sender functions across two Wine processes: the test starts
# vcam_exchange_peer as the other side.
add_executable(vcam_exchange_peer tests/windows/exchange_peer.cpp)
target_link_libraries(vcam_exchange_peer PRIVATE omvia_exchange)
omvia_add_test(NAME vcam_exports_test
  SOURCES tests/windows/exports_test.cpp tests/windows/camera_library.cpp
  LIBS omvia_exchange
  TIMEOUT 180)
add_dependencies(vcam_exports_test OmviaCamera vcam_exchange_peer)

omvia_add_test(NAME vcam_filter_test
  SOURCES tests/windows/filter_test.cpp tests/windows/camera_library.cpp
  LIBS omvia_exchange omvia_video_format strmiids ole32 oleaut32 uuid
  TIMEOUT 300)
add_dependencies(vcam_filter_test OmviaCamera)
# Both register the device in the one Wine prefix: never at the same time.
set_tests_properties(vcam_exports_test vcam_filter_test PROPERTIES RESOURCE_LOCK wine_registry)
