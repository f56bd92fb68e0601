/*
 * Exercises the validate overloads, which return an empty optional for usable input and otherwise
 * describe the first failure. The control tests start from a set that passes, spoil chosen fields
 * and compare the reported kind and field name. Together they pin the order of the checks, the
 * closed range from 0 to 1, and which fields each part answers for. The geometry test does the
 * same for block size, alignment and sample rate.
 */
#include <gtest/gtest.h>

#include <limits>

#include "dsp/controls.h"

namespace skarnvel::dsp {
namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// The baseline has to pass validate as it stands, including the fields left at their defaults.
// Otherwise a case could report a failure it did not cause.
BrakmoorControls valid() {
    BrakmoorControls c;
    c.input = 0.5f;
    c.grinder.filth = 0.3f;
    c.meat_path.meat = 1.0f;
    return c;
}

// The order is input, then the grinder fields, then the meat fields. A case that spoils two fields
// shows which is reported: with input NaN and filth 2, only input is named.
TEST(Validation, FirstFailureInDocumentedOrder) {
    struct Case {
        const char* what;
        void (*edit)(BrakmoorControls&);
        DspControlErrorKind kind;
        std::string_view field;
    };
    // The first case uses the next float above 1, so the upper bound has no tolerance. The saw
    // blend case shows the same below 0 with -1e-9.
    const Case cases[] = {
        {"filth just above 1", [](BrakmoorControls& c) { c.grinder.filth = 1.0000001f; },
         DspControlErrorKind::OutOfRange, "filth"},
        {"input NaN before filth 2",
         [](BrakmoorControls& c) {
             c.input = nan;
             c.grinder.filth = 2.0f;
         },
         DspControlErrorKind::NonFinite, "input"},
        {"grinder level before meat",
         [](BrakmoorControls& c) {
             c.meat_path.meat = -0.1f;
             c.grinder.grinder_level = inf;
         },
         DspControlErrorKind::NonFinite, "grinder level"},
        {"saw blend", [](BrakmoorControls& c) { c.grinder.saw_blend = -1e-9f; }, DspControlErrorKind::OutOfRange,
         "saw blend"},
        {"meat crossover", [](BrakmoorControls& c) { c.meat_path.meat_crossover = -inf; },
         DspControlErrorKind::NonFinite, "meat crossover"},
        {"meat blend last", [](BrakmoorControls& c) { c.meat_path.meat_blend = 1.5f; }, DspControlErrorKind::OutOfRange,
         "meat blend"},
        {"grinder high before body",
         [](BrakmoorControls& c) {
             // Both values fail in the same way, so only the reported name reveals which field was
             // checked first.
             c.grinder.body = 9.0f;
             c.grinder.grinder_high = 9.0f;
         },
         DspControlErrorKind::OutOfRange, "grinder high"},
    };
    for (const Case& k : cases) {
        // Each case edits a fresh copy, so earlier damage cannot leak into later cases.
        BrakmoorControls c = valid();
        k.edit(c);
        const ControlCheck e = validate(c);
        // Must be fatal, because the next lines dereference the optional.
        ASSERT_TRUE(e.has_value()) << k.what;
        EXPECT_EQ(e->kind, k.kind) << k.what;
        EXPECT_EQ(e->field, k.field) << k.what;
    }
}

TEST(Validation, NegativeZeroBoundsAndUncheckedByteAccepted) {
    BrakmoorControls c = valid();
    MeatControls& m = c.meat_path;
    GrinderControls& g = c.grinder;
    float* fields[] = {&c.input,      &m.meat,       &m.meat_crossover, &m.meat_drive,   &m.meat_crush,   &m.meat_punch,
                       &m.meat_tight, &m.meat_blend, &g.filth,          &g.grinder_low,  &g.grinder_high, &g.body,
                       &g.bite,       &g.voltage,    &g.saw_blend,      &g.grinder_level};
    // Negative zero compares equal to 0, so it passes the lower bound in all sixteen float fields.
    // The second round does the same for the upper bound, 1.
    for (float* f : fields) *f = -0.0f;
    EXPECT_FALSE(validate(c).has_value());
    for (float* f : fields) *f = 1.0f;
    // voice is not range checked, so even 7 is accepted here.
    c.grinder.voice = 7;
    EXPECT_FALSE(validate(c).has_value());
}

// Each part's overload looks at its own fields only: the bad input is ignored, and the grinder and
// meat errors do not mask each other.
TEST(Validation, PartsCheckTheirOwnFields) {
    BrakmoorControls c = valid();
    c.input = nan;  // not part of either
    c.grinder.voltage = 2.0f;
    c.meat_path.meat_tight = nan;
    EXPECT_EQ(validate(c.grinder), (DspControlError{DspControlErrorKind::OutOfRange, "voltage"}));
    EXPECT_EQ(validate(c.meat_path), (DspControlError{DspControlErrorKind::NonFinite, "meat tight"}));
}

// The values are maximum block, alignment and sample rate. The rate cases sit at 7999 and 384001,
// and the error carries the refused rate with it.
TEST(Validation, Geometry) {
    EXPECT_FALSE(validate(HostGeometry{16384, 0, 48000}).has_value());
    EXPECT_EQ(validate(HostGeometry{16384, 0, 7999}),
              (DspPrepareError{DspPrepareErrorKind::UnsupportedSampleRate, 7999}));
    EXPECT_EQ(validate(HostGeometry{16384, 0, 384001})->kind, DspPrepareErrorKind::UnsupportedSampleRate);
    EXPECT_EQ(validate(HostGeometry{0, 0, 48000})->kind, DspPrepareErrorKind::EmptyMaximumBlock);
    EXPECT_EQ(validate(HostGeometry{512, 1u << 30, 48000})->kind, DspPrepareErrorKind::AlignmentTooLarge);
}

}  // namespace
}  // namespace skarnvel::dsp
