// Reading and writing audio files for the renderer (libsndfile), and rate conversion
// (libsamplerate). Errors come back as one readable line.
#pragma once

#include <cstdint>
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
// Writes a WAV file through a temporary file beside it that is renamed into place only when
// complete, so a failed render never leaves a half-written output behind.
bool write_audio(const std::string& path, const Audio& audio, SampleFormat format, std::string& error);

// Converts to `rate` with the best sinc converter.
bool resample(const Audio& in, std::uint32_t rate, Audio& out, std::string& error);

}  // namespace skarnvel::render
