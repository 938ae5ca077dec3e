# A short bounded fuzzing run of the terminal core (libFuzzer needs clang; the default build
# may use gcc, so the run configures a clang build of its own).
find_program(VELMORA_CLANG_FOR_FUZZ clang++)
if(VELMORA_CLANG_FOR_FUZZ)
  add_test(NAME tst_terminalscreen_fuzz
           COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DBUILD_DIR=${CMAKE_BINARY_DIR}/fuzz-short
                   -DRUNS=10000 -P ${CMAKE_SOURCE_DIR}/fuzz/short_run.cmake)
  set_tests_properties(tst_terminalscreen_fuzz PROPERTIES TIMEOUT 900 LABELS fuzz)
endif()
