# Installs the build into PREFIX, compares the installed tree with the expected one file by file,
# then runs CHECK (installed_test.cpp) against the installed plug-in. The preset file names come
# from the folders the build staged (STAGE_DIR), so the comparison follows the preset table.
foreach(var BUILD_DIR STAGE_DIR PREFIX CHECK)
  if(NOT ${var})
    message(FATAL_ERROR "install_test: ${var} is not set")
  endif()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/expect_tree.cmake)

file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result})")
endif()

set(expected
  bin/skarnvel-standalone
  share/applications/skarnvel-standalone.desktop
  share/pixmaps/skarnvel-standalone.png
  lib/clap/Skarnvel.clap
  lib/vst3/Skarnvel.vst3/Contents/x86_64-linux/Skarnvel.so
  lib/vst3/Skarnvel.vst3/Contents/Resources/moduleinfo.json)
file(GLOB presets RELATIVE ${STAGE_DIR}/Skarnvel.presets ${STAGE_DIR}/Skarnvel.presets/*)
list(LENGTH presets count)
if(NOT count EQUAL 16)
  message(FATAL_ERROR "the build staged ${count} factory presets, not 16")
endif()
foreach(name ${presets})
  list(APPEND expected lib/clap/Skarnvel.presets/${name} lib/vst3/Skarnvel.vst3/Contents/Resources/Presets/${name})
endforeach()
if(IS_DIRECTORY ${STAGE_DIR}/vstpresets)
  file(GLOB_RECURSE vst3_presets RELATIVE ${STAGE_DIR}/vstpresets ${STAGE_DIR}/vstpresets/*)
  foreach(name ${vst3_presets})
    list(APPEND expected "share/vst3/presets/Grumvex Audio/Skarnvel/${name}")
  endforeach()
endif()

expect_tree(${PREFIX} "${expected}" "installed tree")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env SKARNVEL_INSTALLED_CLAP=${PREFIX}/lib/clap/Skarnvel.clap
          SKARNVEL_INSTALLED_VST3=${PREFIX}/lib/vst3/Skarnvel.vst3 ${CHECK} --gtest_brief=1
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the installed plug-in failed its checks")
endif()

# The installed standalone program starts and loads the plug-in installed beside it: with no
# audio device there (a JACK server name nobody runs) it gets as far as looking for one, which
# comes after loading the plug-in, and says so in one line.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env JACK_DEFAULT_SERVER=skarnvel-install-test-none XDG_CONFIG_HOME=${PREFIX}/config
          ${PREFIX}/bin/skarnvel-standalone --no-gui --api jack
  RESULT_VARIABLE result ERROR_VARIABLE said OUTPUT_QUIET)
if(NOT result EQUAL 1 OR NOT said STREQUAL "skarnvel-standalone: no audio devices found in Jack\n")
  message(FATAL_ERROR "the installed standalone program did not start as expected (${result}): ${said}")
endif()
file(REMOVE_RECURSE ${PREFIX})
