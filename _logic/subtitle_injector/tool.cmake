# The command-line half of the title injector: placement across clips, the
# input adapters and the driver join the library (the timeline injector
# calls inject_into_tree in-process), and main.cpp becomes the executable.
target_sources(subtitle_injector_lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/placement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/adapters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/driver.cpp)

add_executable(subtitle_injector ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(subtitle_injector PRIVATE subtitle_injector_lib)
