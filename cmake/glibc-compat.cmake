# The shipped Linux binaries (the plug-in module and the standalone program) load on glibc 2.31
# and newer although the build machine has a newer glibc: their link step redirects every
# reference to a glibc symbol newer than 2.31 to packaging/linux/glibc_compat.c (see there why
# each is safe), and links the C++ runtime and libgcc in. Only the link step of those targets
# changes; the room libraries, the tests and the tools are compiled and linked as before.
# tests/install checks the result (linux_abi_test.cmake) and the replacements themselves
# (glibc_compat_test.c).
#
# A sanitizer build links its own runtime and is never shipped, so it is left alone.

# Every glibc symbol the replacements stand for. A symbol nobody references costs nothing.
set(SKARNVEL_GLIBC_WRAPPED
  log pow exp log2 exp2 hypotf
  dlopen dlsym dlvsym dlclose dlerror dladdr dladdr1
  pthread_create pthread_join pthread_detach pthread_once pthread_key_create __pthread_key_create pthread_sigmask
  pthread_cancel pthread_testcancel pthread_key_delete pthread_getspecific pthread_setspecific
  __libc_single_threaded
  stat lstat fstat fstatat stat64 lstat64 fstat64 fstatat64
  arc4random arc4random_buf
  _dl_find_object)
set(SKARNVEL_GLIBC_COMPAT_SOURCE ${CMAKE_CURRENT_LIST_DIR}/../packaging/linux/glibc_compat.c)
set(SKARNVEL_GLIBC_COMPAT_START_SOURCE ${CMAKE_CURRENT_LIST_DIR}/../packaging/linux/glibc_compat_start.c)

# The link options for one binary: the redirections, the runtime linked in, and libdl and
# libpthread named as needed, since on glibc before 2.34 the old versions of their functions
# live there (on newer glibc they are empty and libc answers).
function(skarnvel_glibc_compat_link_options out)
  set(options -static-libstdc++ -static-libgcc)
  foreach(symbol ${SKARNVEL_GLIBC_WRAPPED})
    list(APPEND options "-Wl,--wrap=${symbol}")
  endforeach()
  # libm for the math replacements, which a C-only binary would otherwise lack.
  list(APPEND options -Wl,--push-state,--no-as-needed -l:libdl.so.2 -l:libpthread.so.0 -Wl,--pop-state -lm)
  set(${out} ${options} PARENT_SCOPE)
endfunction()

# skarnvel_glibc_compat(<target> [EXECUTABLE]): an executable also replaces the program start,
# which the C library's start file of this glibc ties to 2.34 (glibc_compat_start.c).
function(skarnvel_glibc_compat target)
  if(WIN32 OR SKARNVEL_SANITIZE OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
  endif()
  set(lib skarnvel_glibc_compat_${target})
  string(MAKE_C_IDENTIFIER ${lib} lib)
  set(sources ${SKARNVEL_GLIBC_COMPAT_SOURCE})
  if("EXECUTABLE" IN_LIST ARGN)
    list(APPEND sources ${SKARNVEL_GLIBC_COMPAT_START_SOURCE})
  endif()
  # An object library, so every replacement is in the link whether or not an archive before it
  # asked for it.
  add_library(${lib} OBJECT ${sources})
  target_compile_options(${lib} PRIVATE -Wall -Wextra -Werror -fno-builtin -fno-lto)
  set_target_properties(${lib} PROPERTIES C_VISIBILITY_PRESET hidden POSITION_INDEPENDENT_CODE ON)
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:${lib}>)
  skarnvel_glibc_compat_link_options(options)
  target_link_options(${target} PRIVATE ${options})
  if("EXECUTABLE" IN_LIST ARGN)
    target_link_options(${target} PRIVATE -Wl,--wrap=__libc_start_main)
  endif()
endfunction()
