/*
 * Checks the factory preset table in three directions: the rows themselves, the list of parameter
 * targets a row expands into, and the lookup that turns current values back into a row's name. The
 * helper apply writes a row into a parameter set, and active_name then has to find that row again.
 * active_name also accepts a callable from parameter id to normalized value, which lets the
 * tolerance test shift one value without a parameter set.
 */
#include "plugin/factory_presets.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using namespace skarnvel::plugin;

// A failed ASSERT here returns from this helper only, so the calling test records the failure and
// carries on.
void apply(SkarnvelParams& params, const FactoryPreset& preset) {
    for (const PresetTarget& t : targets(preset)) ASSERT_TRUE(params.set_normalized(t.id, t.normalized));
}

TEST(FactoryPresets, TableIsWellFormed) {
    std::set<std::string_view> names;
    for (const FactoryPreset& p : factory_presets) {
        EXPECT_TRUE(names.insert(p.name).second) << p.name;
        EXPECT_LE(p.voicing, 2);
        for (float v : p.values) {
            EXPECT_GE(v, 0.0f) << p.name;
            EXPECT_LE(v, 1.0f) << p.name;
        }
    }
    EXPECT_EQ(factory_presets.front().name, "Full Chainsaw");
    EXPECT_EQ(factory_presets.back().name, "Total Meltdown");
    // Level of "Full Chainsaw" is the single-precision number nearest 0.268333.
    EXPECT_EQ(factory_presets[0].values[7], 0.268333f);
    EXPECT_EQ(find_factory_preset("Bone Saw"), 2);
    EXPECT_EQ(find_factory_preset("bone saw"), -1);
}

TEST(FactoryPresets, TargetsSetModeFirstThenContinuousInIdOrderWithoutBypass) {
    const FactoryPreset& bass = factory_presets[static_cast<std::size_t>(find_factory_preset("Bass Crusher"))];
    const auto t = targets(bass);
    // Ids 66 to 82 with 75 left out, which gives exactly the 16 targets.
    const std::uint32_t expected_ids[16] = {66, 67, 68, 69, 70, 71, 72, 73, 74, 76, 77, 78, 79, 80, 81, 82};
    for (std::size_t i = 0; i < t.size(); ++i) EXPECT_EQ(t[i].id, expected_ids[i]);
    EXPECT_EQ(t[0].normalized, 0.0);                            // Classic
    // The table holds floats: 0.86f widened to double is not the double 0.86, so the cast is
    // needed for exact equality.
    EXPECT_EQ(t[9].normalized, static_cast<double>(0.86f));     // Low Mix, widened float
    EXPECT_EQ(t[15].normalized, static_cast<double>(0.74f));    // Mix Limit
    EXPECT_EQ(targets(factory_presets[0])[0].normalized, 0.5);  // Swedish
    EXPECT_EQ(targets(factory_presets[2])[0].normalized, 1.0);  // Rupture
}

TEST(FactoryPresets, EveryRowAppliedIsNamedItselfAndDefaultsMatchNone) {
    SkarnvelParams fresh;
    EXPECT_EQ(active_name(fresh), "Current settings");
    for (const FactoryPreset& p : factory_presets) {
        SkarnvelParams params;
        apply(params, p);
        EXPECT_EQ(active_name(params), p.name);
    }
}

TEST(FactoryPresets, ActiveNameFollowsComparedParametersButIgnoresBypass) {
    const FactoryPreset& bone = factory_presets[2];
    SkarnvelParams params;
    apply(params, bone);
    ASSERT_EQ(active_name(params), "Bone Saw");

    params.set_plain(param_id::bypass, 1.0);
    EXPECT_EQ(active_name(params), "Bone Saw");

    params.set_plain(param_id::level, *params.plain(param_id::level) + 0.001);
    EXPECT_EQ(active_name(params), "Current settings");

    // Writing the row again undoes the level change, so the mode alone explains the next mismatch.
    apply(params, bone);
    params.set_normalized(param_id::mode, 0.0);
    EXPECT_EQ(active_name(params), "Current settings");
}

TEST(FactoryPresets, ToleranceIsOneTenThousandth) {
    const FactoryPreset& bone = factory_presets[2];
    struct Case {
        double distortion_offset;
        bool matches;
    };
    // The offsets lie on either side of 0.0001 but not on it, where rounding would decide the
    // result.
    for (const Case c :
         {Case{0.0, true}, Case{0.00009, true}, Case{-0.00009, true}, Case{0.0002, false}, Case{-0.0002, false}}) {
        const auto read = [&](std::uint32_t id) {
            for (const PresetTarget& t : targets(bone)) {
                if (t.id == id) return t.id == param_id::distortion ? t.normalized + c.distortion_offset : t.normalized;
            }
            return 0.0;
        };
        EXPECT_EQ(active_name(read), c.matches ? "Bone Saw" : "Current settings") << c.distortion_offset;
    }
    // Mode is compared in double precision with the same tolerance.
    const auto mode_off = [&](std::uint32_t id) {
        // This row's mode is 1.0 normalized, so it reads as 0.9998 here.
        for (const PresetTarget& t : targets(bone)) {
            if (t.id == id) return t.id == param_id::mode ? t.normalized - 0.0002 : t.normalized;
        }
        return 0.0;
    };
    EXPECT_EQ(active_name(mode_off), "Current settings");
}

}  // namespace
