# The terminal view tests run a small program that shows the bytes it receives.
add_executable(velmora_test_hexdump pty_hexdump.cpp)
foreach(_t tst_terminalview tst_terminalviewinput tst_terminalviewlinks)
  add_dependencies(${_t} velmora_test_hexdump)
  target_compile_definitions(${_t} PRIVATE VELMORA_HEXDUMP="$<TARGET_FILE:velmora_test_hexdump>")
endforeach()
# A view fed by a child writing random output while the GUI thread paints, resizes, selects
# and types at random, run by hand in a sanitizer build (README.md). Not in the suite yet: a
# plain build still aborts on a corrupted heap within a minute or two (freeing libvterm's
# arrays in vterm_set_size), seen only with the reader thread feeding the screen; valgrind
# finds nothing single-threaded any more.
add_executable(terminal_stress terminal_stress.cpp)
target_link_libraries(terminal_stress PRIVATE velmora_emulator Qt6::Test)
velmora_warnings(terminal_stress)
# The paint test again with subpixel antialiasing forced by fontconfig: Qt then draws a
# widget's glyphs unlike an image's, and the tiles must still match the widget.
add_test(NAME tst_terminalviewpaint_subpixel COMMAND tst_terminalviewpaint)
set_tests_properties(tst_terminalviewpaint_subpixel PROPERTIES TIMEOUT 300 ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;VELMORA_TERMINAL_FONT=${VELMORA_TEST_FONT};FONTCONFIG_FILE=${CMAKE_CURRENT_SOURCE_DIR}/subpixel-fonts.conf;VELMORA_TEST_SUBPIXEL=1")
velmora_sanitizer_test(tst_terminalviewpaint_subpixel)
