# The Linux release as a player gets it, made in a scratch folder (SCRATCH) with the packaging
# script the `packages` target runs:
#  - the .deb: its control fields, its files unpacked into a scratch root (dpkg-deb -x) against
#    the install rules' tree, every binary stripped with its symbols kept beside the build;
#  - the tarball: install.sh into a scratch HOME whose name needs quoting, the installed plug-in
#    loaded through the host harnesses (CHECK, installed_test.cpp), the standalone program run,
#    a second install over the first, then uninstall.sh, which leaves exactly the presets of the
#    user's own.
#
# usage: cmake -DBUILD_DIR=... -DSCRATCH=... -DVERSION=... -DVENDOR=... -DPACKAGING=<packaging/linux>
#              -DSTAGE_DIR=<bundles> -DCHECK=<installed tests> -P linux_packages_test.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var BUILD_DIR SCRATCH VERSION VENDOR PACKAGING STAGE_DIR CHECK)
  if(NOT ${var})
    message(FATAL_ERROR "linux_packages_test: ${var} is not set")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command} failed (${result}):\n${out}${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/expect_tree.cmake)

# Stripped: no symbol table left, and a link to the symbol file kept.
function(expect_stripped binary)
  run(readelf -S -W ${binary})
  if(run_output MATCHES "\\.symtab" OR NOT run_output MATCHES "\\.gnu_debuglink")
    message(FATAL_ERROR "${binary} is not stripped with a link to its symbols")
  endif()
endfunction()

file(REMOVE_RECURSE ${SCRATCH})
set(dist ${SCRATCH}/dist)
set(symbols ${SCRATCH}/symbols)
run(${CMAKE_COMMAND} -DBUILD_DIR=${BUILD_DIR} -DOUT_DIR=${dist} -DSYMBOLS_DIR=${symbols} -DWORK_DIR=${SCRATCH}/work
    -DVERSION=${VERSION} -DNAME=Skarnvel "-DVENDOR=${VENDOR}" -DSOURCE_DIR=${PACKAGING} -P ${PACKAGING}/make_packages.cmake)
set(deb ${dist}/skarnvel_${VERSION}_amd64.deb)
set(tarball ${dist}/Skarnvel-${VERSION}-linux-x86_64.tar.gz)
foreach(file ${deb} ${tarball} ${symbols}/Skarnvel.so.debug ${symbols}/skarnvel-standalone.debug)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "the packaging made no ${file}")
  endif()
endforeach()

