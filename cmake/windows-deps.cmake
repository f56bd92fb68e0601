# Dependencies of the Windows cross build (cmake/mingw-w64.cmake). The same Debian packages as on
# Linux, compiled for Windows from their sources:
#  - Dear ImGui 1.86 from Debian's source package of the version libimgui-dev carries, fetched by
#    scripts/fetch-imgui-source, built with the same options as Debian's libimgui.a (stb_truetype
#    and stb_rect_pack from libstb-dev's headers, as on Linux, so fonts rasterise identically);
#  - stb_image, stb_truetype and stb_rect_pack from libstb-dev's headers;
#  - GoogleTest from /usr/src/googletest (Debian's googletest package);
#  - the VST3 interfaces and pugl from the same folders as on Linux.
find_package(Threads REQUIRED)

set(SKARNVEL_IMGUI_SOURCE_DIR "" CACHE PATH "Dear ImGui sources (default: fetched by scripts/fetch-imgui-source)")
if(NOT SKARNVEL_IMGUI_SOURCE_DIR)
  execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/fetch-imgui-source
    OUTPUT_VARIABLE fetched OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT EXISTS "${fetched}/imgui.cpp")
    message(FATAL_ERROR "Dear ImGui sources missing: scripts/fetch-imgui-source failed")
  endif()
  set(SKARNVEL_IMGUI_SOURCE_DIR "${fetched}" CACHE PATH "" FORCE)
endif()
set(IMGUI_INCLUDE_DIR ${SKARNVEL_IMGUI_SOURCE_DIR})
set(IMGUI_BACKENDS_DIR ${SKARNVEL_IMGUI_SOURCE_DIR}/backends CACHE PATH "Dear ImGui backend sources")

# libstb-dev's headers, seen as <stb/...> without putting the build machine's /usr/include on the
# cross compiler's path.
set(SKARNVEL_STB_INCLUDE ${CMAKE_BINARY_DIR}/_deps/stb-include)
file(MAKE_DIRECTORY ${SKARNVEL_STB_INCLUDE})
file(CREATE_LINK /usr/include/stb ${SKARNVEL_STB_INCLUDE}/stb SYMBOLIC)
set(stb_impl ${CMAKE_BINARY_DIR}/_deps/stb_impl.c)
file(CONFIGURE OUTPUT ${stb_impl} CONTENT [[
#define STB_IMAGE_IMPLEMENTATION
#define STB_TRUETYPE_IMPLEMENTATION
#define STB_RECT_PACK_IMPLEMENTATION
#include <stb/stb_rect_pack.h>
#include <stb/stb_truetype.h>
#include <stb/stb_image.h>
]])

add_library(skarnvel_imgui_static STATIC
  ${SKARNVEL_IMGUI_SOURCE_DIR}/imgui.cpp
  ${SKARNVEL_IMGUI_SOURCE_DIR}/imgui_draw.cpp
  ${SKARNVEL_IMGUI_SOURCE_DIR}/imgui_tables.cpp
  ${SKARNVEL_IMGUI_SOURCE_DIR}/imgui_widgets.cpp
  ${SKARNVEL_IMGUI_SOURCE_DIR}/imgui_demo.cpp
  ${stb_impl})
target_compile_definitions(skarnvel_imgui_static PRIVATE
  IMGUI_DISABLE_STB_RECT_PACK_IMPLEMENTATION
  IMGUI_STB_RECT_PACK_FILENAME=<stb/stb_rect_pack.h>
  IMGUI_DISABLE_STB_TRUETYPE_IMPLEMENTATION
  IMGUI_STB_TRUETYPE_FILENAME=<stb/stb_truetype.h>)
target_include_directories(skarnvel_imgui_static SYSTEM PUBLIC ${SKARNVEL_IMGUI_SOURCE_DIR} ${SKARNVEL_STB_INCLUDE})
set_target_properties(skarnvel_imgui_static PROPERTIES C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden)

add_library(skarnvel_imgui INTERFACE)
target_link_libraries(skarnvel_imgui INTERFACE skarnvel_imgui_static)

set(VST3_SDK_DIR /usr/share/juce/modules/juce_audio_processors/format_types/VST3_SDK CACHE PATH "VST3 SDK")
set(PUGL_DIR /usr/share/dpf/dgl/src/pugl-upstream CACHE PATH "pugl sources")

if(SKARNVEL_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest/googletest ${CMAKE_BINARY_DIR}/_deps/googletest EXCLUDE_FROM_ALL SYSTEM)
  include(GoogleTest)
endif()
# Version resources, the standalone program's icon and manifest.
include(windows-resources)
