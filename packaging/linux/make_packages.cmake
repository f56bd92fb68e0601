# The Linux release: a Debian package and a portable tarball, both from the same stripped files.
#  1. `cmake --install` of the build into a staging root under /usr (the install rules say where
#     every file goes);
#  2. the plug-in module and the standalone program stripped there, their symbols kept in
#     SYMBOLS_DIR (<name>.debug, linked from the binary by .gnu_debuglink, and under
#     .build-id/ where debuggers look them up by the binary's build id) for crash reports;
#  3. OUT_DIR/skarnvel_<version>_amd64.deb: the staged tree, its dependencies worked out by
#     dpkg-shlibdeps from what the binaries need;
#  4. OUT_DIR/<name>-<version>-linux-x86_64.tar.gz: the same files in one folder with
#     install.sh and uninstall.sh (per-user install, see install.sh.in).
#
# usage: cmake -DBUILD_DIR=... -DOUT_DIR=... -DSYMBOLS_DIR=... -DWORK_DIR=... -DVERSION=...
#              -DNAME=Skarnvel -DVENDOR=... -DSOURCE_DIR=<packaging/linux> -P make_packages.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var BUILD_DIR OUT_DIR SYMBOLS_DIR WORK_DIR VERSION NAME VENDOR SOURCE_DIR)
  if(NOT ${var})
    message(FATAL_ERROR "make_packages: ${var} is not set")
  endif()
endforeach()
foreach(tool objcopy strip dpkg-deb dpkg-shlibdeps tar)
  string(MAKE_C_IDENTIFIER ${tool} var)
  find_program(${var}_PROGRAM ${tool} REQUIRED)
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "make_packages: ${command} failed (${result}):\n${out}${err}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(root ${WORK_DIR}/deb)
run(${CMAKE_COMMAND} -E env DESTDIR=${root} ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr)

# The module is one library under two names (the CLAP file and the VST3 bundle's binary): one
# symbol file serves both.
set(module ${root}/usr/lib/clap/${NAME}.clap)
set(vst3_binary ${root}/usr/lib/vst3/${NAME}.vst3/Contents/x86_64-linux/${NAME}.so)
set(standalone ${root}/usr/bin/skarnvel-standalone)
foreach(file ${module} ${vst3_binary} ${standalone})
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "make_packages: the install rules did not install ${file}")
  endif()
