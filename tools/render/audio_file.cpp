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

bool read_audio(const std::string& path, Audio& out, std::string& error) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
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
    out.samples.resize(static_cast<std::size_t>(got) * out.channels);
    return true;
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

bool resample(const Audio& in, std::uint32_t rate, Audio& out, std::string& error) {
    out.rate = rate;
    out.channels = in.channels;
    if (in.rate == rate) {
        out.samples = in.samples;
        return true;
    }
    const double ratio = static_cast<double>(rate) / static_cast<double>(in.rate);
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
