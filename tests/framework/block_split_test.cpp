#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/instance.h"

using skarnvel::framework::ChangeList;
using skarnvel::framework::ParamChange;
using skarnvel::framework::split_block;

namespace {

// Runs the splitter and records "a<id>" for applied changes and "p<start>+<frames>" for sub-blocks.
std::string trace(std::vector<std::uint32_t> offsets, std::uint32_t frames) {
    ChangeList list;
    std::uint32_t id = 0;
    for (auto offset : offsets) list.add(ParamChange{offset, id++, 0.0});
    std::string out;
    split_block(
        list, frames, 32, [&](const ParamChange& c) { out.append("a").append(std::to_string(c.id)).append(" "); },
        [&](std::uint32_t start, std::uint32_t n) {
            out.append("p").append(std::to_string(start)).append("+").append(std::to_string(n)).append(" ");
        });
    return out;
}

}  // namespace

TEST(BlockSplit, SubBlocksOfAtLeast32Frames) {
    struct Case {
        std::vector<std::uint32_t> offsets;
        std::uint32_t frames;
        const char* expected;
    };
    const Case cases[] = {
        {{}, 256, "p0+256 "},
        {{0}, 256, "a0 p0+256 "},
        {{10}, 256, "a0 p0+256 "},  // within the first 32: applied at the start
        {{31}, 256, "a0 p0+256 "},
        {{32}, 256, "p0+32 a0 p32+224 "},                // exactly 32 in: a new sub-block
        {{255}, 256, "p0+255 a0 p255+1 "},               // last sample: a one-frame tail
        {{40, 40, 40}, 256, "p0+40 a0 a1 a2 p40+216 "},  // several at one offset, in order
        {{40, 50, 80}, 256, "p0+40 a0 a1 p40+40 a2 p80+176 "},
        {{300}, 256, "p0+255 a0 p255+1 "},  // past the end belongs to the last frame
        {{5}, 0, "a0 p0+0 "},               // empty block delivers changes only
        {{}, 1, "p0+1 "},
        {{20, 10}, 64, "a1 a0 p0+64 "},  // out-of-order changes sorted by offset
    };
    for (const auto& c : cases) EXPECT_EQ(trace(c.offsets, c.frames), c.expected);
}

// A flood past the list's room: the first 4,096 changes keep their own sub-blocks (one every 32
// frames here), and of the rest each parameter's newest is applied at its own offset, so both
// parameters end where the host's last change put them.
TEST(BlockSplit, AFullListKeepsItsChangesAndThenEachParametersNewest) {
    constexpr std::uint32_t extra = 40;
    constexpr auto count = static_cast<std::uint32_t>(ChangeList::capacity) + extra;
    constexpr std::uint32_t frames = count * 32;
    auto list = std::make_unique<ChangeList>();
    for (std::uint32_t i = 0; i < count; ++i) list->add(ParamChange{i * 32, 67 + i % 2, i / 1e6});
    EXPECT_EQ(list->overflowed(), extra);
    std::vector<std::pair<std::uint32_t, ParamChange>> applied;  // (sub-block start, change)
    std::uint32_t at = 0;
    split_block(
        *list, frames, 32, [&](const ParamChange& c) { applied.emplace_back(at, c); },
        [&](std::uint32_t start, std::uint32_t n) { at = start + n; });
    ASSERT_EQ(applied.size(), ChangeList::capacity + 2);
    for (std::uint32_t i = 0; i < ChangeList::capacity; ++i) {
        EXPECT_EQ(applied[i].first, i * 32) << i;
        EXPECT_EQ(applied[i].second.plain, i / 1e6) << i;
    }
    for (std::uint32_t i : {count - 2, count - 1}) {
        const auto& [start, change] = applied[ChangeList::capacity + (i - (count - 2))];
        EXPECT_EQ(start, i * 32);
        EXPECT_EQ(change.id, 67 + i % 2);
        EXPECT_EQ(change.plain, i / 1e6);
    }
}

// Whatever the order, the changes are applied in offset order (arrival order at one offset),
// and each parameter ends on its newest change, also when the list overflows.
TEST(BlockSplit, ChangesInAnyOrderEndOnTheNewest) {
    for (const std::size_t count : {std::size_t{100}, std::size_t{5000}, std::size_t{100000}}) {
        for (const bool reversed : {false, true}) {
            auto list = std::make_unique<ChangeList>();
            std::map<std::uint32_t, std::pair<std::uint32_t, double>> newest;
            std::uint64_t state = 88172645463325252ull;
            for (std::size_t i = 0; i < count; ++i) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                const auto offset = reversed ? static_cast<std::uint32_t>((count - i) * 512 / count)
                                             : static_cast<std::uint32_t>(state % 600);  // some past the end
                const ParamChange change{offset, 66 + static_cast<std::uint32_t>(state >> 40) % 17,
                                         static_cast<double>(i)};
                list->add(change);
                const auto it = newest.find(change.id);
                if (it == newest.end() || offset >= it->second.first) newest[change.id] = {offset, change.plain};
            }
            std::map<std::uint32_t, double> last;
            std::uint32_t previous = 0;
            bool ordered = true;
            split_block(
                *list, 512, 32,
                [&](const ParamChange& c) {
                    ordered = ordered && c.offset >= previous;
                    previous = c.offset;
                    last[c.id] = c.plain;
                },
                [](std::uint32_t, std::uint32_t) {});
            EXPECT_TRUE(ordered) << count;
            for (const auto& [id, entry] : newest) EXPECT_EQ(last[id], entry.second) << count << " id " << id;
        }
    }
}
