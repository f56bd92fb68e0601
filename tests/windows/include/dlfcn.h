// The little of <dlfcn.h> the host harnesses and the renderer use, on top of the Windows loader,
// so the same host code loads the DLL under Windows (and Wine). Paths are UTF-8.
//
// Linux VST3 hosts call ModuleEntry(handle)/ModuleExit() around a module's use; Windows hosts call
// InitDll()/ExitDll() instead. dlsym maps the former names to the latter, so a harness written
// against the Linux names runs the Windows calling sequence (the extra handle argument of
// ModuleEntry is ignored by InitDll under the x64 calling convention).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstring>
#include <string>

#define RTLD_LAZY 0x1
#define RTLD_NOW 0x2
#define RTLD_LOCAL 0x0
#define RTLD_GLOBAL 0x100

namespace skarnvel_dlfcn {
inline std::string& last_error() {
    thread_local std::string text;
    return text;
}
inline bool& has_error() {
    thread_local bool flag = false;
    return flag;
}
inline void set_error(const std::string& what) {
    last_error() = what + " (Windows error " + std::to_string(GetLastError()) + ")";
    has_error() = true;
}
}  // namespace skarnvel_dlfcn

inline void* dlopen(const char* path, int /*mode*/) {
    if (path == nullptr) return GetModuleHandleW(nullptr);
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (length <= 0) {
        skarnvel_dlfcn::set_error(std::string("invalid UTF-8 path: ") + path);
        return nullptr;
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide.data(), length);
    HMODULE module = LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) skarnvel_dlfcn::set_error(std::string("cannot load ") + path);
    return reinterpret_cast<void*>(module);
}

inline void* dlsym(void* handle, const char* name) {
    if (std::strcmp(name, "ModuleEntry") == 0) name = "InitDll";
    if (std::strcmp(name, "ModuleExit") == 0) name = "ExitDll";
    FARPROC address = GetProcAddress(reinterpret_cast<HMODULE>(handle), name);
    if (address == nullptr) {
        skarnvel_dlfcn::set_error(std::string("no symbol ") + name);
        return nullptr;
    }
    void* out = nullptr;
    static_assert(sizeof out == sizeof address);
    std::memcpy(&out, &address, sizeof out);
    return out;
}

inline int dlclose(void* handle) { return FreeLibrary(reinterpret_cast<HMODULE>(handle)) ? 0 : -1; }

inline char* dlerror() {
    if (!skarnvel_dlfcn::has_error()) return nullptr;
    skarnvel_dlfcn::has_error() = false;
    return skarnvel_dlfcn::last_error().data();
}
