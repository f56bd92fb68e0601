// The renderer's audio files without libsndfile, for builds that do not have it (the Windows
// build): WAV output only, written by hand; no input files and no rate conversion, so renders
// work from the built-in riff at a supported rate.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "audio_file.h"
#include "host/text_paths.h"

#if defined(_WIN32)
#include <process.h>
#define skarnvel_getpid _getpid
#else
#include <unistd.h>
#define skarnvel_getpid ::getpid
#endif

namespace skarnvel::render {
namespace {

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
void put_tag(std::vector<std::uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// Rounds to the nearest 24-bit step and clips, as the sndfile build does with clipping on.
std::int32_t to_pcm24(float s) {
    const double scaled = std::nearbyint(static_cast<double>(s) * 8388608.0);
    if (!(scaled == scaled)) return 0;  // NaN
    if (scaled >= 8388607.0) return 8388607;
    if (scaled <= -8388608.0) return -8388608;
    return static_cast<std::int32_t>(scaled);
}

}  // namespace

std::unique_ptr<FrameSource> open_audio(const std::string& path, SampleFormat, std::uint64_t&, std::string& error) {
    error = "cannot read '" + path + "': this build reads no audio files (render the built-in riff instead)";
    return nullptr;
}

std::unique_ptr<FrameSource> convert_rate(FrameSource&, std::uint32_t, std::string& error) {
    error = "cannot convert the sample rate: this build has no rate converter";
    return nullptr;
}

namespace {

bool write_whole(const std::string& path, const Audio& audio, SampleFormat format, std::string& error) {
    const bool is_float = format == SampleFormat::Float32;
    const std::uint32_t bytes_per_sample = is_float ? 4 : 3;
    const std::uint64_t data_size = static_cast<std::uint64_t>(audio.samples.size()) * bytes_per_sample;
    if (audio.channels == 0 || data_size > std::numeric_limits<std::uint32_t>::max() - 64) {
        error = "cannot write '" + path + "': too much audio for a WAV file";
        return false;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(data_size) + 64);
    const std::uint32_t fmt_size = is_float ? 18 : 16;
    const std::uint32_t fact_size = is_float ? 12 : 0;
    put_tag(bytes, "RIFF");
    put32(bytes, static_cast<std::uint32_t>(4 + 8 + fmt_size + fact_size + 8 + data_size));
    put_tag(bytes, "WAVE");
    put_tag(bytes, "fmt ");
    put32(bytes, fmt_size);
    put16(bytes, is_float ? 3 : 1);  // IEEE float or PCM
    put16(bytes, audio.channels);
    put32(bytes, audio.rate);
    put32(bytes, audio.rate * audio.channels * bytes_per_sample);
    put16(bytes, audio.channels * bytes_per_sample);
    put16(bytes, bytes_per_sample * 8);
    if (is_float) {
        put16(bytes, 0);  // no extension bytes
        put_tag(bytes, "fact");
        put32(bytes, 4);
        put32(bytes, static_cast<std::uint32_t>(audio.frames()));
    }
    put_tag(bytes, "data");
    put32(bytes, static_cast<std::uint32_t>(data_size));
    for (const float s : audio.samples) {
        if (is_float) {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &s, sizeof bits);
            put32(bytes, bits);
        } else {
            const auto v = static_cast<std::uint32_t>(to_pcm24(s));
            bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>((v >> 16) & 0xFF));
        }
    }

    // Through a temporary file renamed into place, so a failed write leaves no half file behind.
    // The names are UTF-8; the file calls take them as paths (UTF-16 on Windows).
    const std::filesystem::path target = skarnvel::host::path_from_utf8(path);
    std::filesystem::path temp = target;
    temp += ".partial-" + std::to_string(skarnvel_getpid());
    std::FILE* file = skarnvel::host::open_file(temp, "wb");
    if (file == nullptr) {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    std::error_code ec;
    if (!written || !closed) {
        std::filesystem::remove(temp, ec);
        error = "cannot write '" + path + "': the disk refused the samples";
        return false;
    }
#if defined(_WIN32)
    std::filesystem::remove(target, ec);  // rename does not replace an existing file there
#endif
    std::filesystem::rename(temp, target, ec);
    if (ec) {
        const std::string why = ec.message();
        std::filesystem::remove(temp, ec);
        error = "cannot write '" + path + "': " + why;
        return false;
    }
    return true;
}

}  // namespace

// This build renders only the built-in riff, a few seconds: the samples are kept until finish()
// writes the file whole.
struct AudioWriter::Impl {
    std::string path;
    SampleFormat format = SampleFormat::Pcm24;
    Audio audio;
};

AudioWriter::AudioWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AudioWriter::~AudioWriter() = default;

std::unique_ptr<AudioWriter> AudioWriter::open(const std::string& path, std::uint32_t rate, std::uint32_t channels,
                                               SampleFormat format, std::string&) {
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->format = format;
    impl->audio.rate = rate;
    impl->audio.channels = channels;
    return std::unique_ptr<AudioWriter>(new AudioWriter(std::move(impl)));
}

bool AudioWriter::write(const float* interleaved, std::size_t frames, std::string&) {
    impl_->audio.samples.insert(impl_->audio.samples.end(), interleaved, interleaved + frames * impl_->audio.channels);
    return true;
}

bool AudioWriter::finish(std::string& error) { return write_whole(impl_->path, impl_->audio, impl_->format, error); }

bool write_audio(const std::string& path, const Audio& audio, SampleFormat format, std::string& error) {
    return write_whole(path, audio, format, error);
}

}  // namespace skarnvel::render
