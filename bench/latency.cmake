# Key to echo painted, through a real X server: the app's tile grid (idle, and with other
# sessions flooding) and velmora-term (bench/key_latency.sh runs them).
find_package(X11)
if(X11_FOUND)
  add_executable(key_latency ${CMAKE_CURRENT_SOURCE_DIR}/key_latency.cpp)
  target_link_libraries(key_latency PRIVATE velmora_app X11::X11 ${CMAKE_DL_LIBS})
  velmora_warnings(key_latency)
endif()
# What the GUI thread waits for while a flooding pane is typed into, pasted into, wheeled,
# selected in and resized, on a busy machine (offscreen or under an X server).
add_executable(key_latency_waits ${CMAKE_CURRENT_SOURCE_DIR}/key_latency_waits.cpp)
target_link_libraries(key_latency_waits PRIVATE velmora_app ${CMAKE_DL_LIBS})
# Exported symbols: the places where the GUI thread took a lock are named from its stack.
set_target_properties(key_latency_waits PROPERTIES ENABLE_EXPORTS ON)
velmora_warnings(key_latency_waits)
