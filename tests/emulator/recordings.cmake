# Real programs' output (recordings/README.md) that some of the screen's tests replay.
foreach(_t tst_terminalscreen_memory tst_terminalscreen_escapes tst_terminalscreen_reflow)
  target_compile_definitions(${_t} PRIVATE VELMORA_EMULATOR_RECORDINGS="${CMAKE_CURRENT_SOURCE_DIR}/recordings")
endforeach()
