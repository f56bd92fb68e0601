// The ramps of the grinder and of the parallel path, by name. Each control of a stage glides
// to its target through one LinearRamp; the stages, the reference chain and the tests address
// them by these names (docs/dsp.md, section 2.3, gives each ramp's target).
#pragma once

#include <array>
#include <cstddef>

#include "dsp/controls.h"
#include "dsp/curves.h"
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

// Every ramp of a stage toward the value its control record sets, over `length` frames (0: at
// once). The fast stages and the reference chain share these, so both glide to the same targets.
inline void retarget(RampSet<GrinderRamp>& ramps, const GrinderControls& c, std::uint64_t length) noexcept {
    using R = GrinderRamp;
    ramps[R::VoicingPosition].set_target(voicing_position(c.voice), length);
    ramps[R::Filth].set_target(c.filth, length);
    ramps[R::Low].set_target(c.grinder_low, length);
    ramps[R::High].set_target(c.grinder_high, length);
    ramps[R::Body].set_target(c.body, length);
    ramps[R::Bite].set_target(c.bite, length);
    ramps[R::Voltage].set_target(c.voltage, length);
    ramps[R::SawBlend].set_target(c.saw_blend, length);
    ramps[R::LevelGain].set_target(level_gain(c.grinder_level), length);
    ramps[R::Bypass].set_target(c.bypass ? 1.0f : 0.0f, length);
}

inline void retarget(RampSet<MeatRamp>& ramps, const MeatControls& c, std::uint64_t length) noexcept {
    using R = MeatRamp;
    ramps[R::Meat].set_target(c.meat, length);
    ramps[R::Crossover].set_target(c.meat_crossover, length);
    ramps[R::Drive].set_target(c.meat_drive, length);
    ramps[R::Crush].set_target(c.meat_crush, length);
    ramps[R::Punch].set_target(c.meat_punch, length);
    ramps[R::Tight].set_target(c.meat_tight, length);
    ramps[R::Blend].set_target(c.meat_blend, length);
}

}  // namespace skarnvel::dsp
