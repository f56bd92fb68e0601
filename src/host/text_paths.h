// Paths as Skarnvel's programs carry them: UTF-8 text from the command line to the messages, a
// std::filesystem::path at every file call. On Windows the narrow forms of the C library and of
// std::filesystem read and write text in the ANSI code page, which cannot hold a name such as
// "C:\Users\Ωmega Łukasz"; so the command line and the environment are read in UTF-16 there,
// and text becomes a path (and back) only through UTF-8 conversions. On Linux the bytes pass
// through unchanged.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After <windows.h>, which it needs.
#include <shellapi.h>
#endif

namespace skarnvel::host {

#ifdef _WIN32
// UTF-16 to UTF-8 and back through Windows' own converters, which never throw: a broken
// sequence becomes U+FFFD.
inline std::string utf8_of_wide(std::wstring_view text) {
    if (text.empty()) return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}
inline std::wstring wide_of_utf8(std::string_view text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}
#endif

// The path a UTF-8 text names.
inline std::filesystem::path path_from_utf8(std::string_view text) {
#ifdef _WIN32
    return {wide_of_utf8(text)};
#else
    return {std::string(text)};
#endif
}

// A path as UTF-8 text, for messages and for the strings the programs pass on.
inline std::string utf8_of(const std::filesystem::path& path) {
#ifdef _WIN32
    return utf8_of_wide(path.native());
#else
    return path.native();
#endif
}

// The folder an environment variable names, or an empty path when it is unset or empty.
inline std::filesystem::path environment_path(const char* name) {
#ifdef _WIN32
    const wchar_t* value = _wgetenv(wide_of_utf8(name).c_str());
    return value != nullptr && *value != L'\0' ? std::filesystem::path(value) : std::filesystem::path();
#else
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::filesystem::path(value) : std::filesystem::path();
#endif
}

// std::fopen for a path.
inline std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
#ifdef _WIN32
    return _wfopen(path.c_str(), wide_of_utf8(mode).c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

// The program's arguments as UTF-8: on Windows from the UTF-16 command line (main's narrow argv
// there is in the ANSI code page, with every other letter turned into '?'), elsewhere main's own.
class Utf8Arguments {
  public:
    Utf8Arguments(int argc, char** argv) {
#ifdef _WIN32
        int count = 0;
        if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count); wide != nullptr) {
            for (int i = 0; i < count; ++i) strings_.push_back(utf8_of_wide(wide[i]));
            LocalFree(static_cast<void*>(wide));
        }
        if (strings_.empty()) strings_.assign(argv, argv + argc);
#else
        strings_.assign(argv, argv + argc);
#endif
        for (auto& s : strings_) pointers_.push_back(s.data());
        pointers_.push_back(nullptr);
    }
    [[nodiscard]] int argc() const { return static_cast<int>(strings_.size()); }
    [[nodiscard]] char** argv() { return pointers_.data(); }

  private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;
};

}  // namespace skarnvel::host
