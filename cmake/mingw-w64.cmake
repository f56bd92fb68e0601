# Cross build for Windows x86-64 with Debian's MinGW-w64 toolchain (the POSIX thread model, so
# std::thread and std::mutex exist; winpthreads is linked statically). Tests run under Wine
# through scripts/wine-run, which CTest uses as the cross-compiling emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SKARNVEL_MINGW_PREFIX x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${SKARNVEL_MINGW_PREFIX}-gcc-posix ${SKARNVEL_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${SKARNVEL_MINGW_PREFIX}-g++-posix ${SKARNVEL_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${SKARNVEL_MINGW_PREFIX}-windres)
find_program(CMAKE_OBJDUMP NAMES ${SKARNVEL_MINGW_PREFIX}-objdump)
set(CMAKE_ASM_COMPILER ${CMAKE_C_COMPILER})

set(CMAKE_FIND_ROOT_PATH /usr/${SKARNVEL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything the binaries need besides the system DLLs is linked in: the C++ runtime, libgcc
# and winpthreads. A DLL that depends on libstdc++-6.dll would load whichever copy the host
# process happened to find first.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
