// The plug-in's whole control surface: seventeen automatable parameters with fixed ids.
// One table feeds host info, display text, state and editor; values live in lock-free cells
// that the audio, main and editor threads read and write without locks (relaxed ordering:
// a reader may see some parameters already changed and others not yet).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace skarnvel::plugin {

enum class ParamKind : std::uint8_t { Continuous, Toggle, List };

// The voicings behind "Mode".
enum class SkarnvelVoice : std::uint8_t { Classic = 0, Swedish = 1, Rupture = 2 };
inline constexpr std::array<std::string_view, 3> voice_names{"Classic", "Swedish", "Rupture"};
// The same voicings as the face's selector names them.
inline constexpr std::array<std::string_view, 3> voice_face_names{"CLASSIC", "SWEDISH", "RUPTURE"};

namespace param_id {
inline constexpr std::uint32_t mode = 66;
inline constexpr std::uint32_t distortion = 67;
inline constexpr std::uint32_t low = 68;
inline constexpr std::uint32_t high = 69;
inline constexpr std::uint32_t lower_mid = 70;
inline constexpr std::uint32_t mid_freq = 71;
inline constexpr std::uint32_t saturation = 72;
inline constexpr std::uint32_t chainsaw_mix = 73;
inline constexpr std::uint32_t level = 74;
inline constexpr std::uint32_t bypass = 75;
inline constexpr std::uint32_t low_mix = 76;
inline constexpr std::uint32_t crossover = 77;
inline constexpr std::uint32_t drive = 78;
inline constexpr std::uint32_t compression = 79;
inline constexpr std::uint32_t punch = 80;
inline constexpr std::uint32_t low_cut = 81;
inline constexpr std::uint32_t mix_limit = 82;
}  // namespace param_id

// Read-only level slots written by the engine once per processed sub-block.
namespace meter_id {
inline constexpr std::uint32_t input_left = 0x1000000;
inline constexpr std::uint32_t input_right = 0x1000001;
inline constexpr std::uint32_t output_left = 0x1000002;
inline constexpr std::uint32_t output_right = 0x1000003;
}  // namespace meter_id
inline constexpr std::array<std::uint32_t, 4> meter_ids{meter_id::input_left, meter_id::input_right,
                                                        meter_id::output_left, meter_id::output_right};

// How the face prints a control's value. The host's texts are format_value's and do not
// follow it.
struct FaceFormat {
    enum class Kind : std::uint8_t {
        Percent,   // t x 100 without decimals, then " %"
        Decibels,  // min_db + t x (max_db - min_db), signed, one decimal, then " dB"
        Choices,   // the face's word for each entry of a list
    };
    Kind kind = Kind::Percent;
    float min_db = 0.0f;
    float max_db = 0.0f;
    std::span<const std::string_view> choices{};
};

struct ParamInfo {
    std::uint32_t id;
    std::string_view name;  // the host's name, also the short name
    ParamKind kind;
    double min;
    double max;
    double default_plain;
    std::uint32_t steps;  // 0 continuous, 2 for "Mode", 1 for "Bypass" (VST3 step count)
    // On the face: the label (also the control's name in tooltips and for screen readers), the
    // shorter one a crowded row falls back to, and how the value is printed. "Bypass" has none:
    // the footswitch words its own state.
    std::string_view face_label;
    std::string_view face_short_label;
    FaceFormat face_format;

    [[nodiscard]] constexpr bool stepped() const noexcept { return kind != ParamKind::Continuous; }
};

inline constexpr std::size_t param_count = 17;

// The 17 descriptions in the order hosts list them and the state blob stores them.
[[nodiscard]] std::span<const ParamInfo, param_count> param_infos() noexcept;
// The description for an id, or null for an id that is not in the set.
[[nodiscard]] const ParamInfo* find_param(std::uint32_t id) noexcept;

