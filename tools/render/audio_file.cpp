#include "audio_file.h"

#include <fcntl.h>
#include <samplerate.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace skarnvel::render {

namespace {

// Bytes per sample where every sample takes the same room; 0 for the compressed encodings.
std::uint64_t fixed_sample_bytes(int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
        case SF_FORMAT_FLAC:
        case SF_FORMAT_OGG:
        case SF_FORMAT_MPEG:
            return 0;
        default:
            break;
    }
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
            return 1;
        case SF_FORMAT_PCM_16:
            return 2;
        case SF_FORMAT_PCM_24:
            return 3;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            return 4;
        case SF_FORMAT_DOUBLE:
            return 8;
        default:
            return 0;
    }
}

// A compressed file can hold far more frames than bytes: a FLAC frame of silence, up to 65,535
// samples a channel, takes a dozen bytes or so. No encoding libsndfile reads packs more than
// this into a byte, so a header that claims more is not telling the truth.
constexpr std::uint64_t most_frames_per_compressed_byte = 65536 / 8;

class FileSource final : public FrameSource {
  public:
    FileSource(SNDFILE* file, const SF_INFO& info, std::string path)
        : file_(file),
          rate_(static_cast<std::uint32_t>(info.samplerate)),
          channels_(static_cast<std::uint32_t>(info.channels)),
          path_(std::move(path)) {}
    ~FileSource() override { sf_close(file_); }
    [[nodiscard]] std::uint32_t rate() const override { return rate_; }
    [[nodiscard]] std::uint32_t channels() const override { return channels_; }
    bool read(float* out, std::size_t frames, std::size_t& got, std::string& error) override {
        got = 0;
        while (got < frames) {
            const sf_count_t n = sf_readf_float(file_, out + got * channels_, static_cast<sf_count_t>(frames - got));
            if (n < 0) {
                error = "cannot read the samples of '" + path_ + "'";
                return false;
            }
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        return true;
    }

  private:
    SNDFILE* file_;
    std::uint32_t rate_;
    std::uint32_t channels_;
    std::string path_;
};

// Pulls its input through libsamplerate's callback interface, which asks for more as it needs.
class RateConverter final : public FrameSource {
  public:
    RateConverter(FrameSource& source, std::uint32_t rate)
        : source_(source), rate_(rate), ratio_(static_cast<double>(rate) / static_cast<double>(source.rate())) {
        input_.resize(static_cast<std::size_t>(chunk_frames) * source.channels());
    }
    ~RateConverter() override {
        if (state_ != nullptr) src_delete(state_);
    }
    bool start(std::string& error) {
        int status = 0;
        state_ = src_callback_new(&RateConverter::pull, SRC_SINC_BEST_QUALITY, static_cast<int>(source_.channels()),
                                  &status, this);
        if (state_ == nullptr) {
            error = std::string("cannot convert the sample rate: ") + src_strerror(status);
            return false;
        }
        return true;
    }
    [[nodiscard]] std::uint32_t rate() const override { return rate_; }
    [[nodiscard]] std::uint32_t channels() const override { return source_.channels(); }
    bool read(float* out, std::size_t frames, std::size_t& got, std::string& error) override {
        got = 0;
        while (got < frames) {
            const long n = src_callback_read(state_, ratio_, static_cast<long>(frames - got), out + got * channels());
            if (!error_.empty()) {
                error = error_;
                return false;
            }
            if (n < 0 || src_error(state_) != 0) {
                error = std::string("cannot convert the sample rate: ") + src_strerror(src_error(state_));
                return false;
            }
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        return true;
    }

  private:
    static constexpr std::size_t chunk_frames = 4096;

    static long pull(void* self_pointer, float** data) {
        auto* self = static_cast<RateConverter*>(self_pointer);
        std::size_t got = 0;
        if (!self->error_.empty() || !self->source_.read(self->input_.data(), chunk_frames, got, self->error_)) {
            got = 0;
        }
        *data = self->input_.data();
        return static_cast<long>(got);
    }

    FrameSource& source_;
    std::uint32_t rate_;
    double ratio_;
    SRC_STATE* state_ = nullptr;
    std::vector<float> input_;
    std::string error_;
};

}  // namespace

std::unique_ptr<FrameSource> open_audio(const std::string& path, SampleFormat output, std::uint64_t& frames,
                                        std::string& error) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        error = "cannot read '" + path + "': " + sf_strerror(nullptr);
        return nullptr;
    }
    auto source = std::make_unique<FileSource>(file, info, path);
    if (info.channels < 1 || info.samplerate < 1 || info.frames < 0) {
        error = "'" + path + "' has no usable audio";
        return nullptr;
    }
    frames = static_cast<std::uint64_t>(info.frames);
    const auto channels = static_cast<std::uint64_t>(info.channels);
    // What the file can hold, by its encoding: only a regular file has a size to go by.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        const auto size = static_cast<std::uint64_t>(st.st_size);
        const std::uint64_t sample_bytes = fixed_sample_bytes(info.format);
        const std::uint64_t most =
            sample_bytes != 0 ? size / (sample_bytes * channels) : size * most_frames_per_compressed_byte;
        if (frames > most) {
            error = "'" + path + "' is damaged: its header claims " + std::to_string(frames) +
                    " frames, more than its " + std::to_string(size) + " bytes can hold";
            return nullptr;
        }
    }
    if (const std::uint64_t limit = wav_frame_limit(static_cast<std::uint32_t>(info.channels), output);
        frames > limit) {
        char length[64];
        std::snprintf(length, sizeof length, "%.1f hours", static_cast<double>(limit) / info.samplerate / 3600.0);
        error = "'" + path + "' is too long to render: its " + std::to_string(frames) +
                " frames would not fit in one WAV file (at most " + std::to_string(limit) + ", " + length +
                " at its rate)";
        return nullptr;
    }
    return source;
}

