# Windows resources for the binaries the release ships (cmake/windows-deps.cmake includes this):
# a version resource in each, and for the standalone program its icon and application manifest.
# Compiled by MinGW's windres (binutils-mingw-w64); the version is the project's one version.
enable_language(RC)

set(SKARNVEL_COMPANY "Grumvex Audio")
set(SKARNVEL_RESOURCE_SOURCES ${PROJECT_SOURCE_DIR}/packaging/windows)
set(SKARNVEL_RESOURCE_DIR ${CMAKE_BINARY_DIR}/resources)
set(SKARNVEL_ICON ${SKARNVEL_RESOURCE_DIR}/skarnvel-standalone.ico CACHE INTERNAL "")

# Debian's python3 first: its python3-pil (scripts/set-up) writes the icon.
find_program(SKARNVEL_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(SKARNVEL_SYSTEM_PYTHON python3 REQUIRED)

# The icon, made from the footswitch art of the Linux desktop entry at the sizes Windows picks from.
set(icon_art ${PROJECT_SOURCE_DIR}/packaging/linux/skarnvel-standalone.png)
add_custom_command(OUTPUT ${SKARNVEL_ICON}
  COMMAND ${SKARNVEL_SYSTEM_PYTHON} ${SKARNVEL_RESOURCE_SOURCES}/make_icon.py ${icon_art} ${SKARNVEL_ICON}
  DEPENDS ${icon_art} ${SKARNVEL_RESOURCE_SOURCES}/make_icon.py
  COMMENT "Making the standalone program's icon"
  VERBATIM)
add_custom_target(skarnvel_icon DEPENDS ${SKARNVEL_ICON})

# skarnvel_windows_resources(target DESCRIPTION text [APP]): the version resource for `target`,
# with `text` as its file description; APP adds the icon (resource "skarnvel", the one the window
# class and the shortcut take) and the manifest of the standalone program.
function(skarnvel_windows_resources target)
  cmake_parse_arguments(arg "APP" "DESCRIPTION" "" ${ARGN})
  get_target_property(type ${target} TYPE)
  set(RC_DESCRIPTION "${arg_DESCRIPTION}")
  set(RC_COMPANY "${SKARNVEL_COMPANY}")
  set(RC_INTERNAL_NAME "${target}")
  set(RC_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  set(RC_VERSION_DOTTED "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
  set(RC_EXTRA "")
  if(type STREQUAL "EXECUTABLE")
    set(RC_FILE_TYPE VFT_APP)
    set(RC_FILE_NAME "${target}.exe")
  else()
    set(RC_FILE_TYPE VFT_DLL)
    get_target_property(output_name ${target} OUTPUT_NAME)
    set(RC_FILE_NAME "${output_name}.dll")
  endif()
  set(rc ${SKARNVEL_RESOURCE_DIR}/${target}.rc)
  if(arg_APP)
    set(manifest ${SKARNVEL_RESOURCE_DIR}/${target}.manifest)
    configure_file(${SKARNVEL_RESOURCE_SOURCES}/skarnvel-standalone.manifest ${manifest} @ONLY)
    # 1 24: the process's manifest (CREATEPROCESS_MANIFEST_RESOURCE_ID, RT_MANIFEST).
    string(APPEND RC_EXTRA "skarnvel ICON \"${SKARNVEL_ICON}\"\n1 24 \"${manifest}\"\n")
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${SKARNVEL_ICON};${manifest}")
    add_dependencies(${target} skarnvel_icon)
  endif()
  configure_file(${SKARNVEL_RESOURCE_SOURCES}/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

# skarnvel_release_binary(target [OUTPUT file]): after `target` links, its symbols go to
# <its file>.debug beside it (for crash reports) and `file` (without OUTPUT, the target's own
# file) gets the stripped binary, which names the symbol file through a .gnu_debuglink section.
# What the build stages, tests, installs and zips is that one, signed when the build's
# environment gives a certificate: not here, at link time only, but by the `signatures` step of
# every build (cmake/windows-signing.cmake).
find_program(SKARNVEL_MINGW_OBJCOPY NAMES ${SKARNVEL_MINGW_PREFIX}-objcopy REQUIRED)
function(skarnvel_release_binary target)
  cmake_parse_arguments(arg "" "OUTPUT" "" ${ARGN})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${SKARNVEL_MINGW_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
    COMMAND ${SKARNVEL_MINGW_OBJCOPY} --strip-all --add-gnu-debuglink=$<TARGET_FILE:${target}>.debug
            $<TARGET_FILE:${target}> ${arg_OUTPUT}
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()
