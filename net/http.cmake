# The Internet client (WinINet or libcurl) and the request operations.
if(WIN32)
  set(internet_client_adapter internet_client_wininet.cpp)
  set(web_access_error_adapter web_access_error_win32.cpp)
else()
  set(internet_client_adapter internet_client_curl.cpp cookie_store_curl.cpp)
  set(web_access_error_adapter web_access_error_posix.cpp)
endif()

add_library(lunvexa_http STATIC
  request_text.cpp wire_headers.cpp
  body_reading.cpp web_access_conversion.cpp web_access_worker.cpp web_access_timed.cpp web_access_sync.cpp
  web_access_status.cpp web_access_log.cpp ${web_access_error_adapter} plain_page_fetch.cpp
  ${internet_client_adapter})
target_include_directories(lunvexa_http PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(lunvexa_http PUBLIC
  lunvexa_text lunvexa_services lunvexa_url_encoding lunvexa_extract lunvexa_owned_box)
if(WIN32)
  target_link_libraries(lunvexa_http PUBLIC wininet)
else()
  find_package(CURL REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(PSL REQUIRED IMPORTED_TARGET libpsl)
  target_link_libraries(lunvexa_http PRIVATE CURL::libcurl)
  target_link_libraries(lunvexa_http PUBLIC PkgConfig::PSL)
endif()

lunvexa_test(http_request_text_tests
  SOURCES request_text_test.cpp wire_headers_test.cpp
  LIBS lunvexa_http)

# The exchange tests talk to a recording server in the same process.
set(test_socket_libs $<$<BOOL:${WIN32}>:ws2_32>)
lunvexa_test(http_exchange_tests
  SOURCES web_access_test.cpp plain_page_fetch_test.cpp internet_client_test.cpp recording_server.cpp
    recording_server_test.cpp body_limits_test.cpp web_access_log_test.cpp http_test_environment.cpp
  LIBS lunvexa_http ${test_socket_libs})

if(NOT WIN32)
  lunvexa_test(http_cookie_store_tests
    SOURCES cookie_store_curl_test.cpp recording_server.cpp http_test_environment.cpp
    LIBS lunvexa_http CURL::libcurl)
endif()

# With the real window: the timed wait keeps its events flowing, and a refused
# access method raises the owned box.
if(WIN32)
  set(http_window_probe ${PROJECT_SOURCE_DIR}/app/window_probe_win32.cpp)
else()
  set(http_window_probe ${PROJECT_SOURCE_DIR}/app/window_probe_fltk.cpp)
endif()
lunvexa_test(http_window_tests
  SOURCES web_access_window_test.cpp recording_server.cpp http_test_environment.cpp ${http_window_probe}
  LIBS lunvexa_http lunvexa_window ${test_socket_libs}
  LABELS display)
