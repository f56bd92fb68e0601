# What the shipped Linux binaries ask of the system they are loaded on. A binary built here
# (glibc 2.36) takes the newest version of every glibc symbol it calls unless the build says
# otherwise, and then it does not load on Ubuntu 20.04 or 22.04, Debian 11 or RHEL 9. This reads
# the dynamic section and the symbol versions of each file and fails on
#  - a glibc symbol version newer than MAX_GLIBC (naming the symbols that need it),
#  - any version of the system's C++ runtime or libgcc_s (GLIBCXX_, CXXABI_, GCC_): those are
#    linked in, so a host that brings its own never meets ours,
#  - a needed library outside ALLOWED (a ;-list of sonames).
#
# usage: cmake -DFILES=a;b -DALLOWED=libc.so.6;... -DMAX_GLIBC=2.31 [-DREADELF=readelf] -P linux_abi_test.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var FILES ALLOWED MAX_GLIBC)
  if(NOT ${var})
    message(FATAL_ERROR "linux_abi_test: ${var} is not set")
  endif()
endforeach()
if(NOT READELF)
  set(READELF readelf)
endif()

set(faults "")
foreach(file ${FILES})
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "linux_abi_test: ${file} does not exist")
  endif()
  get_filename_component(name "${file}" NAME)
  execute_process(COMMAND ${READELF} -d -W "${file}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE r1)
  execute_process(COMMAND ${READELF} -V -W "${file}" OUTPUT_VARIABLE versions RESULT_VARIABLE r2)
  execute_process(COMMAND ${READELF} --dyn-syms -W "${file}" OUTPUT_VARIABLE symbols RESULT_VARIABLE r3)
  if(NOT r1 EQUAL 0 OR NOT r2 EQUAL 0 OR NOT r3 EQUAL 0)
    message(FATAL_ERROR "linux_abi_test: ${READELF} cannot read ${file}")
  endif()

  string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" needed_lines "${dynamic}")
  foreach(line ${needed_lines})
    string(REGEX REPLACE ".*\\[([^]]+)\\]" "\\1" soname "${line}")
    if(NOT soname IN_LIST ALLOWED)
      string(APPEND faults "\n  ${name} needs ${soname}")
    endif()
  endforeach()

  # The version-needs section lists every version the file asks for, whichever symbol asks.
  string(REGEX MATCHALL "Name: [A-Za-z0-9_.]+" needed_versions "${versions}")
  list(REMOVE_DUPLICATES needed_versions)
  foreach(entry ${needed_versions})
    string(REPLACE "Name: " "" version "${entry}")
    set(too_new OFF)
    if(version MATCHES "^GLIBC_([0-9.]+)$")
      if(CMAKE_MATCH_1 VERSION_GREATER MAX_GLIBC)
        set(too_new ON)
      endif()
    elseif(version MATCHES "^(GLIBCXX|CXXABI|GCC)_")
      set(too_new ON)
    endif()
    if(too_new)
      # The undefined symbols bound to that version, for the message.
      string(REGEX MATCHALL "UND [^ \n]+@${version}( |\n)" users "${symbols}")
      list(TRANSFORM users REPLACE "UND ([^@]+)@.*" "\\1")
      list(JOIN users " " users)
      string(APPEND faults "\n  ${name} needs ${version}: ${users}")
    endif()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "the shipped binaries ask for more than glibc ${MAX_GLIBC} and the allowed libraries:${faults}")
endif()
list(LENGTH FILES count)
message(STATUS "${count} binaries need glibc ${MAX_GLIBC} or older and only allowed libraries")
