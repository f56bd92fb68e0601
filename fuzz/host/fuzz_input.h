// Reads a fuzzer's input as a stream of small choices: each call takes the next bytes, and an
// exhausted input gives zeros (the host then stops acting).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace skarnvel::fuzz {

class FuzzInput {
  public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    [[nodiscard]] bool empty() const { return at_ >= size_; }
    std::uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint16_t u16() { return static_cast<std::uint16_t>(u8() | (u8() << 8)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(u16() | (static_cast<std::uint32_t>(u16()) << 16)); }
    double raw_double() {
        std::uint64_t bits = u32() | (static_cast<std::uint64_t>(u32()) << 32);
        double d = 0.0;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    // One of `n` choices.
    std::uint32_t pick(std::uint32_t n) { return n == 0 ? 0 : u8() % n; }

    // A parameter value a hostile host might send: the edges, just past them, far past them,
    // NaN, infinities, a denormal, or any double at all.
    double value() {
        static constexpr double table[] = {0.0, 1.0, 0.5, 2.0, -0.01, 1.01, -1e9, 1e308, 0.25, 0.999999};
        switch (pick(16)) {
            case 0:
                return std::numeric_limits<double>::quiet_NaN();
            case 1:
                return std::numeric_limits<double>::infinity();
            case 2:
                return -std::numeric_limits<double>::infinity();
            case 3:
                return 4.9e-320;
            case 4:
                return raw_double();
            case 5:
                return u8() / 255.0;
            default:
                return table[pick(sizeof table / sizeof table[0])];
        }
    }

    // One block of audio of one kind: silence, full-scale square, a tone, denormals, NaN and
    // infinities sprinkled in, or the input's own bytes scaled to full scale.
    void audio(float* out, std::uint32_t frames) {
        const std::uint32_t kind = pick(8);
        const float level = kind == 1 ? 1.0f : static_cast<float>(u8()) / 255.0f;
        for (std::uint32_t i = 0; i < frames; ++i) {
            float v = 0.0f;
            switch (kind) {
                case 0:
                    break;
                case 1:
                    v = (i / 37) % 2 == 0 ? 1.0f : -1.0f;
                    break;
                case 2:
                    v = level * std::sin(static_cast<float>(i) * 0.05f);
                    break;
                case 3:
                    v = (i % 2 == 0 ? 1.0f : -1.0f) * 1e-41f;
                    break;
                case 4:
                    v = i % 17 == 3 ? std::numeric_limits<float>::quiet_NaN() : level;
                    break;
                case 5:
                    v = i % 29 == 0 ? (i % 2 == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::infinity() : -level;
                    break;
                case 6:
                    v = static_cast<float>(static_cast<std::int8_t>(u8())) / 128.0f;
                    break;
                default:
                    v = level;
            }
            out[i] = v;
        }
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Stops the run with a message: a finding.
[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "host-call fuzzer: %s\n", what);
    std::abort();
}

}  // namespace skarnvel::fuzz
