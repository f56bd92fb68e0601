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

// Reads WAV, FLAC, AIFF and anything else libsndfile knows. Returns false with `error` set.
bool read_audio(const std::string& path, Audio& out, std::string& error);

enum class SampleFormat { Pcm24, Float32 };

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

// Converts to `rate` with the best sinc converter.
bool resample(const Audio& in, std::uint32_t rate, Audio& out, std::string& error);

}  // namespace skarnvel::render
