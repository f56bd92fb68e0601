// hold_module PATH SECONDS: loads the DLL at PATH as a host does and keeps it loaded for at most
// SECONDS, so the installer tests can see what the installer and the uninstaller do while a
// host holds the plug-in. Prints "held" once the DLL is loaded.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fputs("usage: hold_module PATH SECONDS\n", stderr);
        return 2;
    }
    HMODULE module = LoadLibraryExW(argv[1], nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        std::fprintf(stderr, "hold_module: cannot load %ls (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    const long seconds = std::wcstol(argv[2], nullptr, 10);
    Sleep(static_cast<DWORD>(seconds > 0 && seconds < 600 ? seconds : 60) * 1000);
    FreeLibrary(module);
    return 0;
}
