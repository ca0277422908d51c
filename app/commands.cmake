# The Resolve and Copy commands and the start-up initialisation, their tests,
# and the end-to-end runs of the program against the local stand-in. Python
# is named by its path: a target would be run under the emulator.
add_library(lunvexa_commands STATIC resolve_commands.cpp startup.cpp login_command.cpp)
lunvexa_platform_sources(lunvexa_commands windows_version)
target_link_libraries(lunvexa_commands PUBLIC
  lunvexa_window lunvexa_resolve lunvexa_extract lunvexa_http lunvexa_command_line)
target_link_libraries(lunvexa_wiring PUBLIC lunvexa_commands)

if(NOT BUILD_TESTING)
  return()
endif()

lunvexa_test(commands_tests SOURCES commands_test.cpp LIBS lunvexa_commands)

lunvexa_test(commands_window_tests
  SOURCES commands_window_test.cpp
  LIBS lunvexa_commands lunvexa_window_probe lunvexa_testing
  LABELS display)
set_property(TEST commands_window_tests APPEND PROPERTY RESOURCE_LOCK standin)
set_tests_properties(commands_window_tests PROPERTIES
  FIXTURES_REQUIRED standin
  ENVIRONMENT_MODIFICATION
    "LUNVEXA_STANDIN_STATE=set:${CMAKE_BINARY_DIR}/standin/state;XDG_STATE_HOME=set:${CMAKE_BINARY_DIR}/standin")

if(WIN32)
  set(e2e_under --wine --trust-ca $<TARGET_FILE:trust_test_ca>)
endif()
lunvexa_add_display_test(NAME resolve_e2e
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/resolve_e2e.py
    ${e2e_under} --artifacts ${CMAKE_BINARY_DIR}/artifacts $<TARGET_FILE:lunvexa>)
set_tests_properties(resolve_e2e PROPERTIES LABELS display TIMEOUT 420 SKIP_RETURN_CODE 77 COST 50)
# Today's service in the window: its page forms, fresh signs and error texts.
lunvexa_add_display_test(NAME resolve_e2e_today
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/resolve_e2e.py
    ${e2e_under} --artifacts ${CMAKE_BINARY_DIR}/artifacts $<TARGET_FILE:lunvexa> today)
set_tests_properties(resolve_e2e_today PROPERTIES LABELS display TIMEOUT 300 SKIP_RETURN_CODE 77 COST 50)
# Signing in from the window, against the stand-in's share for signed-in
# accounts behind a TLS front. Under Wine the login store lies in the prefix,
# which the terminal programs' login test uses too.
lunvexa_add_display_test(NAME resolve_e2e_sign_in
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/resolve_e2e.py
    ${e2e_under} --artifacts ${CMAKE_BINARY_DIR}/artifacts $<TARGET_FILE:lunvexa> sign-in)
set_tests_properties(resolve_e2e_sign_in PROPERTIES LABELS display TIMEOUT 300 SKIP_RETURN_CODE 77 COST 30)
set_property(TEST resolve_e2e_sign_in APPEND PROPERTY RESOURCE_LOCK login_store)
if(NOT WIN32)
  # The same in a session whose bus offers a Secret Service: a real keyring.
  lunvexa_add_display_test(NAME resolve_e2e_sign_in_keyring
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/resolve_e2e.py
      --artifacts ${CMAKE_BINARY_DIR}/artifacts $<TARGET_FILE:lunvexa> sign-in-keyring)
  set_tests_properties(resolve_e2e_sign_in_keyring PROPERTIES
    LABELS display TIMEOUT 300 SKIP_RETURN_CODE 77 COST 30)
  lunvexa_uses_system_http(resolve_e2e_sign_in_keyring)
endif()
lunvexa_uses_system_http(commands_window_tests resolve_e2e resolve_e2e_today resolve_e2e_sign_in)
