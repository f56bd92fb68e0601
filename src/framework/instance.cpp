#include "framework/instance.h"

#include <algorithm>
#include <bit>

#include "framework/engine_controls.h"
#include "plugin/identity.h"

namespace skarnvel::framework {

bool ChangeList::add(const ParamChange& change) noexcept {
    if (size_ == capacity) return false;
    // Hosts send changes in time order, so this is an append; an out-of-order change is moved
    // back behind every change of an earlier or equal offset, keeping the list stable.
    std::size_t at = size_;
    while (at > 0 && items_[at - 1].offset > change.offset) {
        items_[at] = items_[at - 1];
        --at;
    }
    items_[at] = change;
    ++size_;
    return true;
}

Instance::Instance() { engine_.init(read_controls()); }

void Instance::activate(double sample_rate, std::uint32_t max_frames) noexcept {
    sample_rate_ = sample_rate;
    max_frames_ = max_frames;
    params_.set_sample_rate(sample_rate);
    params_.snap_smoothing();
    engine_.reset(sample_rate, max_frames, read_controls());
    active_.store(true, std::memory_order_release);
}

void Instance::deactivate() noexcept { active_.store(false, std::memory_order_release); }

void Instance::reset() noexcept { engine_.reset(sample_rate_, max_frames_, read_controls()); }

void Instance::queue_change(const ParamChange& change) noexcept {
    if (!changes_.add(change)) params_.set_plain(change.id, change.plain);
}

void Instance::apply_changes() noexcept {
    for (std::size_t i = 0; i < changes_.size(); ++i) params_.set_plain(changes_[i].id, changes_[i].plain);
    changes_.clear();
}

std::uint64_t Instance::process(const float* const* inputs, float* const* outputs, std::uint32_t input_channels,
                                std::uint32_t output_channels, std::uint32_t frames) noexcept {
    // A state load ends the engine's silence shortcut even when it changed no value.
    const std::uint64_t generation = state_generation_.load(std::memory_order_acquire);
    if (generation != seen_generation_) {
        seen_generation_ = generation;
        engine_.end_silence();
    }
    // Channel pointers for one sub-block; more than two channels is refused by the engine, which
    // only needs to see the counts, so the pointers beyond two stay null.
    constexpr std::uint32_t max_channels = 2;
    const float* in[max_channels] = {};
    float* out[max_channels] = {};
    // The channels constant over the whole block: constant in every sub-block, with one value.
    std::uint64_t constant = 0;
    bool first = true;
    split_block(
        changes_, frames, plugin::identity.min_sub_block,
        [this](const ParamChange& change) { params_.set_plain(change.id, change.plain); },
        [&](std::uint32_t start, std::uint32_t length) {
            if (input_channels > max_channels || output_channels > max_channels) {
                // Not a layout we accept: silence on every output channel, meters at zero.
                std::uint64_t written = 0;
                for (std::uint32_t c = 0; c < output_channels; ++c) {
                    if (outputs == nullptr || outputs[c] == nullptr) continue;
                    std::fill_n(outputs[c] + start, length, 0.0f);
                    if (c < 64) written |= std::uint64_t{1} << c;
                }
                dsp::AudioBlock none{nullptr, nullptr, input_channels, 0, length};
                engine_.process(none, read_controls(), this);
                constant = first ? written : constant & written;
                first = false;
                return;
            }
            for (std::uint32_t c = 0; c < input_channels; ++c) {
                in[c] = inputs != nullptr && inputs[c] != nullptr ? inputs[c] + start : nullptr;
            }
            for (std::uint32_t c = 0; c < output_channels; ++c) {
                out[c] = outputs != nullptr && outputs[c] != nullptr ? outputs[c] + start : nullptr;
            }
            const dsp::AudioBlock block{in, out, input_channels, output_channels, length};
            std::uint64_t now = engine_.process(block, read_controls(), this);
            if (length == 0) now = 0;
            // A later sub-block must hold the first one's value, bit for bit.
            for (std::uint32_t c = 0; !first && c < output_channels; ++c) {
                const bool same =
                    out[c] != nullptr && length > 0 &&
                    std::bit_cast<std::uint32_t>(out[c][0]) == std::bit_cast<std::uint32_t>(outputs[c][0]);
                if (!same) now &= ~(std::uint64_t{1} << c);
            }
            constant = first ? now : constant & now;
            first = false;
        });
    changes_.clear();
    return frames == 0 ? 0 : constant;
}

dsp::BrakmoorControls Instance::read_controls() const noexcept { return engine_controls(params_); }

}  // namespace skarnvel::framework
