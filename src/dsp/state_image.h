// A byte image of a chain's evolving state: filter memories, envelopes, ramps; never the
// coefficients, which only preparation sets. Two images taken one sample apart are equal exactly
// when that sample left the state as it was, which is how the engine knows a silent chain has
// settled. Fixed capacity: taking an image never allocates.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace skarnvel::dsp {

class StateImage {
  public:
    // Enough for the two chains of a stereo pair (about 1.1 KiB each).
    static constexpr std::size_t capacity = 4096;

    template <typename T>
    void add(const T& value) noexcept {
        // Scalars and vectors only: a struct's padding bytes would make equal states differ.
        static_assert(std::is_trivially_copyable_v<T> && !std::is_class_v<T>, "members one by one");
        if (sizeof(T) > capacity - size_) {
            overflow_ = true;
            return;
        }
        std::memcpy(bytes_.data() + size_, &value, sizeof(T));
        size_ += sizeof(T);
    }
    void clear() noexcept {
        size_ = 0;
        overflow_ = false;
    }

    // Byte for byte (so -0 differs from 0); an image that overflowed equals nothing.
    friend bool operator==(const StateImage& a, const StateImage& b) noexcept {
        return !a.overflow_ && !b.overflow_ && a.size_ == b.size_ &&
               std::memcmp(a.bytes_.data(), b.bytes_.data(), a.size_) == 0;
    }

  private:
    std::array<unsigned char, capacity> bytes_{};
    std::size_t size_ = 0;
    bool overflow_ = false;
};

}  // namespace skarnvel::dsp
