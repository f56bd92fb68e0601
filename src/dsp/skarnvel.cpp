#include "dsp/skarnvel.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "dsp/brakmoor_core.h"
#include "dsp/denormals.h"
#include "dsp/simd.h"
#include "dsp/state_image.h"

namespace skarnvel::dsp {

namespace {

// Defects of the fixed rate list or of the initial parameter values; cannot happen with the
// shipped tables, so they end the program rather than limp on.
[[noreturn]] void fatal(const char* what) noexcept {
    std::fprintf(stderr, "skarnvel: assertion failed: %s\n", what);
    std::abort();
}

struct RateState {
    PreparedBrakmoorCore left;
    PreparedBrakmoorCore right;
};

// The largest |x| of the samples and p, NaNs ignored. Eight lanes keep maxima of their own and
// are combined at the end: a maximum does not depend on the order it is taken in, so the result
// is the one-at-a-time loop's, in a fraction of its time (that loop waits on every comparison).
// The lanes are two vectors of four, the width every x86-64 has: this code is not among the
// kernels built per instruction set, and wider vectors there would be taken apart lane by lane.
float peak(const float* x, std::size_t n, float p) noexcept {
    std::size_t i = 0;
    if (n >= 8) {
        simd::f4 lanes[2] = {{p, p, p, p}, {p, p, p, p}};
        const simd::i4 magnitude = simd::i4{} + 0x7fffffff;
        for (; i + 8 <= n; i += 8) {
            for (std::size_t h = 0; h < 2; ++h) {
                simd::f4 v;
                std::memcpy(&v, x + i + 4 * h, sizeof v);
                const simd::f4 a = __builtin_bit_cast(simd::f4, __builtin_bit_cast(simd::i4, v) & magnitude);
                // A NaN compares false and leaves the lane as it was.
                lanes[h] = simd::select(a > lanes[h], a, lanes[h]);
            }
        }
        for (const simd::f4& half : lanes) {
            for (std::size_t k = 0; k < 4; ++k) p = half[k] > p ? half[k] : p;
        }
    }
    for (; i < n; ++i) {
        const float a = std::fabs(x[i]);
        p = a > p ? a : p;
    }
    return p;
}

// Every sample +0 (not -0, not NaN): the only input for which the shortcut's output is known.
bool all_positive_zero(const float* x, std::size_t n) noexcept {
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < n; ++i) bits |= std::bit_cast<std::uint32_t>(x[i]);
    return bits == 0;
}

// Every sample bit for bit the first (so -0 and 0 differ).
bool all_equal(const float* x, std::size_t n) noexcept {
    const std::uint32_t first = std::bit_cast<std::uint32_t>(x[0]);
    std::uint32_t differ = 0;
    for (std::size_t i = 1; i < n; ++i) differ |= std::bit_cast<std::uint32_t>(x[i]) ^ first;
    return differ == 0;
}

constexpr std::uint32_t meter_input_left = 0x1000000;

}  // namespace

struct SkarnvelDspState {
    std::array<RateState, 4> rates;
    std::optional<std::size_t> prepared_rate;
    // Work buffers for one piece of a block, per channel.
    std::unique_ptr<float[]> scratch_left;
    std::unique_ptr<float[]> scratch_right;
    std::uint32_t max_block = 0;
    std::optional<BrakmoorControls> last_applied;

    // The silence shortcut: the active chains are at a fixed point for silent input, with
    // `settled_channels` channels, and output `settled_output` per channel.
    bool shortcut_enabled = true;
    bool settled = false;
    std::uint32_t settled_channels = 0;
    std::array<float, 2> settled_output{};
    StateImage before_last;
    StateImage after_last;
};

class SkarnvelEngine {
  public:
    SkarnvelDspState state;
    std::uint64_t control_updates = 0;
    std::uint64_t shortcut_blocks = 0;
};

Skarnvel::Skarnvel() = default;
Skarnvel::~Skarnvel() { delete engine_; }

