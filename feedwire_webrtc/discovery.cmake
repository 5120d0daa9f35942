# The receiver's DNS-SD announcement: a platform-neutral record and Qt front,
# over the platform's responder (Avahi here, DnsServiceRegister on Windows).
add_library(feedwire_discovery STATIC
  src/discovery/service_announcement.cpp
  src/discovery/receiver_advertiser.cpp
  src/discovery/receiver_advertiser.h
)
target_include_directories(feedwire_discovery PUBLIC src/discovery)
target_link_libraries(feedwire_discovery PUBLIC Qt6::Core QCoro6::Core)
if(WIN32)
  # dnsapi.dll is loaded at run time.
  target_sources(feedwire_discovery PRIVATE src/discovery/dns_sd_responder_windows.cpp)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(AVAHI_CLIENT REQUIRED IMPORTED_TARGET avahi-client)
  target_sources(feedwire_discovery PRIVATE src/discovery/dns_sd_responder_avahi.cpp)
  target_link_libraries(feedwire_discovery PRIVATE PkgConfig::AVAHI_CLIENT)
endif()
set_target_properties(feedwire_discovery PROPERTIES AUTOMOC ON)

omvia_add_test(NAME discovery_record_tests SOURCES tests/discovery_record_tests.cpp LIBS feedwire_discovery TIMEOUT 30)

# Against a real avahi-daemon that the test starts on its own D-Bus in a
# network namespace of its own; an independent avahi-browse watches.
find_program(OMVIA_AVAHI_DAEMON avahi-daemon PATHS /usr/sbin)
find_program(OMVIA_AVAHI_BROWSE avahi-browse)
find_program(OMVIA_AVAHI_PUBLISH avahi-publish)
find_program(OMVIA_DBUS_DAEMON dbus-daemon)
if(OMVIA_AVAHI_DAEMON AND OMVIA_AVAHI_BROWSE AND OMVIA_AVAHI_PUBLISH AND OMVIA_DBUS_DAEMON)
  # The private Avahi world and the browser, for every test that watches the
  # announcement.
  add_library(feedwire_avahi_testing STATIC EXCLUDE_FROM_ALL tests/avahi_world.cpp)
  target_include_directories(feedwire_avahi_testing PUBLIC tests)
  target_link_libraries(feedwire_avahi_testing PUBLIC Qt6::Core)
  target_compile_definitions(feedwire_avahi_testing PRIVATE
    OMVIA_AVAHI_DAEMON="${OMVIA_AVAHI_DAEMON}" OMVIA_AVAHI_BROWSE="${OMVIA_AVAHI_BROWSE}"
    OMVIA_DBUS_DAEMON="${OMVIA_DBUS_DAEMON}")
  omvia_add_test(NAME discovery_mdns_tests
    SOURCES ${CMAKE_SOURCE_DIR}/omvia_native/tests/qt_test_main.cpp tests/discovery_mdns_tests.cpp
    LIBS feedwire_discovery feedwire_avahi_testing
    TIMEOUT 120)
  if(TARGET discovery_mdns_tests)
    target_include_directories(discovery_mdns_tests PRIVATE ${CMAKE_SOURCE_DIR}/omvia_native/tests)
    target_compile_definitions(discovery_mdns_tests PRIVATE OMVIA_AVAHI_PUBLISH="${OMVIA_AVAHI_PUBLISH}")
  endif()
else()
  message(WARNING "avahi-daemon, avahi-browse, avahi-publish or dbus-daemon missing: the mDNS tests are not built")
endif()