# The factory preset files, as the build staged them.
file(GLOB clap_presets RELATIVE ${STAGE_DIR}/Skarnvel.presets ${STAGE_DIR}/Skarnvel.presets/*)
set(vst3_presets "")
if(IS_DIRECTORY ${STAGE_DIR}/vstpresets)
  file(GLOB vst3_presets RELATIVE ${STAGE_DIR}/vstpresets ${STAGE_DIR}/vstpresets/*)
endif()

# --- the .deb
run(dpkg-deb -f ${deb} Package Version Architecture Depends)
set(control "${run_output}")
foreach(field "Package: skarnvel" "Version: ${VERSION}" "Architecture: amd64")
  string(FIND "${control}" "${field}\n" at)
  if(at LESS 0)
    message(FATAL_ERROR "the .deb's control lacks \"${field}\":\n${control}")
  endif()
endforeach()
# What the binaries need, and no more than what they are built to need: glibc 2.31 at most, no
# C++ runtime.
if(NOT control MATCHES "libc6 \\(>= 2\\.([0-9]+)\\)" OR CMAKE_MATCH_1 GREATER 31)
  message(FATAL_ERROR "the .deb does not depend on libc6 2.31 or older:\n${control}")
endif()
foreach(dependency libx11-6 libasound2 libxft2)
  string(FIND "${control}" "${dependency}" at)
  if(at LESS 0)
    message(FATAL_ERROR "the .deb does not depend on ${dependency}:\n${control}")
  endif()
endforeach()
if(control MATCHES "libstdc\\+\\+|libgcc")
  message(FATAL_ERROR "the .deb depends on the system's C++ runtime:\n${control}")
endif()
set(root ${SCRATCH}/root)
run(dpkg-deb -x ${deb} ${root})
set(expected
  usr/bin/skarnvel-standalone
  usr/share/applications/skarnvel-standalone.desktop
  usr/share/pixmaps/skarnvel-standalone.png
  usr/lib/clap/Skarnvel.clap
  usr/lib/vst3/Skarnvel.vst3/Contents/x86_64-linux/Skarnvel.so
  usr/lib/vst3/Skarnvel.vst3/Contents/Resources/moduleinfo.json)
foreach(name ${clap_presets})
  list(APPEND expected usr/lib/clap/Skarnvel.presets/${name} usr/lib/vst3/Skarnvel.vst3/Contents/Resources/Presets/${name})
endforeach()
foreach(name ${vst3_presets})
  list(APPEND expected "usr/share/vst3/presets/${VENDOR}/Skarnvel/${name}")
endforeach()
expect_tree(${root} "${expected}" "the .deb's files")
foreach(binary usr/bin/skarnvel-standalone usr/lib/clap/Skarnvel.clap usr/lib/vst3/Skarnvel.vst3/Contents/x86_64-linux/Skarnvel.so)
  expect_stripped(${root}/${binary})
endforeach()

# --- the tarball, installed for a user whose folder name needs quoting everywhere
run(tar -xzf ${tarball} -C ${SCRATCH})
set(release ${SCRATCH}/Skarnvel-${VERSION}-linux-x86_64)
set(home "${SCRATCH}/home of O'Brien \"$x\" `y` 100%")
set(own_preset "My Own.oastpreset")
set(own_vst3_preset "My Own.vstpreset")
set(vst3_preset_dir ".vst3/presets/${VENDOR}/Skarnvel")
file(MAKE_DIRECTORY "${home}/${vst3_preset_dir}")
file(WRITE "${home}/${vst3_preset_dir}/${own_vst3_preset}" "a preset of the user's own\n")
set(user_env ${CMAKE_COMMAND} -E env "HOME=${home}" --unset=XDG_DATA_HOME)

# Plain POSIX sh, every expansion quoted: what shellcheck finds, a user's folder name could break.
find_program(SHELLCHECK shellcheck REQUIRED)
run(${SHELLCHECK} -s sh ${release}/install.sh ${release}/uninstall.sh)
execute_process(COMMAND ${user_env} sh ${release}/install.sh --junk RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
if(NOT result EQUAL 2)
  message(FATAL_ERROR "install.sh took an unknown argument (${result})")
endif()
run(${user_env} sh ${release}/install.sh)

set(installed
  .clap/Skarnvel.clap
  .vst3/Skarnvel.vst3/Contents/x86_64-linux/Skarnvel.so
  .vst3/Skarnvel.vst3/Contents/Resources/moduleinfo.json
  .local/bin/skarnvel-standalone
  .local/share/applications/skarnvel-standalone.desktop
  .local/share/skarnvel/skarnvel-standalone.png
  .local/share/skarnvel/uninstall.sh)
foreach(name ${clap_presets})
  list(APPEND installed .clap/Skarnvel.presets/${name} .vst3/Skarnvel.vst3/Contents/Resources/Presets/${name})
endforeach()
foreach(name ${vst3_presets})
  list(APPEND installed "${vst3_preset_dir}/${name}")
endforeach()
expect_tree("${home}" "${installed};${vst3_preset_dir}/${own_vst3_preset}" "the installed files")
expect_stripped("${home}/.clap/Skarnvel.clap")
expect_stripped("${home}/.local/bin/skarnvel-standalone")

# The menu entry runs the installed program by its full path, quoted and escaped as desktop
# entries want it: ", `, $ and \ escaped inside the quotes, every backslash then doubled, % doubled.
file(READ "${home}/.local/share/applications/skarnvel-standalone.desktop" entry)
set(program "${home}/.local/bin/skarnvel-standalone")
string(REGEX REPLACE "([\\\\\"`$])" "\\\\\\1" quoted "${program}")
string(REPLACE "\\" "\\\\" quoted "${quoted}")
string(REPLACE "%" "%%" quoted "${quoted}")
string(FIND "${entry}" "\nExec=\"${quoted}\"\n" at)
if(at LESS 0)
  message(FATAL_ERROR "the menu entry does not run ${program}:\n${entry}")
endif()
string(FIND "${entry}" "\nIcon=${home}/.local/share/skarnvel/skarnvel-standalone.png\n" at)
if(at LESS 0 OR NOT entry MATCHES "^\\[Desktop Entry\\]\n")
  message(FATAL_ERROR "the menu entry has no icon of its own:\n${entry}")
endif()

# The plug-in as installed loads in the host harnesses with its factory presets, and the program
# runs.
run(${CMAKE_COMMAND} -E env "SKARNVEL_INSTALLED_CLAP=${home}/.clap/Skarnvel.clap"
    "SKARNVEL_INSTALLED_VST3=${home}/.vst3/Skarnvel.vst3" ${CHECK} --gtest_brief=1)
run(${user_env} "${home}/.local/bin/skarnvel-standalone" --version)
if(NOT run_output STREQUAL "skarnvel-standalone ${VERSION}\n")
  message(FATAL_ERROR "the installed standalone program said: ${run_output}")
endif()

# Installing again over the first install (an upgrade does the same) keeps the user's presets.
file(WRITE "${home}/.clap/Skarnvel.presets/${own_preset}" "a preset of the user's own\n")
run(${user_env} sh ${release}/install.sh)
expect_tree("${home}" "${installed};${vst3_preset_dir}/${own_vst3_preset};.clap/Skarnvel.presets/${own_preset}"
  "the files installed a second time")

# Uninstalling, from where install.sh put the script, leaves the user's own presets and nothing else.
run(${user_env} sh "${home}/.local/share/skarnvel/uninstall.sh")
expect_tree("${home}" "${vst3_preset_dir}/${own_vst3_preset};.clap/Skarnvel.presets/${own_preset}"
  "what uninstall.sh left")
foreach(gone .vst3/Skarnvel.vst3 .local/share/skarnvel)
  if(EXISTS "${home}/${gone}")
    message(FATAL_ERROR "uninstall.sh left ${gone} behind")
  endif()
endforeach()
file(REMOVE_RECURSE ${SCRATCH})
