# The terminal view tests run a small program that shows the bytes it receives.
add_executable(velmora_test_hexdump pty_hexdump.cpp)
foreach(_t tst_terminalview tst_terminalviewinput tst_terminalviewlinks)
  add_dependencies(${_t} velmora_test_hexdump)
  target_compile_definitions(${_t} PRIVATE VELMORA_HEXDUMP="$<TARGET_FILE:velmora_test_hexdump>")
endforeach()
