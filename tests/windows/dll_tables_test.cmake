# Reads the built DLL's export and import tables with objdump -p:
#  - the export table names exactly clap_entry, ExitDll, GetPluginFactory and InitDll;
#  - every imported DLL is a system DLL that each Windows 10 installation has (no C++ runtime,
#    libgcc or winpthreads DLL: those are linked statically);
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

# Imported DLLs: every one must be part of Windows itself.
set(system_dlls
  kernel32.dll user32.dll gdi32.dll opengl32.dll msvcrt.dll advapi32.dll shell32.dll ole32.dll
  oleaut32.dll dwmapi.dll shlwapi.dll comdlg32.dll imm32.dll winmm.dll version.dll)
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

file(SHA256 ${DLL} clap_hash)
file(SHA256 ${VST3} vst3_hash)
if(NOT clap_hash STREQUAL vst3_hash)
  message(FATAL_ERROR "${VST3} differs from ${DLL}")
endif()
message(STATUS "exports: ${exports}; imports: ${imports}")
