# Warnings are errors for our own code; third-party sources are compiled without this target.
add_library(skarnvel_warnings INTERFACE)
target_compile_options(skarnvel_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Werror
  $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>)
