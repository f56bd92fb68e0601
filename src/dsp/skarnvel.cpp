// Placeholder engine: silence and zero meters until the real chain lands.
#include "dsp/skarnvel.h"

#include <algorithm>

namespace skarnvel::dsp {

class SkarnvelEngine {
  public:
    bool prepared = false;
    std::uint32_t max_frames = 0;
};

Skarnvel::Skarnvel() = default;
Skarnvel::~Skarnvel() { delete engine_; }

void Skarnvel::init(const ParamValues&) { engine_ = new SkarnvelEngine(); }

void Skarnvel::reset(double sample_rate, std::uint32_t max_frames, const ParamValues&) noexcept {
    if (engine_ == nullptr) return;
    engine_->prepared = (sample_rate == 44100.0 || sample_rate == 48000.0 || sample_rate == 88200.0 ||
                         sample_rate == 96000.0) && max_frames > 0 && max_frames <= 16384;
    engine_->max_frames = engine_->prepared ? max_frames : 0;
}

void Skarnvel::process(const AudioBlock& block, const ParamValues&, MeterSink* meters) noexcept {
    for (std::uint32_t c = 0; c < block.output_channels; ++c) {
        if (block.outputs != nullptr && block.outputs[c] != nullptr) std::fill_n(block.outputs[c], block.frames, 0.0f);
    }
    if (meters != nullptr && !(prepared() && block.frames == 0)) {
        for (std::uint32_t id = 0x1000000; id < 0x1000004; ++id) meters->write_meter(id, 0.0f);
    }
}

bool Skarnvel::prepared() const noexcept { return engine_ != nullptr && engine_->prepared; }

}  // namespace skarnvel::dsp
