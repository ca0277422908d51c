# Tests of the download engine. The fault server runs inside each test
# program, so the same programs run natively and under Wine.
if(NOT BUILD_TESTING)
  return()
endif()

add_library(lunvexa_download_testing STATIC
  tests/fault_server.cpp tests/harness.cpp tests/listener.cpp)
target_link_libraries(lunvexa_download_testing PUBLIC lunvexa_download lunvexa_testing GTest::gtest)

lunvexa_test(download_units_tests
  SOURCES tests/units_test.cpp tests/state_test.cpp
  LIBS lunvexa_download)

lunvexa_test(download_engine_tests
  SOURCES tests/engine_test.cpp
  LIBS lunvexa_download_testing)

# nginx, started for the tests below by a host script on free loopback ports.
set(download_nginx_dir ${CMAKE_BINARY_DIR}/download-nginx)
add_test(NAME download_nginx_start
  COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/nginx_fixture.py start ${download_nginx_dir})
add_test(NAME download_nginx_stop
  COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/nginx_fixture.py stop ${download_nginx_dir})
set_tests_properties(download_nginx_start PROPERTIES FIXTURES_SETUP download_nginx)
set_tests_properties(download_nginx_stop PROPERTIES FIXTURES_CLEANUP download_nginx)
if(WIN32)
  # Wine shows the host's root as drive Z:.
  set(download_nginx_seen_as Z:${download_nginx_dir})
else()
  set(download_nginx_seen_as ${download_nginx_dir})
endif()

lunvexa_test(download_nginx_tests
  SOURCES tests/nginx_test.cpp
  LIBS lunvexa_download_testing)
if(TARGET download_nginx_tests)
  set_tests_properties(download_nginx_tests PROPERTIES FIXTURES_REQUIRED download_nginx)
  set_property(TEST download_nginx_tests APPEND PROPERTY
    ENVIRONMENT "LUNVEXA_NGINX_DIR=${download_nginx_seen_as}")
endif()

if(WIN32)
  set(console_stop_program --console-stop=$<TARGET_FILE:console_stop>)
endif()
add_test(NAME lunvexa_get_tests
  COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/lunvexa_get_test.py
          $<TARGET_FILE:lunvexa-get> ${download_nginx_dir} ${console_stop_program})
set_tests_properties(lunvexa_get_tests PROPERTIES FIXTURES_REQUIRED download_nginx TIMEOUT 300)

lunvexa_test(download_large_file_tests
  SOURCES tests/large_file_test.cpp
  LIBS lunvexa_download_testing)
