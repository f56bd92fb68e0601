// Edit gestures on their way from the editor to the host: begin / value / end messages in a
// fixed-capacity single-producer single-consumer ring. The producer is the main (GUI) thread;
// the consumer is whoever the host lets drain events, process on the audio thread or
// params.flush, which the host never runs concurrently. Neither side allocates or locks.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace skarnvel::framework::clap {

enum class GestureKind : std::uint8_t { Begin, Value, End };

struct GestureMessage {
    GestureKind kind = GestureKind::Value;
    std::uint32_t id = 0;
    double plain = 0.0;  // the parameter's plain value, for Value messages
};

template <typename T, std::size_t Capacity>
class SpscRing {
    static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0, "capacity must be a power of two");

  public:
    // [producer] False when the ring is full; the message is then not queued.
    bool push(const T& item) noexcept {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) == Capacity) return false;
        items_[tail & (Capacity - 1)] = item;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }
    // [consumer] The oldest message, or null when empty. Stays queued until pop.
    [[nodiscard]] const T* front() const noexcept {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) return nullptr;
        return &items_[head & (Capacity - 1)];
    }
    // [consumer] Drops the message front returned.
    void pop() noexcept {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head != tail_.load(std::memory_order_acquire)) head_.store(head + 1, std::memory_order_release);
    }
    // [any thread] A snapshot; exact only when neither side is running.
    [[nodiscard]] std::size_t size() const noexcept {
        return tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_acquire);
    }
    static constexpr std::size_t capacity() noexcept { return Capacity; }

  private:
    std::array<T, Capacity> items_{};
    alignas(64) std::atomic<std::size_t> head_{0};  // next to read, owned by the consumer
    alignas(64) std::atomic<std::size_t> tail_{0};  // next to write, owned by the producer
};

// A preset pick is 16 gestures of three messages; this holds many of them while a host that
// is not processing gets round to its flush.
using GestureQueue = SpscRing<GestureMessage, 4096>;

}  // namespace skarnvel::framework::clap
