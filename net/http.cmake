# The Internet client (WinINet or libcurl) and the request operations.
add_library(lunvexa_http STATIC
  exchange.cpp request_text.cpp wire_headers.cpp
  body_reading.cpp web_access_conversion.cpp web_access_worker.cpp web_access_timed.cpp web_access_sync.cpp
  web_access_status.cpp web_access_log.cpp plain_page_fetch.cpp)
lunvexa_platform_sources(lunvexa_http web_access_error)
lunvexa_platform_sources(lunvexa_http
  WINDOWS internet_client_wininet.cpp
  POSIX internet_client_curl.cpp cookie_store_curl.cpp extra_ca_curl.cpp
    server_waits_curl.cpp)
target_include_directories(lunvexa_http PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(lunvexa_http PUBLIC
  lunvexa_text lunvexa_server_wait lunvexa_diagnostic_log lunvexa_services lunvexa_url_parts lunvexa_encoding lunvexa_extract lunvexa_owned_box)
if(WIN32)
  target_link_libraries(lunvexa_http PUBLIC wininet)
else()
  find_package(CURL REQUIRED)
  find_package(OpenSSL REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(PSL REQUIRED IMPORTED_TARGET libpsl)
  target_link_libraries(lunvexa_http PRIVATE CURL::libcurl OpenSSL::SSL lunvexa_process_files)
  target_link_libraries(lunvexa_http PUBLIC PkgConfig::PSL)
endif()

lunvexa_test(http_request_text_tests
  SOURCES request_text_test.cpp wire_headers_test.cpp exchange_rules_test.cpp
  LIBS lunvexa_http)

# The exchange tests talk to a recording server in the same process, each
# program from a cookie store of its own.
lunvexa_test(http_exchange_tests
  SOURCES web_access_test.cpp plain_page_fetch_test.cpp internet_client_test.cpp recording_server_test.cpp
    body_limits_test.cpp web_access_log_test.cpp
  LIBS lunvexa_http lunvexa_testing lunvexa_fresh_cookie_store)

if(NOT WIN32)
  lunvexa_test(http_cookie_store_tests
    SOURCES cookie_store_curl_test.cpp
    LIBS lunvexa_http lunvexa_testing lunvexa_fresh_cookie_store CURL::libcurl)
endif()

lunvexa_uses_system_http(http_exchange_tests)

# A redirect chain from http over https back to http, against real servers
# whose TLS CA the test makes and trusts (in the Wine prefix's root store for
# the Windows build).
if(BUILD_TESTING)
  add_executable(exchange_probe tests/exchange_probe.cpp)
  target_link_libraries(exchange_probe PRIVATE lunvexa_http)
  if(WIN32)
    set(exchange_trust $<TARGET_FILE:trust_test_ca>)
  endif()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME http_redirect_chain_tests
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/redirect_chain_test.py
            $<TARGET_FILE:exchange_probe> ${exchange_trust})
  set_tests_properties(http_redirect_chain_tests PROPERTIES TIMEOUT 600)
  set_property(TEST http_redirect_chain_tests APPEND PROPERTY RESOURCE_LOCK login_store)
  lunvexa_uses_system_http(http_redirect_chain_tests)
endif()
