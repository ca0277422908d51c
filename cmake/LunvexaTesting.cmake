# GoogleTest is built from the distribution's sources so that the same test
# sources build natively and for Windows.
include(CTest)
if(BUILD_TESTING)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # The framework's speed does not matter, its build time does: optimised as
  # the optimised builds are, it is the longest compile of a cold build.
  if(CMAKE_BUILD_TYPE MATCHES "^Rel")
    target_compile_options(gtest PRIVATE -O1)
    target_compile_options(gtest_main PRIVATE -O1)
  endif()
endif()

# The tests run two at a time, the longest (COST) first. What two tests must
# not share is named by a resource lock:
#  - display: a test that shows windows or uses the clipboard. On Linux each
#    such test gets a virtual screen of its own instead (on_own_display.py),
#    so none waits for another; under Wine every program shares Wine's one
#    display and clipboard, so they take turns.
#  - system_http_store (Windows): the system's HTTP client keeps cookies for
#    the loopback host in one store of the Wine prefix, which would change
#    the request bytes another test checks.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(LUNVEXA_ON_OWN_DISPLAY ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/testing/on_own_display.py)

# Where the build writes the main window's control rectangles (app/), which
# the scripts that drive the window read (tools/xdriver.py).
set(LUNVEXA_CONTROL_LAYOUT_FILE ${CMAKE_BINARY_DIR}/control_layout.txt)

# lunvexa_add_display_test(NAME name COMMAND command...): add_test for a test
# that needs the display.
function(lunvexa_add_display_test)
  cmake_parse_arguments(D "" "NAME" "COMMAND" ${ARGN})
  if(WIN32)
    add_test(NAME ${D_NAME} COMMAND ${D_COMMAND})
    set_property(TEST ${D_NAME} APPEND PROPERTY RESOURCE_LOCK display)
  else()
    list(POP_FRONT D_COMMAND program)
    if(TARGET ${program})
      set(program $<TARGET_FILE:${program}>)
    endif()
    add_test(NAME ${D_NAME} COMMAND ${LUNVEXA_ON_OWN_DISPLAY} ${program} ${D_COMMAND})
  endif()
  set_property(TEST ${D_NAME} APPEND PROPERTY
    ENVIRONMENT LUNVEXA_CONTROL_LAYOUT=${LUNVEXA_CONTROL_LAYOUT_FILE})
endfunction()

# lunvexa_uses_system_http(tests...): the tests reach a server through the
# system's HTTP client (web access, resolution, the window program).
function(lunvexa_uses_system_http)
  foreach(test IN LISTS ARGN)
    if(WIN32 AND TEST ${test})
      set_property(TEST ${test} APPEND PROPERTY RESOURCE_LOCK system_http_store)
    endif()
  endforeach()
endfunction()

# lunvexa_test(NAME sources... LIBS libs... [LABELS labels...])
# One CTest entry per test program; cross builds run it under the emulator.
# The label display gives the test a display (see above).
function(lunvexa_test name)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  if("display" IN_LIST T_LABELS)
    lunvexa_add_display_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  else()
    add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  endif()
  set_tests_properties(${name} PROPERTIES
    LABELS "${T_LABELS}"
    ENVIRONMENT "LUNVEXA_SOURCE_DIR=${PROJECT_SOURCE_DIR};LUNVEXA_BINARY_DIR=${CMAKE_BINARY_DIR}"
    TIMEOUT 600)
endfunction()
