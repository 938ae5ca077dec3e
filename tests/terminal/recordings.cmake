# Real programs' output recorded with `script -q -E never -O FILE -c CMD` (header and footer
# lines cut), read by the screen table.
target_compile_definitions(tst_statusscreens PRIVATE
  VELMORA_RECORDINGS="${CMAKE_CURRENT_SOURCE_DIR}/recordings")
