# The WebRTC receiver peer and link statistics, on the webrtc_plugin module.
add_library(feedwire_peer STATIC
  ${CMAKE_CURRENT_LIST_DIR}/src/bitrate_meter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/receiver_peer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/receiver_peer.h
  ${CMAKE_CURRENT_LIST_DIR}/src/stats_reader.cpp
)
target_include_directories(feedwire_peer PUBLIC ${CMAKE_CURRENT_LIST_DIR}/src)
target_link_libraries(feedwire_peer PUBLIC feedwire_webrtc webrtc_plugin PRIVATE omvia_outside_text)

omvia_add_test(NAME stats_reader_tests SOURCES tests/stats_reader_tests.cpp LIBS feedwire_peer TIMEOUT 60)

omvia_add_test(NAME receiver_peer_tests
  SOURCES tests/receiver_peer_tests.cpp
  LIBS feedwire_peer feedwire_signaling_testing
  TIMEOUT 120)
if(TARGET receiver_peer_tests)
  set_tests_properties(receiver_peer_tests PROPERTIES RESOURCE_LOCK signaling_ports)
endif()

# Sessions of many kinds, one after another: the process's file
# descriptors, threads and heap return to where they were.
omvia_add_test(NAME receiver_peer_soak_tests
  SOURCES tests/receiver_peer_soak_tests.cpp
  LIBS feedwire_peer feedwire_signaling_testing
  TIMEOUT 300)

# Against the browser phone simulator: needs node, Chromium and
# tools/phone_sim/node_modules (npm ci, done by .ci/services/webrtc.sh).
find_program(OMVIA_NODE node)
if(OMVIA_NODE)
  # The simulator driven from a test: started with node, read and commanded
  # through JSON lines.
  add_library(feedwire_phone_sim_testing STATIC EXCLUDE_FROM_ALL tests/receiver_peer_phone_sim.cpp)
  target_link_libraries(feedwire_phone_sim_testing PUBLIC feedwire_signaling_testing)
  target_compile_definitions(feedwire_phone_sim_testing PRIVATE
    OMVIA_PHONE_SIM_DIR="${CMAKE_SOURCE_DIR}/tools/phone_sim" OMVIA_NODE_EXECUTABLE="${OMVIA_NODE}")
endif()
if(TARGET feedwire_phone_sim_testing)
  omvia_add_test(NAME receiver_peer_browser_tests
    SOURCES tests/receiver_peer_browser_tests.cpp
    LIBS feedwire_peer feedwire_phone_sim_testing
    LABELS browser
    TIMEOUT 240)
  if(TARGET receiver_peer_browser_tests)
    target_include_directories(receiver_peer_browser_tests PRIVATE ${CMAKE_SOURCE_DIR}/webrtc_plugin/tests)
    set_tests_properties(receiver_peer_browser_tests PROPERTIES RESOURCE_LOCK signaling_ports)
  endif()
  # Drops media packets in a network namespace of its own: needs root (or
  # user namespaces) and nft; any port is free in there.
  omvia_add_test(NAME receiver_peer_loss_tests
    SOURCES tests/receiver_peer_loss_tests.cpp tests/private_network.cpp tests/flash_picture_check.cpp
    LIBS feedwire_peer feedwire_phone_sim_testing
    LABELS browser
    TIMEOUT 240)
  if(TARGET receiver_peer_loss_tests)
    target_include_directories(receiver_peer_loss_tests PRIVATE ${CMAKE_SOURCE_DIR}/webrtc_plugin/tests)
    # It times how soon the picture heals; alone, so a busy test run does not
    # stretch those times.
    set_tests_properties(receiver_peer_loss_tests PROPERTIES RUN_SERIAL TRUE)
  endif()
else()
  message(WARNING "node not found: the receiver peer's browser tests are not built")
endif()

# End-to-end measurements against the phone simulator (run by hand; prints figures).
if(OMVIA_BUILD_BENCH AND TARGET feedwire_phone_sim_testing)
  add_executable(receiver_peer_latency_bench tests/receiver_peer_latency_bench.cpp)
  target_link_libraries(receiver_peer_latency_bench PRIVATE feedwire_peer feedwire_phone_sim_testing)
endif()