void Skarnvel::init(const BrakmoorControls& controls) {
    auto engine = std::make_unique<SkarnvelEngine>();
    SkarnvelDspState& s = engine->state;
    for (std::size_t r = 0; r < s.rates.size(); ++r) {
        const HostGeometry geometry{piece_frames, 0, supported_rates[r]};
        if (geometry.sample_rate < min_sample_rate || geometry.sample_rate > max_sample_rate) {
            fatal("the fixed Skarnvel host geometry is valid");
        }
        if (s.rates[r].left.prepare_with_blend_source(geometry, controls) ||
            s.rates[r].right.prepare_with_blend_source(geometry, controls)) {
            fatal("the fixed Skarnvel initial controls are valid");
        }
    }
    s.scratch_left = std::make_unique<float[]>(piece_frames);
    s.scratch_right = std::make_unique<float[]>(piece_frames);
    s.prepared_rate.reset();
    s.max_block = 0;
    s.last_applied = controls;
    delete engine_;
    engine_ = engine.release();
}

void Skarnvel::reset(double sample_rate, std::uint32_t max_frames, const BrakmoorControls& controls) noexcept {
    if (engine_ == nullptr) return;
    SkarnvelDspState& s = engine_->state;
    s.prepared_rate.reset();
    s.max_block = 0;
    s.settled = false;
    std::fill_n(s.scratch_left.get(), piece_frames, 0.0f);
    std::fill_n(s.scratch_right.get(), piece_frames, 0.0f);
    // Every rate state takes the current settings, so that a later activation at another rate
    // starts from them too.
    for (RateState& rate : s.rates) {
        if (rate.left.set_controls(controls) || rate.right.set_controls(controls)) {
            s.last_applied.reset();
            return;
        }
        rate.left.reset();
        rate.right.reset();
    }
    s.last_applied = controls;
    if (max_frames == 0 || max_frames > max_block_frames) return;
    for (std::size_t r = 0; r < 4; ++r) {
        // Exact match of the bit pattern: 44100.5 Hz is not 44100 Hz.
        if (std::bit_cast<std::uint64_t>(sample_rate) ==
            std::bit_cast<std::uint64_t>(static_cast<double>(supported_rates[r]))) {
            s.prepared_rate = r;
            s.max_block = max_frames;
            return;
        }
    }
}

void Skarnvel::end_silence() noexcept {
    if (engine_ != nullptr) engine_->state.settled = false;
}

void Skarnvel::set_silence_shortcut(bool enabled) noexcept {
    if (engine_ == nullptr) return;
    engine_->state.shortcut_enabled = enabled;
    engine_->state.settled = false;
}

namespace {

// Frames [start, start + n) of every channel through the active chains, piece by piece: the
// input copied into the work buffers (so input and output may share memory), processed, the
// peaks taken and the result copied out.
void run_chains(SkarnvelDspState& s, RateState& rate, const AudioBlock& block, std::uint32_t start, std::uint32_t n,
                float (&peaks)[4]) noexcept {
    const std::uint32_t channels = block.input_channels;
    float* scratch[2] = {s.scratch_left.get(), s.scratch_right.get()};
    PreparedBrakmoorCore* cores[2] = {&rate.left, &rate.right};
    for (std::uint32_t done = 0; done < n;) {
        const std::uint32_t len = std::min(n - done, piece_frames);
        const std::uint32_t at = start + done;
        for (std::uint32_t c = 0; c < channels; ++c) {
            peaks[c] = peak(block.inputs[c] + at, len, peaks[c]);
            std::copy_n(block.inputs[c] + at, len, scratch[c]);
        }
        // A stereo pair runs through both chains at once; what either chain refuses, it refuses
        // before touching anything, and the channels then go one at a time as below.
        const bool paired =
            channels == 2 && !PreparedBrakmoorCore::process_pair(rate.left, scratch[0], rate.right, scratch[1], len);
        for (std::uint32_t c = 0; c < channels; ++c) {
            float* work = scratch[c];
            if (!paired && cores[c]->process_in_place(work, len)) std::fill_n(work, len, 0.0f);
            peaks[2 + c] = peak(work, len, peaks[2 + c]);
            std::copy_n(work, len, block.outputs[c] + at);
        }
        done += len;
    }
}

void write_state(const RateState& rate, std::uint32_t channels, StateImage& image) noexcept {
    image.clear();
    rate.left.write_state(image);
    if (channels == 2) rate.right.write_state(image);
}

bool clear_at_rest(RateState& rate, std::uint32_t channels) noexcept {
    const bool left = rate.left.clear_at_rest();
    const bool right = channels == 2 && rate.right.clear_at_rest();
    return left || right;
}

}  // namespace

