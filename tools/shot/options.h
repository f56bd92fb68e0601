// Command line of skarnvel-shot, parsed apart from the rendering so tests can check it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace skarnvel::shot {

struct Options {
    int width = 1080;
    int height = 720;
    float scale = 1.0f;
    std::vector<std::pair<std::uint32_t, double>> values;  // parameter id, plain value, in order
    std::optional<int> preset;                             // factory preset index
    bool bypass = false;
    bool high_contrast = false;
    bool reduced_motion = false;
    bool preset_menu = false;
    std::array<float, 4> meters{};  // input left, input right, output left, output right
    std::string output;
    bool help = false;
};

struct Parsed {
    Options options;
    std::string error;  // one line, empty on success
};

[[nodiscard]] Parsed parse(std::span<const std::string> args);
[[nodiscard]] const char* usage();

}  // namespace skarnvel::shot