// Normalized <-> plain mapping of one parameter (NaN normalizes to 0; a NaN normalized
// value of a list gives index 0).
[[nodiscard]] double to_normalized(const ParamInfo& info, double plain) noexcept;
[[nodiscard]] double to_plain(const ParamInfo& info, double normalized) noexcept;

// Display text of a plain value. Writes into `out` (null-terminated, truncated to fit) and
// returns the text length, or nothing for an unknown id. Allocation-free.
std::optional<std::size_t> format_value(std::uint32_t id, double plain, std::span<char> out) noexcept;
[[nodiscard]] std::optional<std::string> format_value(std::uint32_t id, double plain);
// Typed entry of values is not supported: always empty.
[[nodiscard]] std::optional<double> parse_text(std::uint32_t id, std::string_view text) noexcept;

class SkarnvelParams {
  public:
    // Every parameter at its default. Stops the program if the table holds a duplicate id
    // (a build defect; cannot happen with the fixed table).
    SkarnvelParams() noexcept;
    SkarnvelParams(const SkarnvelParams&) = delete;
    SkarnvelParams& operator=(const SkarnvelParams&) = delete;

    [[nodiscard]] static constexpr std::size_t count() noexcept { return param_count; }
    [[nodiscard]] static std::span<const ParamInfo, param_count> describe() noexcept { return param_infos(); }

    // [thread-safe] Current plain value (list index and on/off as 0.0, 1.0, 2.0).
    [[nodiscard]] std::optional<double> plain(std::uint32_t id) const noexcept;
    // [thread-safe] Current value mapped to 0..1.
    [[nodiscard]] std::optional<double> normalized(std::uint32_t id) const noexcept;
    // [thread-safe] Clamps, rounds or ignores as each kind demands; false for an unknown id.
    bool set_plain(std::uint32_t id, double value) noexcept;
    bool set_normalized(std::uint32_t id, double value) noexcept;

    // Typed accessors for the two non-continuous parameters.
    [[nodiscard]] std::uint32_t mode() const noexcept { return mode_.load(std::memory_order_relaxed); }
    [[nodiscard]] bool bypass() const noexcept { return bypass_.load(std::memory_order_relaxed) != 0; }

    struct Collected {
        std::array<std::uint32_t, param_count> ids;
        std::array<double, param_count> values;
    };
    // [thread-safe] The 17 ids in list order with their current plain values.
    [[nodiscard]] Collected collect() const noexcept;
    // Applies set_plain to each pair in the order given; unknown ids are skipped.
    void restore(std::span<const std::pair<std::uint32_t, double>> values) noexcept;

    // The parameters carry no smoothing of their own (the engine ramps every control); these
    // keep the rate and snap operations that activation and state loads call.
    void set_sample_rate(double rate) noexcept;
    void snap_smoothing() noexcept;
    [[nodiscard]] double sample_rate() const noexcept { return sample_rate_.load(std::memory_order_relaxed); }

  private:
    std::array<std::atomic<double>, param_count> continuous_{};  // indexed by table slot
    std::atomic<std::uint32_t> mode_{2};
    std::atomic<std::uint8_t> bypass_{0};
    std::atomic<double> sample_rate_{44100.0};
};

// Four single-precision level slots (room for 256 ids from 0x1000000), written by the audio
// thread and read by the editor; writes to any other id are ignored and such reads give 0.
class MeterStore {
  public:
    static constexpr std::uint32_t first_id = 0x1000000;
    static constexpr std::uint32_t capacity = 256;

    void write(std::uint32_t id, float value) noexcept {
        if (id - first_id < capacity) slots_[id - first_id].store(value, std::memory_order_relaxed);
    }
    [[nodiscard]] float read(std::uint32_t id) const noexcept {
        return id - first_id < capacity ? slots_[id - first_id].load(std::memory_order_relaxed) : 0.0f;
    }

  private:
    std::array<std::atomic<float>, capacity> slots_{};
};

}  // namespace skarnvel::plugin
