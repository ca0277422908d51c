# The handlers the program is wired with (see handlers.cpp): their sources
# and libraries join the program here.
target_sources(lunvexa_wiring PRIVATE handlers.cpp)
target_link_libraries(lunvexa_wiring PUBLIC lunvexa_window)
# The Update command: the self-update reporting to the window's controls.
add_library(lunvexa_update_command STATIC update_command.cpp)
target_link_libraries(lunvexa_update_command PUBLIC lunvexa_update lunvexa_window)
target_link_libraries(lunvexa_wiring PUBLIC lunvexa_update_command)
include(commands.cmake)
