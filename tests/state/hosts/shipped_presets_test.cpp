// The factory preset files the build writes into the bundles.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "plugin/factory_presets.h"
#include "plugin/preset_file.h"

namespace {

using namespace skarnvel::plugin;
namespace fs = std::filesystem;

// Runs the same checks on the CLAP and VST3 preset folders, since each bundle carries its own copy
// of the files.
TEST(ShippedPresets, EveryFactoryPresetIsAValidFileThatRecallsItsRow) {
    for (const fs::path& folder :
         {fs::path(SKARNVEL_BUNDLE_DIR) / "Skarnvel.presets",
          fs::path(SKARNVEL_BUNDLE_DIR) / "Skarnvel.vst3" / "Contents" / "Resources" / "Presets"}) {
        SCOPED_TRACE(folder.string());
        const std::vector<fs::path> files = preset_files_in(folder);
        // A missing or surplus file ends the test here, before the contents are read.
        ASSERT_EQ(files.size(), factory_preset_count);
        std::set<std::string> names;
        std::set<std::string> uuids;
        for (const fs::path& path : files) {
            const auto bytes = read_small_file(path);
            ASSERT_TRUE(bytes.has_value());
            const PresetFileCheck check = check_preset_file(*bytes);
            ASSERT_TRUE(check.valid()) << path;
            const PresetMetadata meta = parse_preset_metadata(check.metadata);
            // These fields are optional in the parsed result, and name and uuid are dereferenced
            // below, so they must be present first.
            ASSERT_TRUE(meta.name && meta.uuid && meta.comment && meta.category);
            EXPECT_EQ(meta.author, "Grumvex Audio");
            EXPECT_EQ(path.stem().string(), sanitize_file_name(*meta.name));
            names.insert(*meta.name);
            uuids.insert(*meta.uuid);

            SkarnvelParams params;
            // Bypass is switched on beforehand so that a file which stored it as off would be
            // caught at the end.
            params.set_plain(param_id::bypass, 1.0);
            for (const StateEntry& entry : decode_state(check.state, check.frame).entries) {
                params.set_plain(entry.id, entry.plain);
            }
            EXPECT_EQ(active_name(params), *meta.name);
            EXPECT_TRUE(params.bypass());  // the files leave Bypass alone
        }
        // Sets drop duplicates, so a full count proves that no two files share a name or, below, a
        // uuid.
        EXPECT_EQ(names.size(), factory_preset_count);
        EXPECT_EQ(uuids.size(), factory_preset_count);
    }
}

}  // namespace
