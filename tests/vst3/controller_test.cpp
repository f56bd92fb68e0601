// The edit controller through the loaded module: parameter descriptions, normalized/plain
// mapping, display texts, values and the controller's own (empty) state.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vst3_host_harness.h"

namespace {

using namespace vst3host;

// A step count of 0 marks a continuous parameter, and n means n + 1 discrete values, so Mode with
// 2 has three and Bypass with 1 has two. Row i is compared with list index i, so the order of rows
// matters as much as their content.
struct Expected {
    sv::ParamID id;
    const char* name;
    sb::int32 steps;
    // Held in 0..1, so Mode's 1.0 is its last choice, plain value 2. Distortion's default is a
    // float widened to double: the literal 0.35773465 written as a double differs from it by more
    // than EXPECT_DOUBLE_EQ tolerates.
    double default_normalized;
};

// Ids in list order, names, step counts and defaults as hosts must see them.
const Expected expected_params[] = {
    {66, "Mode", 2, 1.0},        {67, "Distortion", 0, static_cast<double>(0.35773465f)},
    {68, "Low", 0, 0.8},         {69, "High", 0, 0.96},
    {70, "Lower Mid", 0, 0.38},  {71, "Mid Freq", 0, 0.76},
    {72, "Saturation", 0, 0.65}, {73, "Chainsaw Mix", 0, 0.8},
    {74, "Level", 0, 0.5},       {75, "Bypass", 1, 0.0},
    {76, "Low Mix", 0, 0.12},    {77, "Crossover", 0, 0.34},
    {78, "Drive", 0, 0.42},      {79, "Compression", 0, 0.25},
    {80, "Punch", 0, 0.66},      {81, "Low Cut", 0, 0.7},
    {82, "Mix Limit", 0, 0.5},
};

TEST(Vst3Controller, ParameterInfos) {
    Module module;
    Plugin plugin(module);
    auto& controller = *plugin.controller;
    // The loop below indexes the table by this count, so a mismatch ends the test here.
    ASSERT_EQ(controller.getParameterCount(), 17);

    for (sb::int32 i = 0; i < 17; ++i) {
        const Expected& e = expected_params[i];
        sv::ParameterInfo info{};
        ASSERT_EQ(controller.getParameterInfo(i, info), sb::kResultOk);
        EXPECT_EQ(info.id, e.id) << i;
        EXPECT_EQ(narrow(info.title), e.name);
        EXPECT_EQ(narrow(info.shortTitle), e.name);
        EXPECT_EQ(narrow(info.units), "");
        EXPECT_EQ(info.stepCount, e.steps) << e.name;
        EXPECT_DOUBLE_EQ(info.defaultNormalizedValue, e.default_normalized) << e.name;
        EXPECT_EQ(info.flags, sv::ParameterInfo::kCanAutomate) << e.name;
        EXPECT_EQ(info.unitId, 0);
        // A fresh instance sits at the defaults.
        EXPECT_DOUBLE_EQ(controller.getParamNormalized(e.id), e.default_normalized) << e.name;
    }
    sv::ParameterInfo info{};
    // The marker 1234 belongs to no parameter, so finding it intact after both calls shows that a
    // refused index leaves the caller's record alone. Index 17 is the first one past the end.
    info.id = 1234;
    EXPECT_EQ(controller.getParameterInfo(-1, info), sb::kInvalidArgument);
    EXPECT_EQ(controller.getParameterInfo(17, info), sb::kInvalidArgument);
    EXPECT_EQ(info.id, 1234u);
}

TEST(Vst3Controller, NormalizedPlainMapping) {
    Module module;
    Plugin plugin(module);
    auto& controller = *plugin.controller;
    // Both tables share this row type: the first feeds normalized and expects plain, the second
    // feeds plain and expects normalized.
    struct Case {
        sv::ParamID id;
        double normalized, plain;
    };
    // A stepped value is scaled by its step count and rounded: for Mode 0.74 * 2 = 1.48 gives 1,
    // while 0.75 * 2 = 1.5 gives 2. Continuous parameters map one to one after clamping to 0..1,
    // and NaN ends at 0.
    const Case to_plain[] = {
        {66, 0.0, 0.0},  {66, 0.5, 1.0}, {66, 0.74, 1.0},
        {66, 0.75, 2.0}, {66, 1.0, 2.0}, {66, std::numeric_limits<double>::quiet_NaN(), 0.0},
        {67, 0.3, 0.3},  {67, 1.7, 1.0}, {67, -0.2, 0.0},
        {75, 0.49, 0.0}, {75, 0.5, 1.0}, {75, 1.0, 1.0},
    };
    for (const Case& c : to_plain)
        EXPECT_DOUBLE_EQ(controller.normalizedParamToPlain(c.id, c.normalized), c.plain) << c.id << " " << c.normalized;

    // Plain input is clamped to the parameter's own range before scaling back: Mode 7 becomes 2,
    // and 2 / 2 = 1.0.
    const Case to_normalized[] = {
        {66, 0.0, 0.0},
        {66, 0.5, 1.0},
        {66, 1.0, 2.0},
        {66, 1.0, 7.0},
        {67, 0.3, 0.3},
        {67, 1.0, 1.7},
        {67, 0.0, std::numeric_limits<double>::quiet_NaN()},
        {75, 1.0, 1.0},
        {75, 0.0, 0.0},
    };
    for (const Case& c : to_normalized)
        EXPECT_DOUBLE_EQ(controller.plainParamToNormalized(c.id, c.plain), c.normalized) << c.id << " " << c.plain;
}

TEST(Vst3Controller, DisplayTexts) {
    Module module;
    Plugin plugin(module);
    auto& controller = *plugin.controller;
    struct Case {
        sv::ParamID id;
        double normalized;
        const char* text;
    };
    // Continuous values show two decimals. Mode picks its name by the same rounding as the plain
    // mapping: 0.2 * 2 = 0.4 goes to Classic, 0.8 * 2 = 1.6 to Rupture.
    const Case cases[] = {
        {67, static_cast<double>(0.35773465f), "0.36"},
        {74, 0.5, "0.50"},
        {74, 1.0, "1.00"},
        {82, 0.0, "0.00"},
        {66, 0.0, "Classic"},
        {66, 0.2, "Classic"},
        {66, 0.5, "Swedish"},
        {66, 0.8, "Rupture"},
        {66, 1.0, "Rupture"},
        {75, 0.0, "Off"},
        {75, 0.49, "Off"},
        {75, 0.51, "On"},
        {75, 1.0, "On"},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so text left by the previous one cannot satisfy the comparison.
        sv::String128 text{};
        ASSERT_EQ(controller.getParamStringByValue(c.id, c.normalized, text), sb::kResultOk) << c.text;
        EXPECT_EQ(narrow(text), c.text) << c.id << " " << c.normalized;
    }

    sv::String128 text{};
    EXPECT_EQ(controller.getParamStringByValue(9999, 0.5, text), sb::kResultFalse);
    EXPECT_EQ(controller.getParamStringByValue(67, 0.5, nullptr), sb::kInvalidArgument);

    // Typed entry is not offered, not even for a plain number.
    sv::String128 typed{'0', '.', '5', 0};
    // An arbitrary start value that must survive both refusals, hence the exact comparison.
    sv::ParamValue value = 0.123;
    EXPECT_EQ(controller.getParamValueByString(67, typed, value), sb::kResultFalse);
    EXPECT_EQ(controller.getParamValueByString(66, typed, value), sb::kResultFalse);
    EXPECT_EQ(value, 0.123);
}

TEST(Vst3Controller, SetParamNormalizedWritesTheParameterSet) {
    Module module;
    Plugin plugin(module);
    auto& controller = *plugin.controller;

    EXPECT_EQ(controller.setParamNormalized(67, 0.9), sb::kResultOk);
    EXPECT_DOUBLE_EQ(controller.getParamNormalized(67), 0.9);
    // Stepped parameters read back snapped, not as sent: 0.74 rounds to plain 1, which is 0.5
    // normalized.
    EXPECT_EQ(controller.setParamNormalized(66, 0.74), sb::kResultOk);
    EXPECT_DOUBLE_EQ(controller.getParamNormalized(66), 0.5);
    EXPECT_EQ(controller.setParamNormalized(75, 0.51), sb::kResultOk);
    EXPECT_DOUBLE_EQ(controller.getParamNormalized(75), 1.0);
    // A finite value out of range is clamped and accepted, unlike the non-finite ones below.
    EXPECT_EQ(controller.setParamNormalized(68, 3.0), sb::kResultOk);
    EXPECT_DOUBLE_EQ(controller.getParamNormalized(68), 1.0);

    // Junk changes nothing.
    EXPECT_EQ(controller.setParamNormalized(9999, 0.5), sb::kResultFalse);
    EXPECT_EQ(controller.setParamNormalized(67, std::numeric_limits<double>::quiet_NaN()), sb::kInvalidArgument);
    EXPECT_EQ(controller.setParamNormalized(67, std::numeric_limits<double>::infinity()), sb::kInvalidArgument);
    // Still the value from the first write, so neither refused call touched it.
    EXPECT_DOUBLE_EQ(controller.getParamNormalized(67), 0.9);
    EXPECT_EQ(controller.getParamNormalized(9999), 0.0);

    // The processor reads the same set: a change made on the controller side is what it processes
    // with, and what it then reports back.
    ASSERT_TRUE(plugin.activate(48000.0, 64));
    // No parameter changes are passed, so the block itself must leave the controller's value
    // standing.
    ASSERT_EQ(plugin.process(64), sb::kResultOk);
    EXPECT_DOUBLE_EQ(controller.getParamNormalized(67), 0.9);
}

TEST(Vst3Controller, ControllerStateIsEmpty) {
    Module module;
    Plugin plugin(module);
    MemoryStream stream;
    EXPECT_EQ(plugin.controller->getState(&stream), sb::kResultOk);
    EXPECT_TRUE(stream.data.empty());
    // The stream is still empty here, so restoring from no data at all has to succeed.
    EXPECT_EQ(plugin.controller->setState(&stream), sb::kResultOk);
    EXPECT_EQ(plugin.controller->setComponentState(&stream), sb::kResultOk);
    EXPECT_EQ(plugin.controller->getState(nullptr), sb::kInvalidArgument);
    EXPECT_EQ(plugin.controller->setState(nullptr), sb::kInvalidArgument);
    EXPECT_EQ(plugin.component->getState(nullptr), sb::kInvalidArgument);
    EXPECT_EQ(plugin.component->setState(nullptr), sb::kInvalidArgument);
}

}  // namespace
