// Floods of parameter changes for one block, as a busy or careless host sends them: many changes
// of all seventeen parameters, in time order, reversed or shuffled, and the value each parameter
// must end on. Plain C++ (no CLAP, no VST3), so the CLAP and VST3 tests, the guarded tests and
// the benchmarks all build their blocks from the same list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace skarnvel::test {

// One change: `time` is the frame offset in the block, `plain` the plain value, `normalized` the
// same value as VST3 carries it.
struct FloodChange {
    std::uint32_t time = 0;
    std::uint32_t id = 0;
    double plain = 0.0;
    double normalized = 0.0;
};

enum class FloodOrder { InOrder, Reversed, Shuffled };

inline const char* name_of(FloodOrder order) {
    switch (order) {
        case FloodOrder::InOrder:
            return "in order";
        case FloodOrder::Reversed:
            return "reversed";
        case FloodOrder::Shuffled:
            return "shuffled";
    }
    return "?";
}

inline constexpr std::uint32_t flood_first_id = 66;
inline constexpr std::uint32_t flood_param_count = 17;

// `count` changes over a block of `frames` frames, the parameters taking turns (66, 67, ... 82,
// 66, ...), times rising evenly from 0 to the block's last frame (`past` frames beyond it for
// the last ones, when asked), every value different from its neighbours': continuous
// parameters walk through 0..1, Mode steps through its three voicings and Bypass flips. Then
// put in the asked order (a fixed shuffle for a given seed).
inline std::vector<FloodChange> param_flood(std::size_t count, std::uint32_t frames, FloodOrder order,
                                            std::uint32_t past = 0, std::uint64_t seed = 1) {
    std::vector<FloodChange> changes;
    changes.reserve(count);
    const std::uint64_t span = frames == 0 ? 1 : static_cast<std::uint64_t>(frames) + past;
    for (std::size_t i = 0; i < count; ++i) {
        FloodChange c;
        c.id = flood_first_id + static_cast<std::uint32_t>(i % flood_param_count);
        c.time = count <= 1 ? 0 : static_cast<std::uint32_t>(i * (span - 1) / (count - 1));
        const std::size_t round = i / flood_param_count;
        if (c.id == 66) {
            c.plain = static_cast<double>(round % 3);
            c.normalized = c.plain / 2.0;
        } else if (c.id == 75) {
            c.plain = static_cast<double>(round % 2);
            c.normalized = c.plain;
        } else {
            // A walk through (0, 1) that never repeats a neighbour's value.
            c.plain = static_cast<double>((round * 7919 + std::size_t{c.id} * 31) % 9973 + 1) / 9974.0;
            c.normalized = c.plain;
        }
        changes.push_back(c);
    }
    if (order == FloodOrder::Reversed) {
        for (std::size_t i = 0, j = changes.size(); i + 1 < j; ++i, --j) std::swap(changes[i], changes[j - 1]);
    } else if (order == FloodOrder::Shuffled) {
        std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
        for (std::size_t i = changes.size(); i > 1; --i) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            std::swap(changes[i - 1], changes[static_cast<std::size_t>(state % i)]);
        }
    }
    return changes;
}

// The value each parameter must end on after the plug-in has read `changes` in this order: the
// newest change of each, the latest in time and, among changes at one time, the last one read.
inline std::map<std::uint32_t, double> newest_plain(const std::vector<FloodChange>& changes) {
    std::map<std::uint32_t, std::pair<std::uint32_t, double>> newest;
    for (const FloodChange& c : changes) {
        const auto it = newest.find(c.id);
        if (it == newest.end() || c.time >= it->second.first) newest[c.id] = {c.time, c.plain};
    }
    std::map<std::uint32_t, double> values;
    for (const auto& [id, entry] : newest) values[id] = entry.second;
    return values;
}

}  // namespace skarnvel::test
