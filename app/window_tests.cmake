# The window tests: in this process under the display, and as a user drives
# the program (window_child) from outside.
if(NOT BUILD_TESTING)
  return()
endif()

if(WIN32)
  set(WINDOW_PROBE window_probe_win32.cpp)
else()
  set(WINDOW_PROBE window_probe_fltk.cpp)
endif()
lunvexa_test(window_tests
  SOURCES window_test.cpp ${WINDOW_PROBE}
  LIBS lunvexa_window
  LABELS display)
