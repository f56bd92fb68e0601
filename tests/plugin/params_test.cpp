/*
 * Checks the parameter table, the conversions between plain, normalized and text values, and the
 * store for meter readings. The table comes first, since the later tests rely on its ids, defaults
 * and step counts. Values then go in through set_plain, set_normalized or restore and are read
 * back, with NaN, infinity, out-of-range numbers and unknown ids among the inputs. Each test
 * builds its own objects, so no state passes between them and their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "plugin/params.h"

using namespace skarnvel::plugin;

// Ids are consecutive in table order, from 66 for Mode to 82 for Mix Limit, so moving or inserting
// an entry changes the id of those after it and fails here.
TEST(Params, TableMatchesTheHostView) {
    const auto infos = param_infos();
    ASSERT_EQ(infos.size(), 17u);
    const char* names[] = {"Mode",       "Distortion",   "Low",   "High",    "Lower Mid", "Mid Freq",
                           "Saturation", "Chainsaw Mix", "Level", "Bypass",  "Low Mix",   "Crossover",
                           "Drive",      "Compression",  "Punch", "Low Cut", "Mix Limit"};
    for (std::size_t i = 0; i < infos.size(); ++i) {
        EXPECT_EQ(infos[i].id, 66u + i);
        EXPECT_EQ(infos[i].name, names[i]);
    }
    // Steps counts the intervals between values, not the values: 2 gives the three modes 0, 1 and
    // 2, 1 gives an on/off switch, and 0 means continuous.
    EXPECT_EQ(find_param(param_id::mode)->steps, 2u);
    EXPECT_EQ(find_param(param_id::bypass)->steps, 1u);
    EXPECT_EQ(find_param(param_id::level)->steps, 0u);
    EXPECT_EQ(find_param(999), nullptr);
    // The default is a float widened to double. The literal without the f suffix is a slightly
    // different double and would fail this exact comparison.
    EXPECT_EQ(find_param(param_id::distortion)->default_plain, static_cast<double>(0.35773465f));
}

TEST(Params, CollectOnAFreshSetGivesTheDefaults) {
    SkarnvelParams params;
    const auto c = params.collect();
    for (std::size_t i = 0; i < 17; ++i) {
        EXPECT_EQ(c.ids[i], 66u + i);
        EXPECT_EQ(c.values[i], param_infos()[i].default_plain);
    }
    // Index 0 is Mode, which starts at its last value, and index 9 is Bypass, which starts off.
    EXPECT_EQ(c.values[0], 2.0);
    EXPECT_EQ(c.values[9], 0.0);
}

// Mode is rounded to the nearest index before its name is looked up, so 0.5 gives Swedish. An
// index outside the list falls back to Classic: 2.6 rounds to 3 and is not clamped to Rupture,
// unlike in set_plain. Bypass reads On only above 0.5.
TEST(Params, FormatTable) {
    struct Case {
        std::uint32_t id;
        double plain;
        const char* text;
    };
    const Case cases[] = {
        {param_id::distortion, static_cast<double>(0.35773465f), "0.36"},
        {param_id::level, 0.5, "0.50"},
        {param_id::level, 1.0, "1.00"},
        {param_id::level, 0.0, "0.00"},
        {param_id::level, 0.125, "0.12"},  // exact tie rounds to even
        {param_id::level, 0.375, "0.38"},
        {param_id::mode, 0.4, "Classic"},
        {param_id::mode, 0.5, "Swedish"},
        {param_id::mode, 1.6, "Rupture"},
        {param_id::mode, 2.6, "Classic"},
        {param_id::mode, -1.0, "Classic"},
        {param_id::mode, std::nan(""), "Classic"},
        {param_id::bypass, 0.5, "Off"},
        {param_id::bypass, 0.51, "On"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_value(c.id, c.plain).value_or("<none>"), c.text) << c.id << " " << c.plain;
    }
    EXPECT_FALSE(format_value(999, 0.5).has_value());
}

TEST(Params, SetPlainClampsRoundsOrIgnores) {
    SkarnvelParams p;
    p.set_plain(param_id::distortion, 1.7);
    EXPECT_EQ(*p.plain(param_id::distortion), 1.0);
    p.set_plain(param_id::distortion, -0.2);
    EXPECT_EQ(*p.plain(param_id::distortion), 0.0);
    // NaN and infinity leave a continuous parameter unchanged, so the 0.3 set here must survive
    // both calls.
    p.set_plain(param_id::distortion, 0.3);
    p.set_plain(param_id::distortion, std::nan(""));
    p.set_plain(param_id::distortion, std::numeric_limits<double>::infinity());
    EXPECT_EQ(*p.plain(param_id::distortion), 0.3);

    // A stepped parameter rounds and then clamps: 1.5 goes up to 2, and 7.0 is held at 2. Unlike
    // Distortion it does not ignore non-finite input: NaN gives 0 and infinity gives the top
    // value.
    const std::pair<double, double> modes[] = {{2.4, 2},
                                               {7.0, 2},
                                               {-3.0, 0},
                                               {std::nan(""), 0},
                                               {1.5, 2},
                                               {0.49, 0},
                                               {std::numeric_limits<double>::infinity(), 2}};
    for (auto [in, out] : modes) {
        p.set_plain(param_id::mode, in);
        EXPECT_EQ(*p.plain(param_id::mode), out) << in;
    }
    p.set_plain(param_id::bypass, 0.5);
    EXPECT_FALSE(p.bypass());
    p.set_plain(param_id::bypass, 0.51);
    EXPECT_TRUE(p.bypass());
    EXPECT_FALSE(p.set_plain(999, 1.0));
}

TEST(Params, NormalizedMapping) {
    SkarnvelParams p;
    // Normalized values are scaled by the step count and rounded: 0.74 × 2 = 1.48 gives mode 1,
    // which reads back as 1 / 2 = 0.5, while 0.75 × 2 = 1.5 rounds up to mode 2.
    p.set_normalized(param_id::mode, 0.74);
    EXPECT_EQ(p.mode(), 1u);
    EXPECT_EQ(*p.normalized(param_id::mode), 0.5);
    p.set_normalized(param_id::mode, 0.75);
    EXPECT_EQ(p.mode(), 2u);
    p.set_normalized(param_id::mode, std::nan(""));
    EXPECT_EQ(p.mode(), 0u);
    p.set_normalized(param_id::bypass, 0.4);
    EXPECT_FALSE(p.bypass());
    p.set_normalized(param_id::bypass, 0.6);
    EXPECT_TRUE(p.bypass());
    p.set_normalized(param_id::low, 1.5);
    EXPECT_EQ(*p.normalized(param_id::low), 1.0);
    EXPECT_EQ(to_normalized(*find_param(param_id::low), std::nan("")), 0.0);
    EXPECT_FALSE(p.normalized(12).has_value());
}

TEST(Params, ParseTextIsNeverSupported) {
    for (const auto& info : param_infos()) EXPECT_FALSE(parse_text(info.id, "0.5").has_value());
}

TEST(Params, RestoreSkipsUnknownIds) {
    SkarnvelParams p;
    // Pairs are applied in order. The unknown 999 is skipped without stopping the rest, so 68 is
    // still set, and the second entry for 67 replaces 0.9 with 0.4.
    const std::pair<std::uint32_t, double> values[] = {{67, 0.9}, {999, 0.1}, {68, 0.2}, {67, 0.4}};
    p.restore(values);
    EXPECT_EQ(*p.plain(67), 0.4);
    EXPECT_EQ(*p.plain(68), 0.2);
}

// The store covers 256 ids starting at 0x1000000, so offset 255 is the last one kept. Writes
// outside that range are dropped and reads there give 0.
TEST(MeterStore, HoldsTheMeterRangeOnly) {
    MeterStore m;
    m.write(meter_id::output_right, 0.7f);
    m.write(0x1000000 + 255, 0.2f);
    m.write(0x1000000 + 256, 0.3f);
    m.write(5, 0.3f);
    EXPECT_EQ(m.read(meter_id::output_right), 0.7f);
    EXPECT_EQ(m.read(0x1000000 + 255), 0.2f);
    EXPECT_EQ(m.read(0x1000000 + 256), 0.0f);
    EXPECT_EQ(m.read(5), 0.0f);
}
