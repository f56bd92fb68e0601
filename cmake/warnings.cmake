# Warnings are errors for our own code; third-party sources are compiled without this target.
add_library(skarnvel_warnings INTERFACE)
target_compile_options(skarnvel_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Werror
  # Silent narrowing (double to float, 64 to 32 bits, int to float), float arithmetic quietly
  # done in double, names that hide others: each has hidden a real fault in audio code.
  -Wshadow -Wconversion -Wdouble-promotion
  # Clang's -Wconversion also covers sign changes, which GCC keeps apart for C++; the two
  # compilers hold the code to the same rules.
  $<$<CXX_COMPILER_ID:Clang>:-Wno-sign-conversion>
  $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor -Woverloaded-virtual>
  # GCC 12 reports impossible overlaps inside std::string's operator+ at -O2 and above
  # (a known false positive of its -Wrestrict); nothing of ours is concerned.
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>)
