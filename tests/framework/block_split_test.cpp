#include <gtest/gtest.h>

#include <string>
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
