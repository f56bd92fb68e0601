// The engine's control record, its two parts, their validation, and the geometry and error
// values with which a chain is prepared.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace skarnvel::dsp {

// Every float is a normalized control in [0, 1]; docs/dsp.md (section 2) says what each
// means and which host parameter feeds it.

// The grinder's part of the record.
struct GrinderControls {
    float filth = 0.0f;
    float grinder_low = 0.0f;
    float grinder_high = 0.0f;
    float body = 0.0f;
    float bite = 0.0f;
    float voltage = 0.0f;
    float saw_blend = 0.0f;
    float grinder_level = 0.0f;
    std::uint8_t voice = 0;  // 0 Classic, 1 Swedish, 2 Rupture; not validated
    bool bypass = false;

    // Floats compare numerically (so -0 equals 0 and a NaN never equals anything).
    friend bool operator==(const GrinderControls&, const GrinderControls&) = default;
};

// The parallel destruction path's part of the record.
struct MeatControls {
    float meat = 0.0f;
    float meat_crossover = 0.0f;
    float meat_drive = 0.0f;
    float meat_crush = 0.0f;
    float meat_punch = 0.0f;
    float meat_tight = 0.0f;
    float meat_blend = 0.0f;

    friend bool operator==(const MeatControls&, const MeatControls&) = default;
};

// The whole chain's record: sixteen floats (input, the parallel path's seven, the grinder's
// eight) followed by the grinder's two bytes.
struct BrakmoorControls {
    float input = 0.5f;  // input gain: 0 -> -18 dB, 0.5 -> 0 dB, 1 -> +18 dB
    MeatControls meat_path;
    GrinderControls grinder;

    friend bool operator==(const BrakmoorControls&, const BrakmoorControls&) = default;
};

enum class DspControlErrorKind : std::uint8_t { NonFinite, OutOfRange };

struct DspControlError {
    DspControlErrorKind kind = DspControlErrorKind::NonFinite;
    std::string_view field;  // the field's reported name, e.g. "meat crossover"

    friend bool operator==(const DspControlError&, const DspControlError&) = default;
};

// Empty on success, else the first failing field in the order of docs/dsp.md, section 2.2.
using ControlCheck = std::optional<DspControlError>;

[[nodiscard]] ControlCheck validate(const BrakmoorControls& c) noexcept;
[[nodiscard]] ControlCheck validate(const GrinderControls& c) noexcept;
[[nodiscard]] ControlCheck validate(const MeatControls& c) noexcept;

// What a chain is prepared for. The alignment delays the parallel path's dry feed to line it up
// with a latency in the amp-stage slot; it is 0 for the stages we ship.
struct HostGeometry {
    std::uint64_t max_block = 0;
    std::uint64_t alignment = 0;
    std::uint32_t sample_rate = 0;
};

enum class DspPrepareErrorKind : std::uint8_t { UnsupportedSampleRate, EmptyMaximumBlock, AlignmentTooLarge };

struct DspPrepareError {
    DspPrepareErrorKind kind = DspPrepareErrorKind::UnsupportedSampleRate;
    std::uint32_t sample_rate = 0;  // set for UnsupportedSampleRate

    friend bool operator==(const DspPrepareError&, const DspPrepareError&) = default;
};

inline constexpr std::uint32_t min_sample_rate = 8000;
inline constexpr std::uint32_t max_sample_rate = 384000;
// Larger alignments would only ever come from a latent amp stage; a whole second is far beyond
// any we would build and keeps the delay line's size bounded.
inline constexpr std::uint64_t max_alignment = 384000;
inline constexpr std::uint64_t max_block_limit = 1u << 20;

[[nodiscard]] std::optional<DspPrepareError> validate(const HostGeometry& g) noexcept;

// A block the stage refused to process; it is left untouched.
enum class DspProcessErrorKind : std::uint8_t { BlockTooLong, LengthMismatch };

struct DspProcessError {
    DspProcessErrorKind kind = DspProcessErrorKind::BlockTooLong;
    std::uint64_t expected = 0;  // maximum block, or the dry length
    std::uint64_t actual = 0;    // the block's length, or the wet length
};

using ProcessCheck = std::optional<DspProcessError>;

}  // namespace skarnvel::dsp
