// Reading and writing audio files for the renderer (libsndfile), and rate conversion
// (libsamplerate). Errors come back as one readable line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace skarnvel::render {

struct Audio {
    std::uint32_t rate = 0;
    std::uint32_t channels = 0;
    std::vector<float> samples;  // interleaved

    [[nodiscard]] std::size_t frames() const { return channels == 0 ? 0 : samples.size() / channels; }
};

// A stream of interleaved frames, pulled a chunk at a time, so that no length of input is ever
// held in memory whole.
class FrameSource {
  public:
    FrameSource() = default;
    FrameSource(const FrameSource&) = delete;
    FrameSource& operator=(const FrameSource&) = delete;
    virtual ~FrameSource() = default;
    [[nodiscard]] virtual std::uint32_t rate() const = 0;
    [[nodiscard]] virtual std::uint32_t channels() const = 0;
    // Up to `frames` frames into `out`; fewer only at the end, where `got` is 0. False with
    // `error` set when the samples cannot be read.
    virtual bool read(float* out, std::size_t frames, std::size_t& got, std::string& error) = 0;
};

enum class SampleFormat { Pcm24, Float32 };

// The most frames of `channels` one WAV output holds: its sizes are 32-bit byte counts.
[[nodiscard]] inline std::uint64_t wav_frame_limit(std::uint32_t channels, SampleFormat format) {
    const std::uint64_t bytes = format == SampleFormat::Float32 ? 4 : 3;
    const std::uint64_t room = 0xFFFFFFFFull - 4096;  // less room for the header
    return channels == 0 ? 0 : room / (bytes * channels);
}

// Opens WAV, FLAC, AIFF and anything else libsndfile knows. `frames` is the length its header
// gives, refused when it is more than the file can hold (reckoned by its encoding) or than a
// WAV output of the given format holds. Null with `error` set.
std::unique_ptr<FrameSource> open_audio(const std::string& path, SampleFormat output, std::uint64_t& frames,
                                        std::string& error);

// `source` converted to `rate` with the best sinc converter, as it is pulled; `source` must
// outlive it. Null with `error` set.
std::unique_ptr<FrameSource> convert_rate(FrameSource& source, std::uint32_t rate, std::string& error);

// A WAV output written as the samples come. Where the path names a regular file (or nothing
// yet), the samples go to a temporary file beside it that is renamed into place only by
// finish(), with the permissions of the file it replaces, so a failed render never leaves a
// half-written output behind. A symbolic link is followed and its target written so; the link
// stays. A FIFO, a terminal or another character device is written into directly, once the
// whole file is ready, and never replaced. Anything else (a folder, a block device) is refused
// when opened.
class AudioWriter {
  public:
    static std::unique_ptr<AudioWriter> open(const std::string& path, std::uint32_t rate, std::uint32_t channels,
                                             SampleFormat format, std::string& error);
    ~AudioWriter();  // without finish(): the temporary file is removed, the target left as it was
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    bool write(const float* interleaved, std::size_t frames, std::string& error);
    // Completes the file and puts it in place (or sends it into the stream).
    bool finish(std::string& error);

    struct Impl;

  private:
    explicit AudioWriter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The whole of `audio` through an AudioWriter.
bool write_audio(const std::string& path, const Audio& audio, SampleFormat format, std::string& error);

}  // namespace skarnvel::render
