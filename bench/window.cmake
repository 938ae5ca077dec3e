# Nine sessions in the tile grid at once: throughput beside nine bare pty readers, the longest
# stall of the event loop meanwhile, the idle cost and the memory.
add_executable(window_nine_sessions ${CMAKE_CURRENT_SOURCE_DIR}/window_nine_sessions.cpp)
target_link_libraries(window_nine_sessions PRIVATE velmora_app)
velmora_warnings(window_nine_sessions)
add_dependencies(window_nine_sessions pty_reader)
target_compile_definitions(window_nine_sessions PRIVATE PTY_READER="$<TARGET_FILE:pty_reader>")

# A stored list far beyond the window's limit: load, first window, memory, and how the window
# keeps up while idle, scrolling and selecting.
add_executable(window_huge_list ${CMAKE_CURRENT_SOURCE_DIR}/window_huge_list.cpp)
target_link_libraries(window_huge_list PRIVATE velmora_app)
velmora_warnings(window_huge_list)
