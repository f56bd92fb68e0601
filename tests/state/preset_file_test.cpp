/*
 * Checks the plug-in's own preset files from the bytes up to a loaded instance. The container
 * checks come first: header, metadata, state length and the state inside, where a bad container is
 * an error but a bad state inside a sound container is reported through the frame status. Then
 * come the metadata lines, the file names made from preset names, and the folders that are
 * searched. The last test loads files into an instance and expects a refused file to leave the
 * parameters as they were. Most tests share one valid file, built once and copied before it is
 * damaged.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "fixtures.h"
#include "framework/state_load.h"
#include "plugin/preset_file.h"

namespace {

using namespace skarnvel;
using plugin::StateFrameError;
using test::Bytes;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;
namespace fs = std::filesystem;

// The metadata is 24 bytes long, 10 for the uuid line and 14 for the name line. It starts at
// offset 12, so the state length starts at 36, which is where the "no state length" case below
// cuts. A change to this text has to change that case too.
const Bytes& bone_saw_file() {
    static const Bytes file =
        test::preset_file("uuid=bone\nname=Bone Saw\n", test::factory_blob(plugin::factory_presets[2]));
    return file;
}

TEST(PresetFile, CheckRunsInOrderAndNamesTheFailure) {
    const Bytes blob = test::default_blob();
    // An empty `error` means that the container itself is sound; `frame` is compared in that case
    // alone.
    struct Case {
        std::string label;
        Bytes file;
        std::optional<StateFrameError> error;
        plugin::FrameStatus frame = plugin::FrameStatus::Valid;
    };
    // Edits a fresh copy of a file whose metadata is "name=x". That is 6 bytes from offset 12, so
    // the state length lies at 18 and the state at 26. The offsets 8 and 18 in the cases below
    // depend on this layout.
    auto edited = [&](auto&& edit) {
        Bytes b = test::preset_file("name=x", blob);
        edit(b);
        return b;
    };
    // One byte above 256 KiB, which is 262144.
    const Bytes meta_too_long(262145, 'a');
    std::vector<Case> cases{
        {"valid", test::preset_file("name=x", blob), std::nullopt},
        {"three bytes", {'T', 'R', 'P'}, StateFrameError::InvalidPreset},
        {"wrong magic", edited([](Bytes& b) { b[3] = 'X'; }), StateFrameError::InvalidPreset},
        {"version 2", test::preset_file("name=x", blob, 2), StateFrameError::InvalidPreset},
        {"header only", {'T', 'R', 'P', 'S', 1, 0, 0, 0}, StateFrameError::InvalidPreset},
        {"metadata 262145",
         test::preset_file(std::string_view(reinterpret_cast<const char*>(meta_too_long.data()), meta_too_long.size()),
                           blob),
         StateFrameError::InvalidPreset},
        {"metadata past end", edited([](Bytes& b) { test::put_u32(b, 8, 5000); }), StateFrameError::InvalidPreset},
        {"metadata not UTF-8", test::preset_file("name=\xff", blob), StateFrameError::InvalidPreset},
        {"no state length", Bytes(bone_saw_file().begin(), bone_saw_file().begin() + 12 + 24),
         StateFrameError::InvalidPreset},
        {"state above 64 MiB", edited([](Bytes& b) { test::put_u64(b, 18, plugin::max_state_size + 1); }),
         StateFrameError::TooLarge},
        {"state cut", edited([](Bytes& b) { b.pop_back(); }), StateFrameError::InvalidPreset},
        {"trailing byte", edited([](Bytes& b) { b.push_back(0); }), StateFrameError::TrailingBytes},
        {"foreign state",
         test::preset_file("name=x", plugin::encode_state({}, {}, std::span<const std::uint8_t>{}, 42)), std::nullopt,
         plugin::FrameStatus::Foreign},
        {"broken state", test::preset_file("name=x", Bytes{'O', 'A', 'S', 'T', 1, 0, 0, 0}), std::nullopt,
         plugin::FrameStatus::Failed},
    };
    // The checks after this loop pick cases by index (7, 10 and 12), so a new case belongs at the
    // end of the table, or those numbers have to move with it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const plugin::PresetFileCheck check = plugin::check_preset_file(c.file);
        EXPECT_EQ(check.error, c.error);
        if (!c.error) {
            EXPECT_EQ(check.frame.status, c.frame);
        }
    }
    // The folder search is lenient about bytes after the state but nothing else.
    Bytes trailing = bone_saw_file();
    trailing.push_back(0);
    // The same extra byte is TrailingBytes for check_preset_file, so a file can be listed and
    // still be refused when it is loaded.
    EXPECT_TRUE(plugin::listable_preset(trailing).has_value());
    EXPECT_FALSE(plugin::listable_preset(cases[12].file).has_value());  // foreign
    EXPECT_FALSE(plugin::listable_preset(cases[7].file).has_value());   // not UTF-8
    EXPECT_FALSE(plugin::listable_preset(cases[10].file).has_value());  // cut
}

TEST(PresetFile, MetadataLines) {
    // A line splits at its first equals sign, so the name keeps its second one. Keys match
    // exactly: the line with a leading space and the one in capitals would otherwise replace the
    // name, because the last of two equal keys wins, as the author shows. A carriage return before
    // the line feed is dropped, and so are empty tags.
    const plugin::PresetMetadata meta = plugin::parse_preset_metadata(
        "uuid=abc\r\nname=Saw = Blade\n name=ignored\nNAME=ignored\nno equals sign\nauthor=First\nauthor=Second\n"
        "comment=\ntags=heavy,,metal,\ndefault=1 \nunknown=x");
    EXPECT_EQ(meta.uuid, "abc");
    EXPECT_EQ(meta.name, "Saw = Blade");
    EXPECT_EQ(meta.author, "Second");
    // A key with nothing after the equals sign gives an empty text, while a key that does not
    // occur, like the category, gives no value.
    EXPECT_EQ(meta.comment, "");
    EXPECT_FALSE(meta.category.has_value());
    EXPECT_EQ(meta.tags, (std::vector<std::string>{"heavy", "metal"}));
    EXPECT_FALSE(meta.is_default);  // only exactly "1"
    EXPECT_TRUE(plugin::parse_preset_metadata("default=1").is_default);
    EXPECT_FALSE(plugin::parse_preset_metadata("").name.has_value());
}

TEST(PresetFile, Sanitiser) {
    // A run of forbidden characters becomes one dash, then spaces, dots and dashes are trimmed at
    // both ends, so "<>" ends up empty. The split literals are needed because b is a hexadecimal
    // digit and would otherwise be read as part of the escape before it.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Grumvex Audio", "Grumvex Audio"},
        {"Skarnvel", "Skarnvel"},
        {"a/b\\c", "a-b-c"},
        {"a:*?b", "a-b"},
        {"a\x01\x1f|b", "a-b"},
        {"a\xc2\x85"
         "b",
         "a-b"},                         // C1 control
        {"caf\xc3\xa9", "caf\xc3\xa9"},  // é stays
        {"  ..-name-.. ", "name"},
        {"<>", ""},
        {"a\x7f"
         "b",
         "a-b"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(plugin::sanitize_file_name(in), out) << in;
}

// Files and folders of one level are sorted together, capitals before small letters, so "a/z"
// comes between "B" and "b". The two names that differ only in case need a file system that tells
// them apart.
TEST(PresetFolders, SearchIsSortedDepthFirstSixLevelsAndOnlyOurExtension) {
    TempDir dir;
    const fs::path& root = dir.path();
    const Bytes& file = bone_saw_file();
    write_file(root / "b.oastpreset", file);
    write_file(root / "a" / "z.oastpreset", file);
    write_file(root / "B.oastpreset", file);
    write_file(root / "c.OASTPRESET", file);
    write_file(root / "d.oastpreset.bak", file);
    write_file(root / "e.fxp", file);
    fs::path deep = root;
    // Makes one level more than the search descends, so level7 must be missing from the result.
    for (int level = 1; level <= 7; ++level) {
        deep /= "d" + std::to_string(level);
        write_file(deep / ("level" + std::to_string(level) + ".oastpreset"), file);
    }
    std::vector<std::string> found;
    // generic_string uses forward slashes on all platforms, which lets one expected list serve
    // them all.
    for (const fs::path& p : plugin::preset_files_in(root)) found.push_back(fs::relative(p, root).generic_string());
    const std::vector<std::string> expected{
        "B.oastpreset",
        "a/z.oastpreset",
        "b.oastpreset",
        "d1/d2/d3/d4/d5/d6/level6.oastpreset",
        "d1/d2/d3/d4/d5/level5.oastpreset",
        "d1/d2/d3/d4/level4.oastpreset",
        "d1/d2/d3/level3.oastpreset",
        "d1/d2/level2.oastpreset",
        "d1/level1.oastpreset",
    };
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(plugin::preset_files_in(root / "missing").empty());
}

TEST(PresetFolders, FactoryAndUserFolders) {
    TempDir dir;
    const fs::path& root = dir.path();
    // A plain file: "<stem>.presets" beside it, only when it exists.
    write_file(root / "Skarnvel.clap", {1});
    EXPECT_FALSE(plugin::factory_preset_folder((root / "Skarnvel.clap").string()).has_value());
    fs::create_directories(root / "Skarnvel.presets");
    EXPECT_EQ(plugin::factory_preset_folder((root / "Skarnvel.clap").string()), root / "Skarnvel.presets");
    // A bundle folder.
    fs::create_directories(root / "Skarnvel.vst3" / "Contents" / "Resources" / "Presets");
    EXPECT_EQ(plugin::factory_preset_folder((root / "Skarnvel.vst3").string()),
              root / "Skarnvel.vst3" / "Contents" / "Resources" / "Presets");
    EXPECT_FALSE(plugin::factory_preset_folder("").has_value());

    const fs::path tail = fs::path("Oast") / "Grumvex Audio" / "Skarnvel" / "presets";
    {
        ScopedEnv appdata("APPDATA", (root / "roaming").c_str());
        ScopedEnv xdg("XDG_DATA_HOME", (root / "xdg").c_str());
        // APPDATA goes before XDG_DATA_HOME when both are set. The path is worked out whether or
        // not the folder exists; user_preset_folder gives it once it does.
        EXPECT_EQ(plugin::user_preset_folder_path(), root / "roaming" / tail);
        EXPECT_FALSE(plugin::user_preset_folder().has_value());
        fs::create_directories(root / "roaming" / tail);
        EXPECT_EQ(plugin::user_preset_folder(), root / "roaming" / tail);
    }
    {
        ScopedEnv appdata("APPDATA", nullptr);
        ScopedEnv xdg("XDG_DATA_HOME", (root / "xdg").c_str());
        EXPECT_EQ(plugin::user_preset_folder_path(), root / "xdg" / tail);
    }
    {
        ScopedEnv appdata("APPDATA", "");
        ScopedEnv xdg("XDG_DATA_HOME", "relative/ignored");
        ScopedEnv home("HOME", root.c_str());
        // An empty APPDATA counts as not set, and a relative XDG_DATA_HOME is ignored as the XDG
        // rules ask, which leaves the default below HOME.
        EXPECT_EQ(plugin::user_preset_folder_path(), root / ".local" / "share" / tail);
    }
}

TEST(PresetLoad, AppliesTheFileOrChangesNothing) {
    TempDir dir;
    const fs::path good = dir.path() / "bone.oastpreset";
    write_file(good, bone_saw_file());
    Bytes trailing = bone_saw_file();
    trailing.push_back(0);
    write_file(dir.path() / "trailing.oastpreset", trailing);
    write_file(dir.path() / "foreign.oastpreset",
               test::preset_file("name=x", plugin::encode_state({}, {}, std::span<const std::uint8_t>{}, 42)));

    framework::Instance instance;
    // Switched on before the snapshot, so the last line of this test can tell whether a preset
    // load has reset it.
    instance.params().set_plain(plugin::param_id::bypass, 1.0);
    const auto before = instance.params().collect();
    // The last name is the folder itself, a path that exists but is not a file.
    for (const char* bad : {"trailing.oastpreset", "foreign.oastpreset", "missing.oastpreset", "."}) {
        EXPECT_FALSE(framework::load_preset_file(instance, dir.path() / bad).ok) << bad;
        EXPECT_EQ(instance.params().collect().values, before.values) << bad;
    }
    const framework::StateLoadResult result = framework::load_preset_file(instance, good);
    EXPECT_TRUE(result.ok) << result.reason;
    EXPECT_TRUE(result.changed);
    EXPECT_EQ(plugin::active_name(instance.params()), "Bone Saw");
    EXPECT_TRUE(instance.params().bypass());  // presets never touch Bypass
}

}  // namespace
