# Terminal view benchmarks: the bare pty reader (the physical limit the end-to-end throughput
# script compares against) and the event-loop responsiveness under a flood.
add_executable(pty_reader ${CMAKE_CURRENT_SOURCE_DIR}/pty_reader.cpp)
velmora_warnings(pty_reader)
add_executable(view_responsiveness ${CMAKE_CURRENT_SOURCE_DIR}/view_responsiveness.cpp)
target_link_libraries(view_responsiveness PRIVATE velmora_emulator)
velmora_warnings(view_responsiveness)
# A resize storm over 10,000 lines of scroll-back (README, "Reflow").
add_executable(view_resize_storm ${CMAKE_CURRENT_SOURCE_DIR}/view_resize_storm.cpp)
target_link_libraries(view_resize_storm PRIVATE velmora_app)
velmora_warnings(view_resize_storm)
