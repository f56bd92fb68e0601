# Dependencies come from Debian packages only (scripts/set-up installs them).
if(WIN32)
  include(windows-deps)  # the MinGW-w64 cross build compiles them from their sources
  return()
endif()
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# Dear ImGui 1.86: the core as a static library from libimgui-dev.
find_library(IMGUI_LIBRARY NAMES libimgui.a imgui REQUIRED)
find_path(IMGUI_INCLUDE_DIR imgui.h PATH_SUFFIXES imgui REQUIRED)
add_library(skarnvel_imgui INTERFACE)
target_link_libraries(skarnvel_imgui INTERFACE ${IMGUI_LIBRARY})
# Debian's libimgui.a leaves stb_truetype and stb_rect_pack (font baking) to libstb-dev; the
# static archive keeps the plug-in free of a runtime dependency on it.
find_library(STB_LIBRARY NAMES libstb.a stb REQUIRED)
target_link_libraries(skarnvel_imgui INTERFACE ${STB_LIBRARY})
target_include_directories(skarnvel_imgui SYSTEM INTERFACE ${IMGUI_INCLUDE_DIR})
set(IMGUI_BACKENDS_DIR /usr/share/doc/libimgui-dev/examples/backends CACHE PATH "Dear ImGui backend sources")

# The official VST3 interfaces, from the JUCE module source package (only the SDK folder is used).
set(VST3_SDK_DIR /usr/share/juce/modules/juce_audio_processors/format_types/VST3_SDK CACHE PATH "VST3 SDK")

# pugl, the window-embedding library, from DPF's source package.
set(PUGL_DIR /usr/share/dpf/dgl/src/pugl-upstream CACHE PATH "pugl sources")

if(SKARNVEL_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(SKARNVEL_BENCH)
  find_package(benchmark REQUIRED)
endif()
