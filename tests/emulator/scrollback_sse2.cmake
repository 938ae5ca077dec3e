# The scroll-back's rows through its SSE2 loop too, which a machine with AVX2 would not take.
add_test(NAME tst_terminalscrollback_sse2 COMMAND tst_terminalscrollback)
set_tests_properties(tst_terminalscrollback_sse2 PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VELMORA_SCROLLBACK_NO_AVX2=1"
                     TIMEOUT 300)
velmora_sanitizer_test(tst_terminalscrollback_sse2)
