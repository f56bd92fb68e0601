/*
 * Converts parameter values between plain and 0..1 form, prints them as text and keeps the current
 * ones in atomic cells. An id is first turned into a slot of one constant table, and the kind
 * found there picks the rule for rounding, clamping or printing. Continuous values sit in the cell
 * of their slot, while the list index and the on/off flag have cells of their own. Normalized
 * writes and restored pairs both end in set_plain, which limits what gets stored.
 */
#include "plugin/params.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dsp/level_range.h"

namespace skarnvel::plugin {
namespace {

// Plain and normalized values share the range 0..1 for this kind, so the conversions below only
// have to clamp.
constexpr ParamInfo continuous(std::uint32_t id, std::string_view name, double default_plain,
                               std::string_view face_label, std::string_view face_short_label,
                               FaceFormat face_format = {}) {
    return {id, name, ParamKind::Continuous, 0.0, 1.0, default_plain, 0, face_label, face_short_label, face_format};
}

// Affects the face alone: the host's text for Level at its default of 0.5 is still "0.50".
constexpr FaceFormat level_decibels{FaceFormat::Kind::Decibels, dsp::level_min_db, dsp::level_max_db, {}};
constexpr FaceFormat voicing_words{FaceFormat::Kind::Choices, 0.0f, 0.0f, voice_face_names};

// Distortion's default is the single-precision number 0x3EB728FF widened to double.
constexpr double distortion_default = static_cast<double>(std::bit_cast<float>(0x3EB728FFu));

// The host's name, then the face's label and its short label (the same where the full one
// always fits); the face calls "Low" LOW RES and "High" UPPER MID.
constexpr std::array<ParamInfo, param_count> table{{
    {param_id::mode, "Mode", ParamKind::List, 0.0, 2.0, 2.0, 2, "Skarnvel mode", "Skarnvel mode", voicing_words},
    continuous(param_id::distortion, "Distortion", distortion_default, "DISTORTION", "DIST"),
    continuous(param_id::low, "Low", 0.8, "LOW RES", "LOW RES"),
    continuous(param_id::high, "High", 0.96, "UPPER MID", "UPPER MID"),
    continuous(param_id::lower_mid, "Lower Mid", 0.38, "LOWER MID", "LOWER MID"),
    continuous(param_id::mid_freq, "Mid Freq", 0.76, "MID FREQ", "MID FREQ"),
    continuous(param_id::saturation, "Saturation", 0.65, "SATURATION", "SAT"),
    continuous(param_id::chainsaw_mix, "Chainsaw Mix", 0.8, "CHAINSAW MIX", "SAW MIX"),
    continuous(param_id::level, "Level", 0.5, "LEVEL", "LEVEL", level_decibels),
    {param_id::bypass, "Bypass", ParamKind::Toggle, 0.0, 1.0, 0.0, 1, {}, {}, {}},
    continuous(param_id::low_mix, "Low Mix", 0.12, "LOW MIX", "LOW MIX"),
    continuous(param_id::crossover, "Crossover", 0.34, "CROSSOVER", "X-OVER"),
    continuous(param_id::drive, "Drive", 0.42, "DRIVE", "DRIVE"),
    continuous(param_id::compression, "Compression", 0.25, "COMPRESSION", "COMP"),
    continuous(param_id::punch, "Punch", 0.66, "PUNCH", "PUNCH"),
    continuous(param_id::low_cut, "Low Cut", 0.7, "LOW CUT", "LOW CUT"),
    continuous(param_id::mix_limit, "Mix Limit", 0.5, "MIX LIMIT", "MIX LIMIT"),
}};

// Slot of an id in the table, looked up by id (never derived from the id's numeric value).
constexpr int slot_of(std::uint32_t id) noexcept {
    // A scan of 17 constant entries takes no lock and allocates nothing. The slot found here is
    // also the index into continuous_, so both follow the table's order.
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].id == id) return static_cast<int>(i);
    }
    // Callers must test for -1 before they cast to size_t, where it would become a huge index.
    return -1;
}

// Rounds halves away from zero, clamps below at 0 and limits to `max_index`; NaN gives 0.
std::uint32_t to_index(double value, std::uint32_t max_index) noexcept {
    const double r = std::round(value);
    // Written as a negation so that NaN, for which every comparison is false, leaves here together
    // with the negatives.
    if (!(r >= 0.0)) return 0;
    // Compared as doubles before the cast, because converting a double beyond the range of uint32
    // is undefined. Infinity ends here too.
    if (r >= static_cast<double>(max_index)) return max_index;
    return static_cast<std::uint32_t>(r);
}