std::unique_ptr<FrameSource> convert_rate(FrameSource& source, std::uint32_t rate, std::string& error) {
    auto converter = std::make_unique<RateConverter>(source, rate);
    if (!converter->start(error)) return nullptr;
    return converter;
}

namespace {

std::string system_error(const std::string& path, int code) {
    return "cannot write '" + path + "': " + std::strerror(code);
}

// Whole writes, through interrupted and short ones.
bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Where a symbolic link leads, link after link, to the path that is not one (which may not
// exist yet). False when the chain does not end.
bool follow_links(std::string& path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        std::vector<char> target(static_cast<std::size_t>(PATH_MAX) + 1);
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size() - 1);
        if (n < 0) return false;
        const std::string next(target.data(), static_cast<std::size_t>(n));
        if (!next.empty() && next[0] == '/') {
            path = next;
        } else {
            const auto slash = path.rfind('/');
            path.resize(slash == std::string::npos ? 0 : slash + 1);
            path += next;
        }
    }
    return false;
}

}  // namespace

struct AudioWriter::Impl {
    std::string path;    // as given, for messages
    std::string target;  // the regular file to replace; empty when writing into a stream
    std::string temp;    // the temporary file beside `target`
    int fd = -1;         // the temporary file
    int stream = -1;     // the FIFO or device, when writing into one
    SNDFILE* file = nullptr;

    ~Impl() {
        if (file != nullptr) sf_close(file);
        if (fd >= 0) ::close(fd);
        if (stream >= 0) ::close(stream);
        if (!temp.empty()) ::unlink(temp.c_str());
    }

