# The WebRTC receiver peer and link statistics, on the webrtc_plugin module.
add_library(feedwire_peer STATIC
  ${CMAKE_CURRENT_LIST_DIR}/src/bitrate_meter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/receiver_peer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/receiver_peer.h
  ${CMAKE_CURRENT_LIST_DIR}/src/stats_reader.cpp
)
target_include_directories(feedwire_peer PUBLIC ${CMAKE_CURRENT_LIST_DIR}/src)
target_link_libraries(feedwire_peer PUBLIC feedwire_webrtc webrtc_plugin)

omvia_add_test(NAME stats_reader_tests SOURCES tests/stats_reader_tests.cpp LIBS feedwire_peer TIMEOUT 60)
