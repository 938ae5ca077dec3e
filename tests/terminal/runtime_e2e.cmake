# The host program of the end-to-end runtime tests, and those tests: each starts its own X
# server (and, for input methods, a D-Bus session with fcitx5).
add_executable(velmora-runtime-host ${CMAKE_CURRENT_SOURCE_DIR}/runtime-host/main.cpp)
target_link_libraries(velmora-runtime-host PRIVATE velmora_terminal velmora_app)
velmora_warnings(velmora-runtime-host)

foreach(_name quit ime)
  velmora_add_test(tst_e2e_runtime_${_name} SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e_runtime_${_name}.cpp
                   ${CMAKE_CURRENT_SOURCE_DIR}/RuntimeTestSupport.h
                   LIBS velmora_e2e_support velmora_terminal LABELS e2e TIMEOUT 900)
  target_include_directories(tst_e2e_runtime_${_name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  add_dependencies(tst_e2e_runtime_${_name} velmora-runtime-host velmora)
endforeach()
