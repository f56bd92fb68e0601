#include "framework/instance.h"

#include <algorithm>
#include <bit>

#include "framework/engine_controls.h"
#include "plugin/identity.h"

namespace skarnvel::framework {

void ChangeList::clear() noexcept {
    size_ = 0;
    overflowed_ = 0;
    if (pending_overflow_) has_overflow_.fill(false);
    pending_overflow_ = false;
    in_order_ = true;
}

void ChangeList::append(const ParamChange& change) noexcept {
    // Hosts send changes in time order, so the list usually stays sorted and seal has no work.
    if (size_ > 0 && change.offset < items_[order_[size_ - 1]].offset) in_order_ = false;
    items_[size_] = change;
    order_[size_] = static_cast<std::uint16_t>(size_);
    ++size_;
}

void ChangeList::add(const ParamChange& change) noexcept {
    if (size_ < capacity) {
        append(change);
        return;
    }
    ++overflowed_;
    const plugin::ParamInfo* info = plugin::find_param(change.id);
    if (info == nullptr) return;
    const auto slot = static_cast<std::size_t>(info - plugin::param_infos().data());
    // Among overflow changes the latest offset wins, and at one offset the last one sent.
    if (has_overflow_[slot] && overflow_[slot].offset > change.offset) return;
    overflow_[slot] = change;
    has_overflow_[slot] = true;
    pending_overflow_ = true;
}

void ChangeList::seal() noexcept {
    if (pending_overflow_) {
        // Every overflow change arrived after each change in the list, so it goes behind them.
        // Changes added after an earlier seal find merged ones past `capacity` already: a newer
        // change of the same parameter takes its place there.
        for (std::size_t slot = 0; slot < plugin::param_count; ++slot) {
            if (!has_overflow_[slot]) continue;
            has_overflow_[slot] = false;
            const ParamChange& change = overflow_[slot];
            std::size_t at = capacity;
            while (at < size_ && items_[at].id != change.id) ++at;
            if (at < size_) {
                if (items_[at].offset <= change.offset) items_[at] = change;
                in_order_ = false;
            } else {
                append(change);
            }
        }
        pending_overflow_ = false;
    }
    if (in_order_) return;
    const auto* items = items_.data();
    std::sort(order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(size_),
              [items](std::uint16_t a, std::uint16_t b) {
                  return items[a].offset != items[b].offset ? items[a].offset < items[b].offset : a < b;
              });
    in_order_ = true;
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

void Instance::apply_changes() noexcept {
    changes_.seal();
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
