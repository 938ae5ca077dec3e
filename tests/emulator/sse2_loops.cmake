# The SSE2 loops of the scroll-back and the line batch, which a machine with AVX2 would not take.
foreach(_t tst_terminalscrollback tst_terminalscreen_fastpaths)
  add_test(NAME ${_t}_sse2 COMMAND ${_t})
  set_tests_properties(${_t}_sse2 PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;VELMORA_NO_AVX2=1"
                       TIMEOUT 300)
  velmora_sanitizer_test(${_t}_sse2)
endforeach()