// NaN passes through std::clamp unchanged, so each caller deals with it before or instead of
// calling this.
double clamp01(double v) noexcept { return std::clamp(v, 0.0, 1.0); }

// Returns the length actually copied, not the length wanted: "Swedish" into 4 chars leaves "Swe"
// plus the null and returns 3.
std::size_t copy_text(std::string_view text, std::span<char> out) noexcept {
    // Without this test, size() - 1 would wrap around for an empty span and the terminator would
    // be written outside it.
    if (out.empty()) return 0;
    const std::size_t n = std::min(text.size(), out.size() - 1);
    std::memcpy(out.data(), text.data(), n);
    out[n] = '\0';
    return n;
}

}  // namespace

std::span<const ParamInfo, param_count> param_infos() noexcept { return table; }

// The pointer leads into the constant table, so it stays valid for the whole run and is not the
// caller's to free.
const ParamInfo* find_param(std::uint32_t id) noexcept {
    const int slot = slot_of(id);
    return slot < 0 ? nullptr : &table[static_cast<std::size_t>(slot)];
}

double to_normalized(const ParamInfo& info, double plain) noexcept {
    if (std::isnan(plain)) return 0.0;
    switch (info.kind) {
        case ParamKind::Continuous:
        case ParamKind::Toggle:
            return clamp01(plain);
        case ParamKind::List:
            // Spreads the indices evenly over 0..1: with a max of 2, Mode gives 0, 0.5 and 1. A
            // list whose max is 0 would divide by zero.
            return clamp01(plain / info.max);
    }
    return 0.0;
}

double to_plain(const ParamInfo& info, double normalized) noexcept {
    switch (info.kind) {
        case ParamKind::Continuous:
            // NaN is handed on rather than turned into 0, so that set_plain ignores the write and
            // the old value survives.
            return std::isnan(normalized) ? normalized : clamp01(normalized);
        case ParamKind::Toggle:
        case ParamKind::List:
            if (std::isnan(normalized)) return 0.0;
            // For Mode, inputs below 0.25 give 0, from 0.25 up to just under 0.75 give 1, and the
            // rest 2. A toggle switches on at exactly 0.5 here, whereas a plain value has to
            // exceed 0.5.
            return std::round(clamp01(normalized) * info.max);
    }
    return 0.0;
}

std::optional<std::size_t> format_value(std::uint32_t id, double plain, std::span<char> out) noexcept {
    const ParamInfo* info = find_param(id);
    if (info == nullptr) return std::nullopt;
    switch (info->kind) {
        case ParamKind::List: {
            const double r = std::round(plain);
            // The first name is the fallback for whatever rounds to neither 1 nor 2, NaN included.
            std::string_view name = voice_names[0];
            if (r == 1.0) name = voice_names[1];
            if (r == 2.0) name = voice_names[2];
            return copy_text(name, out);
        }
        case ParamKind::Toggle:
            // Uses the same threshold as set_plain, so the text agrees with the state that this
            // value would store.
            return copy_text(plain > 0.5 ? "On" : "Off", out);
        case ParamKind::Continuous: {
            // Two decimals, correctly rounded from the exact binary value (ties to even).
            char buffer[400];
            // The value is not clamped first, hence the large buffer: the biggest double needs 309
            // digits before the point. to_chars ignores the locale, so the separator stays a
            // point. A tie such as 0.125 prints "0.12".
            const auto result = std::to_chars(buffer, buffer + sizeof buffer, plain, std::chars_format::fixed, 2);
            if (result.ec != std::errc{}) return copy_text("", out);
            return copy_text(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)), out);
        }
    }
    return std::nullopt;
}

std::optional<std::string> format_value(std::uint32_t id, double plain) {
    // Large enough for the longest number the other overload can print, so nothing is truncated on
    // this path.
    char buffer[400];
    const auto length = format_value(id, plain, std::span<char>(buffer));
    if (!length) return std::nullopt;
    return std::string(buffer, *length);
}

std::optional<double> parse_text(std::uint32_t, std::string_view) noexcept { return std::nullopt; }

