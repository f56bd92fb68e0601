/*
 * Carries one device block through the plug-in: run() copies the input into planes laid out once
 * by the constructor, has the session process them in place, then copies or silences the result.
 * The atomics are its link to other threads; relaxed order is enough because no other data is
 * published through them.
 */
#include "play_through.h"

#include <algorithm>
#include <cstring>

namespace skarnvel::standalone {

PlayThrough::PlayThrough(host::ClapSession& session, std::uint32_t plugin_channels, std::uint32_t output_channels,
                         std::uint32_t max_frames)
    : session_(session),
      plugin_channels_(std::clamp<std::uint32_t>(plugin_channels, 1, 2)),
      output_channels_(std::clamp<std::uint32_t>(output_channels, 1, 2)),
      max_frames_(std::max<std::uint32_t>(max_frames, 1)),
      planes_(static_cast<std::size_t>(max_frames_) * plugin_channels_) {
    // Planes lie max_frames_ apart in one buffer; run() keeps using these pointers, so planes_
    // must not be resized.
    for (std::uint32_t c = 0; c < plugin_channels_; ++c)
        pointers_[c] = planes_.data() + static_cast<std::size_t>(c) * max_frames_;
}

void PlayThrough::run(const float* input, float* output, std::uint32_t frames) noexcept {
    const bool muted = muted_.load(std::memory_order_relaxed);
    for (std::uint32_t done = 0; done < frames;) {
        const std::uint32_t n = std::min(max_frames_, frames - done);
        for (std::uint32_t c = 0; c < plugin_channels_; ++c) {
            if (input != nullptr) {
                // Device planes lie `frames` apart, not `n`: with 1000 frames and room for 512,
                // the second pass reads channel 1 from 1000 + 512 = 1512.
                std::memcpy(pointers_[c], input + static_cast<std::size_t>(c) * frames + done, n * sizeof(float));
            } else {
                std::fill_n(pointers_[c], n, 0.0f);
            }
        }
        // The flag stays set after one failure, yet later passes still go to the plug-in.
        if (!session_.process(pointers_.data(), plugin_channels_, n)) {
            plugin_failed_.store(true, std::memory_order_relaxed);
            for (std::uint32_t c = 0; c < plugin_channels_; ++c) std::fill_n(pointers_[c], n, 0.0f);
        }
        if (output != nullptr) {
            for (std::uint32_t c = 0; c < output_channels_; ++c) {
                float* to = output + static_cast<std::size_t>(c) * frames + done;
                // Mono through: the one processed channel feeds every output.
                const float* from = pointers_[std::min(c, plugin_channels_ - 1)];
                if (muted) {
                    std::fill_n(to, n, 0.0f);
                } else {
                    std::memcpy(to, from, n * sizeof(float));
                }
            }
        }
        done += n;
    }
    // Counts calls, not passes.
    blocks_.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace skarnvel::standalone
