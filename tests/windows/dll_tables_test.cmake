# Reads the built DLL's export and import tables with objdump -p:
#  - the export table names exactly clap_entry, ExitDll, GetPluginFactory and InitDll;
#  - every imported DLL is one of the system DLLs listed below, which each Windows 10
#    installation has (no C++ runtime, libgcc or winpthreads DLL: those are linked statically),
#    and the editor window's user32, gdi32 and opengl32 are among them;
#  - the VST3 bundle's binary is the same file as the CLAP one.
# Arguments: -DOBJDUMP=... -DDLL=... -DVST3=...
foreach(var OBJDUMP DLL VST3)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "missing -D${var}=")
  endif()
endforeach()
foreach(file ${DLL} ${VST3})
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "not built: ${file}")
  endif()
endforeach()

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed")
endif()
if(NOT dump MATCHES "file format pei-x86-64")
  message(FATAL_ERROR "${DLL} is not an x86-64 PE image")
endif()

# Export names: the lines "[   n] name" after "[Ordinal/Name Pointer] Table".
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" at)
if(at LESS 0)
  message(FATAL_ERROR "${DLL} has no export name table")
endif()
string(SUBSTRING "${dump}" ${at} -1 rest)
string(REPLACE "\n" ";" lines "${rest}")
list(REMOVE_AT lines 0)
set(exports "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*\\[[ 0-9]+\\] ([A-Za-z_0-9@?$]+)[ \t]*$")
    list(APPEND exports ${CMAKE_MATCH_1})
  elseif(NOT line MATCHES "^[ \t]*$")
    break()
  endif()
endforeach()
list(SORT exports)
set(expected ExitDll GetPluginFactory InitDll clap_entry)
if(NOT exports STREQUAL expected)
  message(FATAL_ERROR "exports are [${exports}], expected [${expected}]")
endif()

# Imported DLLs: exactly the system DLLs the plug-in needs, each part of every Windows 10:
# the C runtime and kernel, ole32 (the known-folder path's memory), and for the editor window
# user32, gdi32 (pixel formats, buffer swaps), opengl32 and dwmapi. The editor's three must be
# there: a DLL without them has no editor.
set(system_dlls kernel32.dll msvcrt.dll ole32.dll user32.dll gdi32.dll opengl32.dll dwmapi.dll)
set(editor_dlls user32.dll gdi32.dll opengl32.dll)
string(REGEX MATCHALL "DLL Name: [^\n]+" names "${dump}")
set(imports "")
foreach(entry IN LISTS names)
  string(REGEX REPLACE "^DLL Name: " "" name "${entry}")
  string(STRIP "${name}" name)
  string(TOLOWER "${name}" lower)
  list(APPEND imports ${lower})
  if(lower MATCHES "^api-ms-win-")
    continue()  # API sets resolve to system DLLs
  endif()
  list(FIND system_dlls ${lower} known)
  if(known LESS 0)
    message(FATAL_ERROR "${DLL} imports ${name}, which is not a Windows system DLL")
  endif()
endforeach()
if(NOT imports)
  message(FATAL_ERROR "no import table found in ${DLL}")
endif()
foreach(needed ${editor_dlls})
  list(FIND imports ${needed} found)
  if(found LESS 0)
    message(FATAL_ERROR "${DLL} does not import ${needed}: built without the editor window")
  endif()
endforeach()

file(SHA256 ${DLL} clap_hash)
file(SHA256 ${VST3} vst3_hash)
if(NOT clap_hash STREQUAL vst3_hash)
  message(FATAL_ERROR "${VST3} differs from ${DLL}")
endif()
message(STATUS "exports: ${exports}; imports: ${imports}")
