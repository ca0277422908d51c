# Tests of the download engine. The fault server runs inside each test
# program, so the same programs run natively and under Wine.
if(NOT BUILD_TESTING)
  return()
endif()

if(WIN32)
  set(listener_source tests/listener_win32.cpp)
else()
  set(listener_source tests/listener_posix.cpp)
endif()
add_library(lunvexa_download_testing STATIC
  tests/fault_server.cpp tests/harness.cpp ${listener_source})
target_link_libraries(lunvexa_download_testing PUBLIC lunvexa_download GTest::gtest)

lunvexa_test(download_units_tests
  SOURCES tests/units_test.cpp progress_line.cpp
  LIBS lunvexa_download)

lunvexa_test(download_engine_tests
  SOURCES tests/engine_test.cpp
  LIBS lunvexa_download_testing)
