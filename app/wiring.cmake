# The handlers the program is wired with (see handlers.cpp): their sources
# and libraries join the program here.
target_sources(lunvexa_wiring PRIVATE handlers.cpp)
target_link_libraries(lunvexa_wiring PUBLIC lunvexa_window)
target_link_libraries(lunvexa_wiring PUBLIC lunvexa_update)
include(commands.cmake)
