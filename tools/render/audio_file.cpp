/*
 * Moves interleaved float audio between files and memory through libsndfile, and changes its rate
 * through libsamplerate. The three functions share no state: each takes or fills an Audio and
 * reports failure by returning false with a message in `error`. On failure the output object may
 * already be partly filled, so callers must go by the return value.
 */
#include "audio_file.h"

#include <samplerate.h>
#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

namespace skarnvel::render {

bool read_audio(const std::string& path, Audio& out, std::string& error) {
    // Zeroed because libsndfile wants the format field to be 0 when it opens a file for reading.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        // With no handle to ask, the null argument fetches the reason for the failed open.
        error = "cannot read '" + path + "': " + sf_strerror(nullptr);
        return false;
    }
    if (info.channels < 1 || info.samplerate < 1 || info.frames < 0) {
        sf_close(file);
        error = "'" + path + "' has no usable audio";
        return false;
    }
    // A 64 GiB ceiling keeps a corrupt header from asking for absurd memory.
    const auto frames = static_cast<std::uint64_t>(info.frames);
    // Counts samples, not bytes: 2^34 floats of 4 bytes each make 64 GiB.
    if (frames * static_cast<std::uint64_t>(info.channels) > (std::uint64_t{1} << 34)) {
        sf_close(file);
        error = "'" + path + "' is too long to render";
        return false;
    }
    out.rate = static_cast<std::uint32_t>(info.samplerate);
    out.channels = static_cast<std::uint32_t>(info.channels);
    out.samples.assign(frames * out.channels, 0.0f);
    const sf_count_t got = sf_readf_float(file, out.samples.data(), info.frames);
    sf_close(file);
    if (got < 0) {
        error = "cannot read the samples of '" + path + "'";
        return false;
    }
    // The header's frame count may exceed what could be decoded. Trimming to the frames read keeps
    // silence from being added at the end.
    out.samples.resize(static_cast<std::size_t>(got) * out.channels);
    return true;
}

bool write_audio(const std::string& path, const Audio& audio, SampleFormat format, std::string& error) {
    // Staying in the target's folder keeps the rename within one file system, and the process id
    // keeps two renders to the same path from sharing a temporary file.
    const std::string temp = path + ".partial-" + std::to_string(::getpid());
    SF_INFO info{};
    info.samplerate = static_cast<int>(audio.rate);
    info.channels = static_cast<int>(audio.channels);
    info.format = SF_FORMAT_WAV | (format == SampleFormat::Float32 ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_24);
    SNDFILE* file = sf_open(temp.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        error = "cannot write '" + path + "': " + sf_strerror(nullptr);
        return false;
    }
    // Clip rather than wrap when converting to integers; floats are written as they are.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // The peak chunk carries a time stamp; without it a repeated render is identical to the byte.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    const auto frames = static_cast<sf_count_t>(audio.frames());
    const sf_count_t written = sf_writef_float(file, audio.samples.data(), frames);
    const int close_status = sf_close(file);
    // Closing completes the header and can fail by itself, so its status counts as much as the
    // number of frames written.
    if (written != frames || close_status != 0) {
        std::remove(temp.c_str());
        error = "cannot write '" + path + "': the disk refused the samples";
        return false;
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        // Saves errno before std::remove can overwrite it.
        const int code = errno;
        std::remove(temp.c_str());
        error = "cannot write '" + path + "': " + std::strerror(code);
        return false;
    }
    return true;
}

// `in` and `out` must be different objects, because the new rate is stored in `out` before
// `in.rate` is compared.
bool resample(const Audio& in, std::uint32_t rate, Audio& out, std::string& error) {
    out.rate = rate;
    out.channels = in.channels;
    if (in.rate == rate) {
        out.samples = in.samples;
        return true;
    }
    const double ratio = static_cast<double>(rate) / static_cast<double>(in.rate);
    // The 64 spare frames absorb rounding. One second from 44100 to 48000 Hz gets room for about
    // 48064 frames, and the final resize cuts that to the number generated.
    const auto out_frames = static_cast<std::size_t>(static_cast<double>(in.frames()) * ratio) + 64;
    out.samples.assign(out_frames * in.channels, 0.0f);
    SRC_DATA data{};
    data.data_in = in.samples.data();
    data.input_frames = static_cast<long>(in.frames());
    data.data_out = out.samples.data();
    data.output_frames = static_cast<long>(out_frames);
    data.src_ratio = ratio;
    const int status = src_simple(&data, SRC_SINC_BEST_QUALITY, static_cast<int>(in.channels));
    if (status != 0) {
        error = std::string("cannot convert the sample rate: ") + src_strerror(status);
        return false;
    }
    out.samples.resize(static_cast<std::size_t>(data.output_frames_gen) * in.channels);
    return true;
}

}  // namespace skarnvel::render