ConstantChannels Skarnvel::process(const AudioBlock& block, const BrakmoorControls& controls,
                                   MeterSink* meters) noexcept {
    const ScopedFlushDenormals ftz;
    const std::uint32_t n = block.frames;
    auto silence = [&] {
        ConstantChannels written = 0;
        if (block.outputs != nullptr) {
            for (std::uint32_t c = 0; c < block.output_channels; ++c) {
                if (block.outputs[c] == nullptr) continue;
                std::fill_n(block.outputs[c], n, 0.0f);
                if (c < 32) written |= 1u << c;
            }
        }
        if (meters != nullptr) {
            for (std::uint32_t id = meter_input_left; id < meter_input_left + 4; ++id) meters->write_meter(id, 0.0f);
        }
        return written;
    };
    if (engine_ == nullptr || !engine_->state.prepared_rate) return silence();
    if (n == 0) return 0;
    SkarnvelDspState& s = engine_->state;
    const std::uint32_t channels = block.input_channels;
    bool usable = channels == block.output_channels && (channels == 1 || channels == 2) && n <= s.max_block &&
                  block.inputs != nullptr && block.outputs != nullptr;
    for (std::uint32_t c = 0; usable && c < channels; ++c) {
        usable = block.inputs[c] != nullptr && block.outputs[c] != nullptr;
    }
    if (!usable) return silence();

    RateState& rate = s.rates[*s.prepared_rate];
    if (!s.last_applied || !(*s.last_applied == controls)) {
        s.settled = false;
        if (rate.left.set_controls(controls) || rate.right.set_controls(controls)) {
            s.prepared_rate.reset();
            s.max_block = 0;
            return silence();
        }
        s.last_applied = controls;
        ++engine_->control_updates;
    }

    bool silent = true;
    for (std::uint32_t c = 0; silent && c < channels; ++c) silent = all_positive_zero(block.inputs[c], n);
    float peaks[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    ConstantChannels constant = 0;
    if (silent && s.shortcut_enabled && s.settled && s.settled_channels == channels) {
        // At the fixed point: what the chains would write, without running them.
        ++engine_->shortcut_blocks;
        for (std::uint32_t c = 0; c < channels; ++c) {
            std::fill_n(block.outputs[c], n, s.settled_output[c]);
            peaks[2 + c] = peak(block.outputs[c], 1, 0.0f);
            constant |= 1u << c;
        }
    } else if (silent) {
        bool still = false;
        if (s.shortcut_enabled) {
            // All but the last frame, then the last alone between two images of the state: equal
            // images mean that sample changed nothing, a fixed point.
            run_chains(s, rate, block, 0, n - 1, peaks);
            write_state(rate, channels, s.before_last);
            run_chains(s, rate, block, n - 1, 1, peaks);
            write_state(rate, channels, s.after_last);
            still = s.before_last == s.after_last;
        } else {
            run_chains(s, rate, block, 0, n, peaks);
        }
        // Full processing itself, shortcut or not: the filters at rest are cleared at the end of
        // every silent block (primitives.h). A state that needed clearing was not yet still.
        const bool cleared = clear_at_rest(rate, channels);
        s.settled = still && !cleared;
        s.settled_channels = channels;
        for (std::uint32_t c = 0; c < channels; ++c) {
            s.settled_output[c] = block.outputs[c][n - 1];
            // A channel that held one value is flagged, settled or not.
            if (all_equal(block.outputs[c], n)) constant |= 1u << c;
        }
    } else {
        s.settled = false;
        run_chains(s, rate, block, 0, n, peaks);
    }
    if (meters != nullptr) {
        for (std::uint32_t k = 0; k < 4; ++k) meters->write_meter(meter_input_left + k, peaks[k]);
    }
    return constant;
}

bool Skarnvel::prepared() const noexcept { return engine_ != nullptr && engine_->state.prepared_rate.has_value(); }

std::uint64_t Skarnvel::control_updates() const noexcept { return engine_ == nullptr ? 0 : engine_->control_updates; }

std::uint64_t Skarnvel::shortcut_blocks() const noexcept { return engine_ == nullptr ? 0 : engine_->shortcut_blocks; }

}  // namespace skarnvel::dsp
