# Links and the watched selection in the terminal view (see README.md, "Selection and links").
if(TARGET benchmark::benchmark)
  add_executable(bench_view_links ${CMAKE_CURRENT_SOURCE_DIR}/view_links.cpp)
  target_link_libraries(bench_view_links PRIVATE velmora_emulator benchmark::benchmark)
  velmora_warnings(bench_view_links)
endif()
