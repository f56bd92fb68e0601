# The VST3 host tests' sources, declared once: tests/vst3 builds them for Linux and
# tests/windows for the Windows build, so a test added here runs on both systems (under Wine on
# Windows). edit_test.cpp drives the binding's own object in process (the editor's edit calls
# are C++, not ABI).
set(SKARNVEL_VST3_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/factory_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/processor_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controller_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/edit_test.cpp)
