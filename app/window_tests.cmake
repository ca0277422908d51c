# The window tests: in this process under the display, and as a user drives
# the program (window_child) from outside.
if(NOT BUILD_TESTING)
  return()
endif()

lunvexa_test(window_tests
  SOURCES window_test.cpp
  LIBS lunvexa_window lunvexa_window_probe
  LABELS display)
# The window classes of the program's own Win32 windows.
lunvexa_platform_sources(window_tests WINDOWS window_class_test.cpp POSIX)

# With the real window: the timed web access dispatches no window events, and a
# refused access method raises the owned box.
lunvexa_test(http_window_tests
  SOURCES web_access_window_test.cpp
  LIBS lunvexa_http lunvexa_window lunvexa_window_probe lunvexa_testing lunvexa_fresh_cookie_store
  LABELS display)
lunvexa_uses_system_http(http_window_tests)

# The Update command and its progress on the real window.
lunvexa_test(update_window_tests SOURCES update_window_test.cpp
  LIBS lunvexa_update_command lunvexa_testing LABELS display)
lunvexa_uses_system_http(update_window_tests)

add_executable(window_child window_child.cpp)
target_link_libraries(window_child PRIVATE lunvexa_window)
if(WIN32)
  set(RUN_UNDER --wine)
endif()
lunvexa_add_display_test(NAME window_process_test
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/window_process_test.py
    --child $<TARGET_FILE:window_child> --program $<TARGET_FILE:lunvexa>
    --artifacts ${CMAKE_BINARY_DIR}/artifacts --name $<IF:$<BOOL:${WIN32}>,windows,linux>
    ${RUN_UNDER})
set_tests_properties(window_process_test PROPERTIES LABELS display TIMEOUT 300 COST 20)
lunvexa_uses_system_http(window_process_test)
