# The status tick's test drives a whole session (the runtime on top of the emulator).
target_link_libraries(tst_statustickwaits PRIVATE velmora_terminal)
target_include_directories(tst_statustickwaits PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../terminal)
