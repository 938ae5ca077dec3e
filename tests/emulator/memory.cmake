# The memory cases again under valgrind, the one tool here that sees libvterm's own reads and
# writes (libvterm is not built with the sanitizers). Not in a sanitizer build, which valgrind
# cannot run.
find_program(VELMORA_VALGRIND valgrind)
if(VELMORA_VALGRIND AND VELMORA_SANITIZE STREQUAL "")
  add_test(NAME tst_terminalscreen_memory_valgrind
           COMMAND ${VELMORA_VALGRIND} -q --error-exitcode=1 --leak-check=no $<TARGET_FILE:tst_terminalscreen_memory>)
  set_tests_properties(tst_terminalscreen_memory_valgrind PROPERTIES TIMEOUT 600
                       ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8")
endif()