    // Decides where the samples go and opens the temporary file they are written to first.
    bool open(std::string& error) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) {
                error = "cannot write '" + path + "': it is a folder";
                return false;
            }
            if (S_ISBLK(st.st_mode)) {
                error = "cannot write '" + path + "': it is a block device (give a file, a FIFO or a character device)";
                return false;
            }
            if (!S_ISREG(st.st_mode)) return open_stream(error);
        }
        // A regular file, or nothing yet: replaced whole, at the end of the links that lead there.
        target = path;
        if (!follow_links(target)) {
            error = "cannot write '" + path + "': too many levels of symbolic links";
            return false;
        }
        temp = target + ".partial-" + std::to_string(::getpid());
        fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            const int code = errno;
            temp.clear();
            error = system_error(path, code);
            return false;
        }
        struct stat old {};
        if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
            // The output keeps the permissions of the file it replaces.
            ::fchmod(fd, old.st_mode & 07777);
        }
        return true;
    }

    // A FIFO, a terminal or another device: opened now (a FIFO waits here for its reader),
    // written once the whole file is ready in an anonymous temporary file.
    bool open_stream(std::string& error) {
        stream = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (stream < 0) {
            error = system_error(path, errno);
            return false;
        }
        std::string folder = "/tmp";
        if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && tmp[0] == '/') folder = tmp;
        std::string name = folder + "/skarnvel-render-XXXXXX";
        fd = ::mkstemp(name.data());
        if (fd < 0) {
            error = "cannot write '" + path + "': no temporary file in '" + folder + "': " + std::strerror(errno);
            return false;
        }
        ::unlink(name.c_str());
        // A reader that leaves early is an error to report, not a signal that ends the program.
        std::signal(SIGPIPE, SIG_IGN);
        return true;
    }

    bool copy_into_stream(std::string& error) {
        if (::lseek(fd, 0, SEEK_SET) != 0) {
            error = system_error(path, errno);
            return false;
        }
        std::vector<std::uint8_t> chunk(65536);
        while (true) {
            const ssize_t n = ::read(fd, chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = "cannot write '" + path + "': the temporary file could not be read back";
                return false;
            }
            if (n == 0) break;
            if (!write_all(stream, chunk.data(), static_cast<std::size_t>(n))) {
                error = system_error(path, errno);
                return false;
            }
        }
        const int closed = ::close(stream);
        stream = -1;
        if (closed != 0) {
            error = system_error(path, errno);
            return false;
        }
        return true;
    }
};

AudioWriter::AudioWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AudioWriter::~AudioWriter() = default;

std::unique_ptr<AudioWriter> AudioWriter::open(const std::string& path, std::uint32_t rate, std::uint32_t channels,
                                               SampleFormat format, std::string& error) {
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    if (!impl->open(error)) return nullptr;
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = static_cast<int>(channels);
    info.format = SF_FORMAT_WAV | (format == SampleFormat::Float32 ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_24);
    impl->file = sf_open_fd(impl->fd, SFM_WRITE, &info, SF_FALSE);
    if (impl->file == nullptr) {
        error = "cannot write '" + path + "': " + sf_strerror(nullptr);
        return nullptr;
    }
    // Clip rather than wrap when converting to integers; floats are written as they are.
    sf_command(impl->file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // The peak chunk carries a time stamp; without it a repeated render is identical to the byte.
    sf_command(impl->file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    return std::unique_ptr<AudioWriter>(new AudioWriter(std::move(impl)));
}

bool AudioWriter::write(const float* interleaved, std::size_t frames, std::string& error) {
    const auto n = static_cast<sf_count_t>(frames);
    if (sf_writef_float(impl_->file, interleaved, n) != n) {
        error = "cannot write '" + impl_->path + "': the disk refused the samples";
        return false;
    }
    return true;
}

bool AudioWriter::finish(std::string& error) {
    Impl& w = *impl_;
    const int close_status = sf_close(w.file);
    w.file = nullptr;
    if (close_status != 0) {
        error = "cannot write '" + w.path + "': the disk refused the samples";
        return false;
    }
    if (w.stream >= 0) return w.copy_into_stream(error);
    const int closed = ::close(w.fd);
    w.fd = -1;
    if (closed != 0) {
        error = system_error(w.path, errno);
        return false;
    }
    if (std::rename(w.temp.c_str(), w.target.c_str()) != 0) {
        error = system_error(w.path, errno);
        return false;
    }
    w.temp.clear();
    return true;
}

bool write_audio(const std::string& path, const Audio& audio, SampleFormat format, std::string& error) {
    auto writer = AudioWriter::open(path, audio.rate, audio.channels, format, error);
    return writer && writer->write(audio.samples.data(), audio.frames(), error) && writer->finish(error);
}

}  // namespace skarnvel::render
