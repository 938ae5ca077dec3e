# The terminal view tests run a small program that shows the bytes it receives.
add_executable(velmora_test_hexdump pty_hexdump.cpp)
foreach(_t tst_terminalview tst_terminalviewinput tst_terminalviewlinks)
  add_dependencies(${_t} velmora_test_hexdump)
  target_compile_definitions(${_t} PRIVATE VELMORA_HEXDUMP="$<TARGET_FILE:velmora_test_hexdump>")
endforeach()
# A view fed by a child writing random output while the GUI thread paints, resizes, selects
# and types at random (README.md: longer runs in the sanitizer builds). The suite runs it
# briefly on two seeds; it fails by crashing (heap corruption aborts in glibc), so the runs are
# bounded by time, not by how much gets done, and stay the same length on a loaded machine.
add_executable(terminal_stress terminal_stress.cpp)
target_link_libraries(terminal_stress PRIVATE velmora_emulator Qt6::Test)
velmora_warnings(terminal_stress)
foreach(_seed 2 3)
  add_test(NAME tst_terminal_stress_${_seed} COMMAND terminal_stress 20 ${_seed})
  set_tests_properties(tst_terminal_stress_${_seed} PROPERTIES TIMEOUT 300
                       ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8")
  velmora_sanitizer_test(tst_terminal_stress_${_seed})
endforeach()
# The paint test again with subpixel antialiasing forced by fontconfig: Qt then draws a
# widget's glyphs unlike an image's, and the tiles must still match the widget.
add_test(NAME tst_terminalviewpaint_subpixel COMMAND tst_terminalviewpaint)
set_tests_properties(tst_terminalviewpaint_subpixel PROPERTIES TIMEOUT 300 ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;VELMORA_TERMINAL_FONT=${VELMORA_TEST_FONT};FONTCONFIG_FILE=${CMAKE_CURRENT_SOURCE_DIR}/subpixel-fonts.conf;VELMORA_TEST_SUBPIXEL=1")
velmora_sanitizer_test(tst_terminalviewpaint_subpixel)
