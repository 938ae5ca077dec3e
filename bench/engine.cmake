# The terminal core against libvterm's state and screen layers (see README.md, "Engine").
if(TARGET benchmark::benchmark)
  add_executable(bench_engine ${CMAKE_CURRENT_SOURCE_DIR}/engine_throughput.cpp)
  target_link_libraries(bench_engine PRIVATE velmora_emulator_core benchmark::benchmark PkgConfig::VTERM)
  set_target_properties(bench_engine PROPERTIES AUTOMOC OFF)
  velmora_warnings(bench_engine)
endif()

# One reflow of a full screen, alone and over 10,000 lines of scroll-back (README, "Reflow").
if(TARGET benchmark::benchmark)
  add_executable(bench_engine_reflow ${CMAKE_CURRENT_SOURCE_DIR}/engine_reflow.cpp)
  target_link_libraries(bench_engine_reflow PRIVATE velmora_emulator_core benchmark::benchmark)
  set_target_properties(bench_engine_reflow PROPERTIES AUTOMOC OFF)
  velmora_warnings(bench_engine_reflow)
endif()
