# Session runtime: the cost of one status tick, and the memory an idle session takes.
if(TARGET benchmark::benchmark)
  add_executable(bench_runtime_status_tick ${CMAKE_CURRENT_LIST_DIR}/runtime_status_tick.cpp)
  target_link_libraries(bench_runtime_status_tick PRIVATE velmora_terminal benchmark::benchmark)
  velmora_warnings(bench_runtime_status_tick)
endif()
add_executable(bench_runtime_session_memory ${CMAKE_CURRENT_LIST_DIR}/runtime_session_memory.cpp)
target_link_libraries(bench_runtime_session_memory PRIVATE velmora_terminal)
velmora_warnings(bench_runtime_session_memory)
