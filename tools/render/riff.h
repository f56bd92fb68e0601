// The demo riff: a few bars of plucked strings, palm-muted chugs and open chords at DI level,
// synthesised so the renderer has something to play without an input file.
#pragma once

#include <cstdint>
#include <vector>

namespace skarnvel::render {

// Mono samples at `sample_rate`, about ten seconds, peaking near -8 dBFS like a guitar DI.
std::vector<float> synthesize_riff(std::uint32_t sample_rate);

}  // namespace skarnvel::render
