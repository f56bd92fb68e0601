// The audio devices, through the audio I/O library: which systems and devices there are, and
// one duplex stream that runs a PlayThrough on the device's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace skarnvel::standalone {

class PlayThrough;

struct Device {
    unsigned id = 0;
    std::string name;
    std::uint32_t inputs = 0;
    std::uint32_t outputs = 0;
    std::vector<std::uint32_t> rates;  // what the device reports it runs
    std::uint32_t preferred_rate = 0;
    bool default_input = false;
    bool default_output = false;
};

struct StreamRequest {
    unsigned input_device = 0;
    unsigned output_device = 0;
    std::uint32_t first_input_channel = 0;  // 0-based
    std::uint32_t input_channels = 1;       // 1 or 2
    std::uint32_t output_channels = 2;      // 1 or 2
    std::uint32_t rate = 48000;
    std::uint32_t buffer = 256;
};

// Called on the device library's thread on entering (true) and on leaving (false) every audio
// callback, with the library's own code outside; for the tests, which put the audio-thread guard
// on whatever thread the library calls back on. Null (the program): nothing is called. Set
// before a stream starts and cleared after it is closed.
using CallbackWatch = void (*)(bool entering) noexcept;
void watch_callbacks(CallbackWatch watch) noexcept;

class AudioIo {
  public:
    ~AudioIo();
    AudioIo(const AudioIo&) = delete;
    AudioIo& operator=(const AudioIo&) = delete;

    // The audio systems this build can use, by short name ("jack", "alsa", "pulse", "wasapi", "ds").
    [[nodiscard]] static std::vector<std::string> system_names();
    // Why a system of this build cannot run on this machine (WASAPI without Media Foundation), in
    // one line; empty when it can.
    [[nodiscard]] static std::string unavailable_reason(const std::string& system);
    // Opens one audio system (empty: the library's own choice, the first with a device, among
    // those available). Null with `error` when the name is unknown here or the system unavailable.
    static std::unique_ptr<AudioIo> create(const std::string& system, std::string& error);

    [[nodiscard]] std::string system_name() const;          // short name
    [[nodiscard]] std::string system_display_name() const;  // for people
    [[nodiscard]] std::vector<Device> devices();

    // Opens the stream (not started). On success `buffer` is the block size the device took,
    // which may differ from the one asked for.
    bool open(const StreamRequest& request, PlayThrough& play, std::uint32_t& buffer, std::string& error);
    bool start(std::string& error);
    // Stops and closes the stream; harmless when the device already closed it.
    void close();
    // Main thread: false with `why` once the device stopped or reported an error by itself.
    bool healthy(std::string& why);

  private:
    AudioIo() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace skarnvel::standalone
