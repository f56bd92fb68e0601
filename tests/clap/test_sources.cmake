# The CLAP host tests' sources, declared once: tests/clap builds them for Linux and
# tests/windows for the Windows build, so a test added to a list here runs on both systems
# (under Wine on Windows). Tests that only one system can run stay in that folder's own list.

# Through the loaded bundle only, exactly as a DAW sees it.
set(SKARNVEL_CLAP_BUNDLE_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/abi_layout_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_test.cpp)

# The binding's C++ side (editor gestures, the entry) driven in process through the same harness.
set(SKARNVEL_CLAP_INPROC_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/gesture_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/entry_test.cpp)
