# The terminal view tests run a small program that shows the bytes it receives.
add_executable(velmora_test_hexdump pty_hexdump.cpp)
foreach(_t tst_terminalview tst_terminalviewinput tst_terminalviewlinks)
  add_dependencies(${_t} velmora_test_hexdump)
  target_compile_definitions(${_t} PRIVATE VELMORA_HEXDUMP="$<TARGET_FILE:velmora_test_hexdump>")
endforeach()
# A view fed by a child writing random output while the GUI thread paints, resizes, selects
# and types at random. The suite runs it for 20 s with a fixed seed; longer runs in a
# sanitizer build are made by hand (README.md).
add_executable(terminal_stress terminal_stress.cpp)
target_link_libraries(terminal_stress PRIVATE velmora_emulator Qt6::Test)
velmora_warnings(terminal_stress)
add_test(NAME terminal_stress COMMAND terminal_stress 20 1)
set_tests_properties(terminal_stress PROPERTIES TIMEOUT 180
                     ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;VELMORA_TERMINAL_FONT=${VELMORA_TEST_FONT}")
if(VELMORA_SANITIZE STREQUAL "thread")
  set_property(TEST terminal_stress APPEND PROPERTY ENVIRONMENT "TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/scripts/tsan.supp")
endif()
