# Builds the Windows installer and the portable zip from the staged bundles (run by the build
# through `cmake -P`, after the bundles and their preset folders are written).
#
#   STAGE_DIR  folder holding Skarnvel.clap, Skarnvel.presets, Skarnvel.vst3 and, when staged,
#              vstpresets (the VST3 factory preset files)
#   VERSION, VENDOR, NAME   product version, vendor and name
#   NSI        the installer script; MAKENSIS the compiler
#   OUT_DIR    where <NAME>-<VERSION>-win64-setup.exe (and with ZIP=ON the .zip) are written
#   WORK_DIR   scratch folder for the generated file lists and the zip's tree
#   RETIRED    optional: a file added to both factory preset folders as "Retired.oastpreset",
#              for the test installer that plays an earlier release
#   ICON       the standalone program's .ico, also the installer's and the uninstaller's icon
#   SIGN       packaging/windows/sign.sh, which signs the installer and the uninstaller when the
#              environment gives a certificate (a copy of the uninstaller stays in WORK_DIR)
#   STANDALONE skarnvel-standalone.exe, the Standalone component (with its own copy of the CLAP
#              file beside it when the CLAP component is not chosen, so it always has one to play)
#
# The installer's file lists are generated here from what was staged, so the uninstaller deletes
# exactly the files its installer wrote, file by file, and nothing it did not.
foreach(var STAGE_DIR VERSION VENDOR NAME NSI MAKENSIS OUT_DIR WORK_DIR STANDALONE ICON SIGN)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "make_installer: ${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR} ${OUT_DIR})

