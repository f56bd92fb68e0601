// The ramps of the grinder and of the parallel path, by name. Each control of a stage glides
// to its target through one LinearRamp; the stages, the reference chain and the tests address
// them by these names (docs/dsp.md, section 2.3, gives each ramp's target).
#pragma once

#include <array>
#include <cstddef>

#include "dsp/primitives.h"

namespace skarnvel::dsp {

// The grinder's ramps, in the order its per-chunk value table keeps them.
enum class GrinderRamp : std::size_t {
    VoicingPosition,  // 0 Classic, 0.5 Swedish, 1 Rupture
    Filth,
    Low,   // the tone network's branch A pot (grinder_low)
    High,  // its branch B pot (grinder_high)
    Body,
    Bite,
    Voltage,
    SawBlend,
    LevelGain,  // linear wet gain from grinder_level
    Bypass,     // bypass amount, 1 while bypassed
    Count
};

// The parallel path's ramps, one per field of MeatControls, in record order.
enum class MeatRamp : std::size_t { Meat, Crossover, Drive, Crush, Punch, Tight, Blend, Count };

// The position of a named ramp in its stage's table.
template <typename Name>
[[nodiscard]] constexpr std::size_t slot(Name name) noexcept {
    return static_cast<std::size_t>(name);
}

// One stage's ramps, addressed by name; iterable for what applies to all of them alike.
template <typename Name>
class RampSet {
  public:
    static constexpr std::size_t size = slot(Name::Count);

    [[nodiscard]] LinearRamp& operator[](Name name) noexcept { return ramps_[slot(name)]; }
    [[nodiscard]] const LinearRamp& operator[](Name name) const noexcept { return ramps_[slot(name)]; }
    [[nodiscard]] LinearRamp* begin() noexcept { return ramps_.data(); }
    [[nodiscard]] LinearRamp* end() noexcept { return ramps_.data() + size; }
    [[nodiscard]] const LinearRamp* begin() const noexcept { return ramps_.data(); }
    [[nodiscard]] const LinearRamp* end() const noexcept { return ramps_.data() + size; }

    [[nodiscard]] bool running() const noexcept {
        for (const LinearRamp& r : ramps_) {
            if (r.running()) return true;
        }
        return false;
    }
    void write_state(StateImage& image) const noexcept {
        for (const LinearRamp& r : ramps_) r.write_state(image);
    }

  private:
    std::array<LinearRamp, size> ramps_{};
};

}  // namespace skarnvel::dsp
