# The terminal view tests run a small program that shows the bytes it receives.
add_executable(velmora_test_hexdump pty_hexdump.cpp)
if(TARGET tst_terminalview)
  add_dependencies(tst_terminalview velmora_test_hexdump)
  target_compile_definitions(tst_terminalview PRIVATE
    VELMORA_HEXDUMP="$<TARGET_FILE:velmora_test_hexdump>")
endif()
if(TARGET tst_terminalviewinput)
  add_dependencies(tst_terminalviewinput velmora_test_hexdump)
  target_compile_definitions(tst_terminalviewinput PRIVATE
    VELMORA_HEXDUMP="$<TARGET_FILE:velmora_test_hexdump>")
endif()
