# omvia_add_test(NAME <name> SOURCES <files...> LIBS <targets...> [ENV <VAR=value...>] [LABELS <labels...>] [TIMEOUT <s>])
# Builds a GoogleTest program and registers it with ctest. Every test runs with
# a private HOME and XDG folders under the build tree and Qt's offscreen platform,
# so nothing touches the user's own preferences or display.
if(OMVIA_BUILD_TESTS)
  enable_testing()
  if(CMAKE_CROSSCOMPILING AND WIN32)
    # GoogleTest from its Debian source package, built with the cross compiler.
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    # Its project defines the GTest:: targets.
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  else()
    find_package(GTest REQUIRED)
  endif()
endif()

function(omvia_add_test)
  if(NOT OMVIA_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(home ${CMAKE_BINARY_DIR}/test-home/${T_NAME})
  file(MAKE_DIRECTORY ${home})
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    add_test(NAME ${T_NAME} COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${T_NAME}>)
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  endif()
  set_tests_properties(${T_NAME} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    LABELS "${T_LABELS}"
    ENVIRONMENT "HOME=${home};XDG_CONFIG_HOME=${home}/.config;XDG_DATA_HOME=${home}/.local/share;XDG_CACHE_HOME=${home}/.cache;QT_QPA_PLATFORM=offscreen;${T_ENV}")
endfunction()