# One component's files: each entry is "<source>|<root>|<path below the root>", the root one of
# clap, vst3 or vst3presets (named in nsis_root and, for the zip, zip_root).
set(clap_files "")
set(vst3_files "")
set(standalone_files "")
set(standalone_clap_files "")
function(add_tree list source_root root prefix)
  file(GLOB_RECURSE files RELATIVE ${source_root} ${source_root}/*)
  list(SORT files)
  set(entries ${${list}})
  foreach(f ${files})
    list(APPEND entries "${source_root}/${f}|${root}|${prefix}${f}")
  endforeach()
  set(${list} ${entries} PARENT_SCOPE)
endfunction()

list(APPEND clap_files "${STAGE_DIR}/${NAME}.clap|clap|${NAME}.clap")
add_tree(clap_files ${STAGE_DIR}/${NAME}.presets clap "${NAME}.presets/")
add_tree(vst3_files ${STAGE_DIR}/${NAME}.vst3 vst3 "${NAME}.vst3/")
if(IS_DIRECTORY ${STAGE_DIR}/vstpresets)
  add_tree(vst3_files ${STAGE_DIR}/vstpresets vst3presets "")
endif()
list(APPEND standalone_files "${STANDALONE}|app|skarnvel-standalone.exe")
list(APPEND standalone_clap_files "${STAGE_DIR}/${NAME}.clap|app|${NAME}.clap")
if(RETIRED)
  list(APPEND clap_files "${RETIRED}|clap|${NAME}.presets/Retired.oastpreset")
  list(APPEND vst3_files "${RETIRED}|vst3|${NAME}.vst3/Contents/Resources/Presets/Retired.oastpreset")
endif()

# Where each root is on the target machine (NSIS text; the installer runs in the all-users
# context, so $APPDATA is %PROGRAMDATA%) and in the zip.
set(nsis_root_clap "$COMMONFILES64\\CLAP")
set(nsis_root_vst3 "$COMMONFILES64\\VST3")
set(nsis_root_vst3presets "$APPDATA\\VST3 Presets\\${VENDOR}\\${NAME}")
set(nsis_root_app "$INSTDIR")
set(zip_root_clap "CLAP")
set(zip_root_vst3 "VST3")
set(zip_root_vst3presets "VST3 Presets/${VENDOR}/${NAME}")
set(zip_root_app "Standalone")

# NSIS reads "$" as the start of a variable; a literal one is "$$". The roots are NSIS text.
function(nsis_text out text)
  string(REPLACE "$" "$$" text "${text}")
  string(REPLACE "/" "\\" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Install and uninstall macros for one component. Folders are removed only when empty, deepest
# first, so a file a user put into one of them survives the uninstaller.
function(write_component nsh component entries)
  set(payload_count ${payload_base})
  set(install "!macro ${component}_INSTALL\n")
  set(uninstall "!macro ${component}_UNINSTALL\n")
  set(dirs "")
  set(last_out "")
  foreach(entry ${entries})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 source)
    list(GET parts 1 root_name)
    list(GET parts 2 relative)
    set(root "${nsis_root_${root_name}}")
    nsis_text(rel "${relative}")
    get_filename_component(rel_dir "${relative}" DIRECTORY)
    get_filename_component(file_name "${relative}" NAME)
    nsis_text(file_name "${file_name}")
    set(out_dir "${root}")
    if(rel_dir)
      nsis_text(rel_dir_text "${rel_dir}")
      set(out_dir "${root}\\${rel_dir_text}")
    endif()
    if(NOT out_dir STREQUAL last_out)
      string(APPEND install "  SetOutPath \"${out_dir}\"\n")
      set(last_out "${out_dir}")
    endif()
    # makensis reads the source path at compile time, where "$" and "${" mean other things: it
    # gets a numbered copy, and the real name goes through /oname (runtime text, escaped).
    math(EXPR payload_count "${payload_count} + 1")
    set(payload "${WORK_DIR}/payload/${payload_count}")
    file(COPY_FILE "${source}" "${payload}")
    string(APPEND install "  File \"/oname=${file_name}\" \"${payload}\"\n")
    string(APPEND uninstall "  Delete \"${root}\\${rel}\"\n")
    while(rel_dir)
      nsis_text(rel_dir_text "${rel_dir}")
      list(APPEND dirs "${root}\\${rel_dir_text}")
      get_filename_component(rel_dir "${rel_dir}" DIRECTORY)
    endwhile()
    if(root_name STREQUAL "vst3presets")
      list(APPEND dirs "${root}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  # Deepest first: sort by the number of separators, most first.
  set(keyed "")
  foreach(dir ${dirs})
    string(REPLACE "\\" "" stripped "${dir}")
    string(LENGTH "${dir}" full_length)
    string(LENGTH "${stripped}" stripped_length)
    math(EXPR depth "${full_length} - ${stripped_length}")
    math(EXPR key "100 - ${depth}")
    if(key LESS 10)
      set(key "0${key}")
    endif()
    list(APPEND keyed "${key}|${dir}")
  endforeach()
  list(SORT keyed)
  foreach(entry ${keyed})
    string(REGEX REPLACE "^[0-9]+\\|" "" dir "${entry}")
    string(APPEND uninstall "  RMDir \"${dir}\"\n")
  endforeach()
  if(entries MATCHES "\\|vst3presets\\|")
    string(APPEND uninstall "  RMDir \"$APPDATA\\VST3 Presets\\${VENDOR}\"\n")
  endif()
  string(APPEND install "!macroend\n")
  string(APPEND uninstall "!macroend\n")
  file(APPEND ${nsh} "${install}${uninstall}")
  set(payload_base ${payload_count} PARENT_SCOPE)
endfunction()

set(nsh ${WORK_DIR}/files.nsh)
file(MAKE_DIRECTORY ${WORK_DIR}/payload)
set(payload_base 0)
file(WRITE ${nsh} "; Generated by make_installer.cmake from the staged bundles.\n")
write_component(${nsh} CLAP "${clap_files}")
write_component(${nsh} VST3 "${vst3_files}")
write_component(${nsh} STANDALONE "${standalone_files}")
write_component(${nsh} STANDALONE_CLAP "${standalone_clap_files}")

set(setup "${OUT_DIR}/${NAME}-${VERSION}-win64-setup.exe")
# The release's installer (the one with the zip) says when nothing is signed; test builds do not
# repeat it.
set(sign_report "")
if(ZIP)
  set(sign_report "--report")
endif()
execute_process(
  COMMAND ${MAKENSIS} -V2 -WX -NOCD "-DVERSION=${VERSION}" "-DVENDOR=${VENDOR}" "-DNAME=${NAME}"
          "-DFILES=${nsh}" "-DOUTFILE=${setup}" "-DICON=${ICON}" "-DSIGN=${SIGN}" "-DSIGN_REPORT=${sign_report}"
          "-DUNINSTALLER_COPY=${WORK_DIR}/Uninstall ${NAME}.exe" ${NSI}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "makensis failed (${result})")
endif()

# The portable zip: the same files under the folders they are installed to, for copying by hand.
if(ZIP)
  set(zip_name "${NAME}-${VERSION}-win64")
  set(tree ${WORK_DIR}/zip/${zip_name})
  foreach(entry ${clap_files} ${vst3_files} ${standalone_files} ${standalone_clap_files})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 source)
    list(GET parts 1 root_name)
    list(GET parts 2 relative)
    set(dest "${tree}/${zip_root_${root_name}}/${relative}")
    get_filename_component(dest_dir "${dest}" DIRECTORY)
    file(COPY ${source} DESTINATION "${dest_dir}")
  endforeach()
  file(REMOVE ${OUT_DIR}/${zip_name}.zip)
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUT_DIR}/${zip_name}.zip --format=zip ${zip_name}
                  WORKING_DIRECTORY ${WORK_DIR}/zip RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "writing the zip failed (${result})")
  endif()
endif()
