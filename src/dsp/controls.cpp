/*
 * Checks control records and host geometry before a chain uses them, changing nothing and
 * reporting the first failure. Each record is laid out as a list of values with names, and one
 * shared loop tests them, so list order decides which error is seen.
 */
#include "dsp/controls.h"

#include <cmath>

namespace skarnvel::dsp {

namespace {

// The names are string literals, so an error can keep its view after the array is gone.
struct Field {
    float value;
    std::string_view name;
};

template <std::size_t N>
ControlCheck first_failure(const Field (&fields)[N]) noexcept {
    for (const Field& f : fields) {
        // Tested first because a NaN would pass both range comparisons below.
        if (!std::isfinite(f.value)) return DspControlError{DspControlErrorKind::NonFinite, f.name};
        // -0.0 compares equal to 0 and is accepted.
        if (f.value < 0.0f || f.value > 1.0f) return DspControlError{DspControlErrorKind::OutOfRange, f.name};
    }
    return std::nullopt;
}

}  // namespace

// The voice is left out because an unknown index rests on Classic in voicing_position.
ControlCheck validate(const GrinderControls& c) noexcept {
    const Field fields[] = {{c.filth, "filth"},
                            {c.grinder_low, "grinder low"},
                            {c.grinder_high, "grinder high"},
                            {c.body, "body"},
                            {c.bite, "bite"},
                            {c.voltage, "voltage"},
                            {c.saw_blend, "saw blend"},
                            {c.grinder_level, "grinder level"}};
    return first_failure(fields);
}

ControlCheck validate(const MeatControls& c) noexcept {
    const Field fields[] = {{c.meat, "meat"},
                            {c.meat_crossover, "meat crossover"},
                            {c.meat_drive, "meat drive"},
                            {c.meat_crush, "meat crush"},
                            {c.meat_punch, "meat punch"},
                            {c.meat_tight, "meat tight"},
                            {c.meat_blend, "meat blend"}};
    return first_failure(fields);
}

// The grinder is checked before the parallel path, although the struct declares them the other way
// round.
ControlCheck validate(const BrakmoorControls& c) noexcept {
    const Field input[] = {{c.input, "input"}};
    if (auto e = first_failure(input)) return e;
    if (auto e = validate(c.grinder)) return e;
    return validate(c.meat_path);
}

std::optional<DspPrepareError> validate(const HostGeometry& g) noexcept {
    if (g.sample_rate < min_sample_rate || g.sample_rate > max_sample_rate) {
        return DspPrepareError{DspPrepareErrorKind::UnsupportedSampleRate, g.sample_rate};
    }
    // Zero and too long share one error kind; 1048576 passes and 1048577 does not.
    if (g.max_block == 0 || g.max_block > max_block_limit)
        return DspPrepareError{DspPrepareErrorKind::EmptyMaximumBlock, 0};
    if (g.alignment > max_alignment) return DspPrepareError{DspPrepareErrorKind::AlignmentTooLarge, 0};
    return std::nullopt;
}

}  // namespace skarnvel::dsp
