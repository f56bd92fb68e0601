# Warnings are errors for our own code; third-party sources are compiled without this target.
add_library(skarnvel_warnings INTERFACE)
target_compile_options(skarnvel_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Werror
  $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>
  # GCC 12 reports impossible overlaps inside std::string's operator+ at -O2 and above
  # (a known false positive of its -Wrestrict); nothing of ours is concerned.
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>)
