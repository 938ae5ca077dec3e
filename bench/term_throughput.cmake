# The parsing limit printed beside term_throughput.sh's figures.
add_executable(term_throughput_parse ${CMAKE_CURRENT_SOURCE_DIR}/term_throughput_parse.cpp)
target_link_libraries(term_throughput_parse PRIVATE velmora_emulator_core)
set_target_properties(term_throughput_parse PROPERTIES AUTOMOC OFF)
velmora_warnings(term_throughput_parse)
