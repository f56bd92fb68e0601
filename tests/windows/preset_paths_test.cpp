// Preset folders and files on Windows: paths cross the host interfaces as UTF-8 while Windows
// keeps them in UTF-16, and names outside the ANSI code page must survive both ways.
#include <gtest/gtest.h>
#include <process.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plugin/identity.h"
#include "plugin/preset_file.h"

namespace fs = std::filesystem;
using namespace skarnvel::plugin;

namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        // Uses the process id so that parallel runs don't share a folder, and clears whatever an
        // earlier run with the same id left there. The u-umlaut and the kanji put characters
        // outside many ANSI code pages into the paths built below it.
        path = fs::temp_directory_path() / (L"skarnvel-\u00fc\u65e5-" + std::to_wstring(_getpid()));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() {
        // The error_code overload keeps a failed clean-up, such as a file still held open, from
        // throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so it is closed at the end of this statement and the bytes can be
    // read as soon as the function returns.
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

TEST(WindowsPaths, Utf8TextAndWidePathsConvertBothWays) {
    // The second UTF-8 literal is split before "deg" because d and e are hex digits: unsplit, they
    // would be taken into the \xb8 escape.
    const struct {
        const char* utf8;
        const wchar_t* wide;
    } cases[] = {
        {"Skarnvel", L"Skarnvel"},
        {"\xc3\x86r\xc3\xb8 \xc3\xb8"
         "deg\xc3\xa5rd",
         L"\u00c6r\u00f8 \u00f8deg\u00e5rd"},
        {"\xe6\x97\xa5\xe6\x9c\xac", L"\u65e5\u672c"},
        {"\xf0\x9d\x84\x9e clef", L"\U0001D11E clef"},  // beyond the BMP: a surrogate pair
    };
    for (const auto& c : cases) {
        const fs::path path = path_from_utf8(c.utf8);
        EXPECT_EQ(path.wstring(), std::wstring(c.wide)) << c.utf8;
        EXPECT_EQ(path_to_utf8(path), std::string(c.utf8)) << c.utf8;
    }
}

TEST(WindowsPaths, FactoryFolderBesideTheFileOrInsideTheBundle) {
    TempDir dir;
    const fs::path file = dir.path / L"Skarnvel.clap";
    // Plain text is enough, as the lookup is expected to work from the path without a loadable
    // library.
    write_file(file, "not a real library");
    EXPECT_FALSE(factory_preset_folder(path_to_utf8(file)).has_value());  // no folder yet
    fs::create_directories(dir.path / L"Skarnvel.presets");
    const auto beside = factory_preset_folder(path_to_utf8(file));
    ASSERT_TRUE(beside.has_value());
    // Compares the folders on disk rather than their spelling, so differing separators or letter
    // case in the returned path don't matter.
    EXPECT_TRUE(fs::equivalent(*beside, dir.path / L"Skarnvel.presets"));

    const fs::path bundle = dir.path / L"Bundle \u00e9" / L"Skarnvel.vst3";
    fs::create_directories(bundle / L"Contents" / L"Resources" / L"Presets");
    const auto inside = factory_preset_folder(path_to_utf8(bundle));
    ASSERT_TRUE(inside.has_value());
    EXPECT_TRUE(fs::equivalent(*inside, bundle / L"Contents" / L"Resources" / L"Presets"));
}

TEST(WindowsPaths, PresetFilesWithNamesOutsideTheCodePageAreListedAndRead) {
    TempDir dir;
    // preset_extension comes without its dot, so the dot is added here and again for the UTF-8
    // names below.
    const std::wstring ext = L"." + path_from_utf8(std::string(preset_extension)).wstring();
    write_file(dir.path / (L"b" + ext), "B");
    write_file(dir.path / (L"\u00e4" + ext), "umlaut");      // UTF-8 C3 A4: after 'b'
    write_file(dir.path / (L"\U0001F3B8" + ext), "guitar");  // UTF-8 F0..: last
    write_file(dir.path / L"sub" / (L"c" + ext), "C");
    write_file(dir.path / L"notes.txt", "skip");
    const std::vector<fs::path> files = preset_files_in(dir.path);
    std::vector<std::string> names;
    for (const auto& f : files) names.push_back(path_to_utf8(fs::relative(f, dir.path).generic_wstring()));
    const std::string e = "." + std::string(preset_extension);
    // The expected order follows the UTF-8 bytes of the relative path, not the order of creation:
    // 62 for b, 73 for sub/c, C3 for the umlaut, F0 for the guitar. The text file is left out.
    EXPECT_EQ(names, (std::vector<std::string>{"b" + e, "sub/c" + e, "\xc3\xa4" + e, "\xf0\x9f\x8e\xb8" + e}));
    const auto bytes = read_small_file(dir.path / (L"\u00e4" + ext));
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "umlaut");
}

TEST(WindowsPaths, UserFolderIsBelowAppData) {
    TempDir dir;
    const wchar_t* old = _wgetenv(L"APPDATA");
    // Copies the old value because changing the variable may invalidate the pointer from _wgetenv.
    const std::wstring saved = old != nullptr ? old : L"";
    const fs::path appdata = dir.path / L"Roaming \u0416";
    ASSERT_EQ(_wputenv_s(L"APPDATA", appdata.c_str()), 0);
    const auto folder = user_preset_folder_path();
    // Restores the variable before the first check on the result, so a failing ASSERT can't leave
    // later tests with the changed one.
    _wputenv_s(L"APPDATA", saved.c_str());
    ASSERT_TRUE(folder.has_value());
    const fs::path expected = appdata / path_from_utf8(user_folder_root) / path_from_utf8(identity.vendor) /
                              path_from_utf8(identity.name) / L"presets";
    // Compares text, since the Roaming folder is not created here and fs::equivalent needs paths
    // that exist.
    EXPECT_EQ(folder->wstring(), expected.wstring());
}