endforeach()
function(strip_keeping_symbols binary symbols_name)
  set(symbols ${SYMBOLS_DIR}/${symbols_name})
  if(NOT EXISTS ${symbols})
    run(${objcopy_PROGRAM} --only-keep-debug ${binary} ${symbols})
    execute_process(COMMAND readelf -n ${binary} OUTPUT_VARIABLE notes)
    if(notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
      file(MAKE_DIRECTORY ${SYMBOLS_DIR}/.build-id/${CMAKE_MATCH_1})
      file(COPY_FILE ${symbols} ${SYMBOLS_DIR}/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug)
    endif()
  endif()
  run(${strip_PROGRAM} --strip-unneeded ${binary})
  # The link names the file and its checksum, so a debugger pairs the two only when they match.
  run(${objcopy_PROGRAM} --add-gnu-debuglink=${symbols} ${binary})
endfunction()
file(REMOVE_RECURSE ${SYMBOLS_DIR})
file(MAKE_DIRECTORY ${SYMBOLS_DIR})
strip_keeping_symbols(${module} ${NAME}.so.debug)
strip_keeping_symbols(${vst3_binary} ${NAME}.so.debug)
strip_keeping_symbols(${standalone} skarnvel-standalone.debug)

# The package's control file. Depends comes from the libraries the binaries need, at the
# versions whose symbols they use (dpkg-shlibdeps reads a control file in debian/ of its
# working folder, so it gets one of its own).
set(shlibdeps ${WORK_DIR}/shlibdeps)
file(MAKE_DIRECTORY ${shlibdeps}/debian)
file(WRITE ${shlibdeps}/debian/control "Source: skarnvel\n\nPackage: skarnvel\nArchitecture: amd64\n")
execute_process(COMMAND ${dpkg_shlibdeps_PROGRAM} -O -e${module} -e${standalone}
  WORKING_DIRECTORY ${shlibdeps} RESULT_VARIABLE result OUTPUT_VARIABLE substvars ERROR_VARIABLE warnings)
if(NOT result EQUAL 0 OR NOT substvars MATCHES "shlibs:Depends=([^\n]+)")
  message(FATAL_ERROR "make_packages: dpkg-shlibdeps failed (${result}):\n${warnings}")
endif()
set(depends "${CMAKE_MATCH_1}")
file(GLOB_RECURSE staged LIST_DIRECTORIES false ${root}/usr/*)
set(size 0)
foreach(file ${staged})
  file(SIZE ${file} bytes)
  math(EXPR size "${size} + ${bytes}")
endforeach()
math(EXPR size_kib "(${size} + 1023) / 1024")
file(MAKE_DIRECTORY ${root}/DEBIAN)
file(WRITE ${root}/DEBIAN/control
"Package: skarnvel
Version: ${VERSION}
Architecture: amd64
Maintainer: ${VENDOR}
Installed-Size: ${size_kib}
Depends: ${depends}
Section: sound
Priority: optional
Description: ${NAME} distortion pedal (CLAP and VST3 plug-in, standalone program)
 Three voicings of an asymmetric overdrive into a two-pot tone network, plus a
 parallel low-band destruction path, for CLAP and VST3 hosts (installed in
 /usr/lib/clap and /usr/lib/vst3, with sixteen factory presets), and a
 standalone program that plays the pedal through JACK, ALSA or PulseAudio.
")
file(MAKE_DIRECTORY ${OUT_DIR})
set(deb ${OUT_DIR}/skarnvel_${VERSION}_amd64.deb)
file(REMOVE ${deb})
run(${dpkg_deb_PROGRAM} --root-owner-group -Zxz --build ${root} ${deb})

# The tarball: the plug-in's files as they go into the user's folders, the standalone program
# with its desktop entry and icon, and the two scripts. The scripts know the factory preset
# file names, so uninstalling removes those and never a preset of the user's own.
set(folder ${NAME}-${VERSION}-linux-x86_64)
set(tree ${WORK_DIR}/tar/${folder})
file(MAKE_DIRECTORY ${tree}/clap ${tree}/vst3 ${tree}/standalone)
file(COPY ${module} ${root}/usr/lib/clap/${NAME}.presets DESTINATION ${tree}/clap)
file(COPY ${root}/usr/lib/vst3/${NAME}.vst3 DESTINATION ${tree}/vst3)
set(vst3_presets ${root}/usr/share/vst3/presets/${VENDOR}/${NAME})
if(IS_DIRECTORY ${vst3_presets})
  file(COPY ${vst3_presets}/ DESTINATION ${tree}/vst3-presets)
endif()
file(COPY ${standalone} ${SOURCE_DIR}/skarnvel-standalone.desktop ${SOURCE_DIR}/skarnvel-standalone.png
  DESTINATION ${tree}/standalone)
# One name a line, in the form the scripts read back with `while read`.
file(GLOB clap_presets RELATIVE ${tree}/clap/${NAME}.presets ${tree}/clap/${NAME}.presets/*)
file(GLOB vst3_preset_files RELATIVE ${tree}/vst3-presets ${tree}/vst3-presets/*)
foreach(name ${clap_presets} ${vst3_preset_files})
  if(name MATCHES "[\n/]" OR name MATCHES "^-")
    message(FATAL_ERROR "make_packages: a preset file name the scripts cannot carry: ${name}")
  endif()
endforeach()
list(JOIN clap_presets "\n" SKARNVEL_CLAP_PRESETS)
list(JOIN vst3_preset_files "\n" SKARNVEL_VST3_PRESETS)
set(SKARNVEL_VERSION ${VERSION})
set(SKARNVEL_NAME ${NAME})
set(SKARNVEL_VENDOR ${VENDOR})
configure_file(${SOURCE_DIR}/install.sh.in ${tree}/install.sh @ONLY)
configure_file(${SOURCE_DIR}/uninstall.sh.in ${tree}/uninstall.sh @ONLY)
file(CHMOD ${tree}/install.sh ${tree}/uninstall.sh
  PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(tarball ${OUT_DIR}/${folder}.tar.gz)
file(REMOVE ${tarball})
# Owner and group of the build machine's user mean nothing on the player's: numeric 0 for both.
run(${tar_PROGRAM} --owner=0 --group=0 --numeric-owner --sort=name -czf ${tarball} -C ${WORK_DIR}/tar ${folder})
message(STATUS "packages: ${deb}, ${tarball} (symbols in ${SYMBOLS_DIR})")