SkarnvelParams::SkarnvelParams() noexcept {
    for (std::size_t i = 0; i < table.size(); ++i) {
        // Compares each pair of rows once. slot_of stops at the first match, so a second row with
        // the same id could never be reached.
        for (std::size_t j = i + 1; j < table.size(); ++j) {
            if (table[i].id == table[j].id) {
                std::fputs("skarnvel: duplicate parameter identifier in the parameter table\n", stderr);
                std::abort();
            }
        }
        for (std::uint32_t meter : meter_ids) {
            if (table[i].id == meter) {
                std::fputs("skarnvel: parameter identifier collides with a meter identifier\n", stderr);
                std::abort();
            }
        }
        // Fills the cells of Mode and Bypass as well, though plain() and set_plain() use mode_ and
        // bypass_ for those two.
        continuous_[i].store(table[i].default_plain, std::memory_order_relaxed);
    }
    // Takes the default from row 0, so Mode has to remain the first row of the table.
    mode_.store(static_cast<std::uint32_t>(table[0].default_plain), std::memory_order_relaxed);
    bypass_.store(0, std::memory_order_relaxed);
}

std::optional<double> SkarnvelParams::plain(std::uint32_t id) const noexcept {
    const int slot = slot_of(id);
    if (slot < 0) return std::nullopt;
    switch (table[static_cast<std::size_t>(slot)].kind) {
        case ParamKind::List:
            return static_cast<double>(mode_.load(std::memory_order_relaxed));
        case ParamKind::Toggle:
            return bypass_.load(std::memory_order_relaxed) != 0 ? 1.0 : 0.0;
        case ParamKind::Continuous:
            return continuous_[static_cast<std::size_t>(slot)].load(std::memory_order_relaxed);
    }
    return std::nullopt;
}

std::optional<double> SkarnvelParams::normalized(std::uint32_t id) const noexcept {
    const ParamInfo* info = find_param(id);
    if (info == nullptr) return std::nullopt;
    // plain() cannot come back empty here, since it searches the same table that has just yielded
    // the id.
    return to_normalized(*info, *plain(id));
}

bool SkarnvelParams::set_plain(std::uint32_t id, double value) noexcept {
    const int slot = slot_of(id);
    if (slot < 0) return false;
    switch (table[static_cast<std::size_t>(slot)].kind) {
        case ParamKind::List:
            // The 2 is the highest voicing index. It has to move together with the table's max and
            // steps, the two name arrays and the name choice in format_value.
            mode_.store(to_index(value, 2), std::memory_order_relaxed);
            break;
        case ParamKind::Toggle:
            bypass_.store(value > 0.5 ? 1 : 0, std::memory_order_relaxed);
            break;
        case ParamKind::Continuous:
            // Infinity and NaN leave the stored value as it was, while finite values outside the
            // range are clamped: 1.7 is stored as 1.
            if (std::isfinite(value)) {
                continuous_[static_cast<std::size_t>(slot)].store(clamp01(value), std::memory_order_relaxed);
            }
            break;
    }
    // True means that the id is known, even when a non-finite value was ignored.
    return true;
}

bool SkarnvelParams::set_normalized(std::uint32_t id, double value) noexcept {
    const ParamInfo* info = find_param(id);
    if (info == nullptr) return false;
    // Rounding happens in plain units: 0.5 for Mode becomes index 1 and is stored as 1.
    return set_plain(id, to_plain(*info, value));
}

SkarnvelParams::Collected SkarnvelParams::collect() const noexcept {
    Collected out{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        out.ids[i] = table[i].id;
        // Each value is a separate load, so a write from another thread during the loop may show
        // in later entries only.
        out.values[i] = *plain(table[i].id);
    }
    return out;
}

void SkarnvelParams::restore(std::span<const std::pair<std::uint32_t, double>> values) noexcept {
    // Parameters that the list does not name keep their present values, and for a repeated id the
    // last pair that set_plain does not ignore wins.
    for (const auto& [id, value] : values) set_plain(id, value);
}

// The rate is stored as given, without a range check, and no conversion here depends on it.
void SkarnvelParams::set_sample_rate(double rate) noexcept { sample_rate_.store(rate, std::memory_order_relaxed); }

void SkarnvelParams::snap_smoothing() noexcept {
    // No parameter smooths (the step is 1), so every smoother already sits on its value.
}

}  // namespace skarnvel::plugin
