// skarnvel-render: renders an audio file (or the built-in riff) through the Skarnvel CLAP
// plug-in, loaded from its file exactly as a DAW loads it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "audio_file.h"
#include "host/clap_session.h"
#include "host/command_line.h"
#include "host/preset_index.h"
#include "host/start_state.h"
#include "host/text_paths.h"
#include "plugin/identity.h"
#include "plugin/version.h"
#include "riff.h"

namespace fs = std::filesystem;
using namespace skarnvel;
using namespace skarnvel::render;
using namespace skarnvel::host;

namespace {

// Rate the built-in riff is synthesized at and that open_input reports for it, so the samples and
// their stated rate cannot drift apart.
constexpr std::uint32_t riff_rate = 48000;

// The command line as parsed. An optional left unset means the option was not given, while an
// empty `input` selects the built-in riff and an empty `plugin` is filled in by run from
// default_plugin_path.
struct Options {
    std::string input;
    std::string output;
    std::string plugin;
    std::optional<std::string> preset;
    // Kept as raw NAME=VALUE text because the names and ranges can be checked only against a
    // loaded plug-in; start_plugin hands each one to parse_set.
    std::vector<std::string> sets;
    std::optional<std::string> state;
    std::uint32_t block = 512;
    std::optional<std::string> all_presets;
    std::optional<std::string> write_riff;
    bool float_output = false;
    bool resample = false;
    bool quiet = false;
};

const char* usage_text =
    "usage: skarnvel-render [options] [INPUT] -o OUTPUT\n"
    "Renders INPUT (WAV, FLAC, AIFF; mono or stereo), or a built-in guitar riff when no INPUT is\n"
    "given, through the Skarnvel CLAP plug-in.\n"
    "  -o, --output FILE     output WAV file (24-bit; same rate and channels as the input)\n"
    "  --float               write 32-bit float samples\n"
    "  --preset NAME         start from a factory preset (e.g. \"Bone Saw\")\n"
    "  --set NAME=VALUE      set a parameter by its name (\"Distortion=0.8\", \"Mode=Swedish\",\n"
    "                        \"Bypass=On\"); may be repeated, applied after --preset\n"
    "  --state FILE          start from a saved state blob or a preset file\n"
    "  --block N             host block size in frames, 1 to 16384 (default 512)\n"
    "  --all-presets DIR     render one file per factory preset into DIR\n"
    "  --resample            convert other sample rates to the nearest supported one and back\n"
    "  --plugin FILE         the Skarnvel.clap to load (default: the build's, else ~/.clap)\n"
    "  --write-riff FILE     also write the dry built-in riff\n"
    "  -q, --quiet           no progress bar and no summary\n"
    "  --version             print the version and exit\n";

// An error that ends the run. Thrown rather than exiting on the spot, so an output being
// written is dropped (its temporary file removed) on the way out.
struct Failure {
    std::string message;
    // Becomes the exit status of the process: 2 for a mistake on the command line, 1 for
    // everything else.
    int code;
};

// Throws by value so that the stack unwinds through run and its render lambda, destroying the
// writer, the session and the streams before main prints the message.
[[noreturn]] void fail(const std::string& message, int code = 1) { throw Failure{message, code}; }

// Also handed to CommandLine as its error callback, so the faults it finds take the same path out
// with code 2.
[[noreturn]] void usage_error(const std::string& message) { fail(message + " (see --help)", 2); }

std::string lower(std::string s) {
    // The character goes through unsigned char because std::tolower is undefined for negative
    // values other than EOF, which bytes above 127 would be where char is signed.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool is_supported_rate(std::uint32_t rate) {
    return std::find(std::begin(plugin::supported_rates), std::end(plugin::supported_rates), rate) !=
           std::end(plugin::supported_rates);
}

// "44100, 48000, 88200 or 96000 Hz"
std::string rates_text() {
    std::string text;
    const std::size_t n = std::size(plugin::supported_rates);
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) text += i + 1 == n ? " or " : ", ";
        text += std::to_string(plugin::supported_rates[i]);
    }
    return text + " Hz";
}

// Walks the arguments once, testing the known options first, then anything else that begins with a
// dash, and last the input name. That order matters: an unknown option would otherwise be taken
// for an input file. The checks that need the whole line, such as a missing output, wait until the
// loop is done.
Options parse(int argc, char** argv) {
    Options o;
    CommandLine a(argc, argv, usage_error);
    while (a.next()) {
        a.answer_help_and_version(usage_text, "skarnvel-render", plugin::version);
        const std::string& arg = a.arg();
        // The body is empty because take has already put the value into the option's field when it
        // matches.
        if (a.take("-o", o.output) || a.take("--output", o.output) || a.take("--preset", o.preset) ||
            a.take("--state", o.state) || a.take("--all-presets", o.all_presets) || a.take("--plugin", o.plugin) ||
            a.take("--write-riff", o.write_riff)) {
        } else if (a.is("--float")) {
            o.float_output = true;
        } else if (a.is("--set")) {
            o.sets.push_back(a.value());
        } else if (a.is("--block")) {
            const std::string v = a.value();
            char* end = nullptr;
            errno = 0;
            const long n = std::strtol(v.c_str(), &end, 10);
            // The end pointer rejects trailing text, so "512k" fails at the "k"; errno catches
            // numbers too large for a long, which strtol clamps rather than refuses; the range
            // check then stops "0" and "20000".
            if (v.empty() || *end != '\0' || errno != 0 || n < 1 || n > 16384) {
                usage_error("--block takes a whole number of frames from 1 to 16384, not '" + v + "'");
            }
            o.block = static_cast<std::uint32_t>(n);
        } else if (a.is("--resample")) {
            o.resample = true;
        } else if (a.is("-q") || a.is("--quiet")) {
            o.quiet = true;
        } else if (!arg.empty() && arg[0] == '-') {
            usage_error("unknown option '" + arg + "'");
        } else if (o.input.empty()) {
            o.input = arg;
        } else {
            usage_error("more than one input file given ('" + o.input + "' and '" + arg + "')");
        }
    }
    // An output file is not required when --all-presets names a folder or when only --write-riff
    // was asked for.
    if (o.output.empty() && !o.all_presets && !o.write_riff) usage_error("no output file: give -o FILE");
    if (o.all_presets && o.preset) usage_error("--all-presets and --preset exclude each other");
    return o;
}

std::string default_plugin_path() {
#ifdef SKARNVEL_BUILT_CLAP
    if (fs::exists(SKARNVEL_BUILT_CLAP)) return SKARNVEL_BUILT_CLAP;
#endif
    if (const fs::path home = environment_path("HOME"); !home.empty()) return utf8_of(home / ".clap" / "Skarnvel.clap");
    return "Skarnvel.clap";
}

// --set NAME=VALUE: the parameter by its host name, the value as a number in its range, or, for
// stepped parameters, one of the names the plug-in shows for its steps.
std::pair<std::uint32_t, double> parse_set(const ClapSession& session, const std::string& text) {
    // Splits at the first equals sign, so a value may itself contain one.
    const auto eq = text.find('=');
    if (eq == std::string::npos) usage_error("--set takes NAME=VALUE, not '" + text + "'");
    const std::string name = text.substr(0, eq);
    const std::string value = text.substr(eq + 1);
    const ParamDescription* param = nullptr;
    std::string names;
    // Goes through the whole list even after a match, because the same loop gathers the names for
    // the error message.
    for (const auto& p : session.params()) {
        if (lower(p.name) == lower(name)) param = &p;
        if (!names.empty()) names += ", ";
        names += p.name;
    }
    if (param == nullptr) usage_error("unknown parameter '" + name + "'; the parameters are: " + names);
    char* end = nullptr;
    const double number = std::strtod(value.c_str(), &end);
    // The end pointer must reach the terminator, so "0.8x" is no number, and isfinite turns away
    // "inf" and "nan", which strtod accepts.
    const bool is_number = !value.empty() && *end == '\0' && std::isfinite(number);
    if (param->stepped) {
        std::string choices;
        for (auto step = static_cast<int>(param->min); step <= static_cast<int>(param->max); ++step) {
            // A step without a text from the plug-in is known by its number instead, both for
            // matching and in the list of choices.
            const std::string shown = session.value_text(param->id, step);
            const std::string label = shown.empty() ? std::to_string(step) : shown;
            // Either the label or the number of the step will do. "1.0" matches step 1 because the
            // values are compared as numbers, while "1.5" equals no step and falls through to the
            // error.
            if (lower(label) == lower(value) || (is_number && number == step)) return {param->id, step};
            if (!choices.empty()) choices += ", ";
            choices += label;
        }
        usage_error(param->name + " takes one of " + choices + ", not '" + value + "'");
    }
    if (!is_number || number < param->min || number > param->max) {
        char range[96];
        std::snprintf(range, sizeof range, "a number from %g to %g", param->min, param->max);
        usage_error(param->name + " takes " + range + ", not '" + value + "'");
    }
    return {param->id, number};
}

// Linear amplitudes, where 1.0 is full scale; dbfs turns them into decibels for the summary.
struct Levels {
    double peak = 0.0;
    double rms = 0.0;
};
// Peak and RMS of what passes through, a chunk at a time.
class Meter {
  public:
    // `count` is in samples, not frames, so callers multiply by the channel count and a stereo
    // stream gets one peak and one RMS over both channels. The samples 0.5 and -0.5 give a peak of
    // 0.5 and a sum of 0.5 over 2, so an RMS of 0.5.
    void add(const float* samples, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const double v = std::fabs(static_cast<double>(samples[i]));
            if (v > peak_) peak_ = v;
            sum_ += v * v;
        }
        count_ += count;
    }
    [[nodiscard]] Levels levels() const {
        // Nothing measured yields an RMS of 0 instead of a division by zero.
        return {peak_, count_ == 0 ? 0.0 : std::sqrt(sum_ / static_cast<double>(count_))};
    }

  private:
    double peak_ = 0.0;
    double sum_ = 0.0;
    std::uint64_t count_ = 0;
};
std::string dbfs(double v) {
    // The logarithm of zero has no finite value, so silence is spelled out. For comparison, 0.5
    // gives 20 * log10(0.5), shown as "-6.0".
    if (v <= 0.0) return "-inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", 20.0 * std::log10(v));
    return text;
}

// A progress bar on stderr, redrawn in place with a carriage return. It stays off when stderr is
// not a terminal, so logs and pipes do not fill with bars.
class Progress {
  public:
    explicit Progress(bool enabled) : enabled_(enabled && ::isatty(STDERR_FILENO)) {}
    void update(double fraction) {
        if (!enabled_) return;
        const auto now = std::chrono::steady_clock::now();
        // Nothing is drawn in the first second, so short renders show no bar at all, and after
        // that it is redrawn at most ten times a second.
        if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        shown_ = true;
        const int width = 40;
        // `fraction` must lie between 0 and 1, as drain ensures: above 1 the count of blanks would
        // go negative and turn into a huge string length. At 0.5 the bar has 20 marks and 20
        // blanks.
        const int filled = static_cast<int>(fraction * width);
        std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                     std::string(static_cast<std::size_t>(width - filled), ' ').c_str(),
                     static_cast<int>(fraction * 100.0));
        std::fflush(stderr);
    }
    void finish() {
        // Blanks the line with 60 spaces, more than the 47 columns the bar takes, and returns to
        // its start so that the summary prints over it. If no bar was drawn, nothing is written.
        if (shown_) std::fprintf(stderr, "\r%60s\r", "");
    }

  private:
    bool enabled_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_{};
};

// Samples already in memory (the built-in riff) as a stream.
class MemorySource final : public FrameSource {
  public:
    MemorySource(const std::vector<float>& samples, std::uint32_t rate, std::uint32_t channels)
        : samples_(samples), rate_(rate), channels_(channels) {}
    [[nodiscard]] std::uint32_t rate() const override { return rate_; }
    [[nodiscard]] std::uint32_t channels() const override { return channels_; }
    bool read(float* out, std::size_t frames, std::size_t& got, std::string&) override {
        // `at_` counts frames while the vector counts samples, hence the division and the
        // multiplications by the channel count. At the end the remainder is 0, so `got` is 0 as
        // FrameSource asks.
        got = std::min(frames, samples_.size() / channels_ - at_);
        std::copy_n(samples_.begin() + static_cast<std::ptrdiff_t>(at_ * channels_), got * channels_, out);
        at_ += got;
        return true;
    }

  private:
    // Only a reference is held, so the vector must outlive the source; run keeps the riff for its
    // whole length.
    const std::vector<float>& samples_;
    std::uint32_t rate_;
    std::uint32_t channels_;
    std::size_t at_ = 0;
};

// The input as it is read: how many frames, whether it has ended, and its levels.
class Tap final : public FrameSource {
  public:
    explicit Tap(FrameSource& source) : source_(source) {}
    [[nodiscard]] std::uint32_t rate() const override { return source_.rate(); }
    [[nodiscard]] std::uint32_t channels() const override { return source_.channels(); }
    bool read(float* out, std::size_t frames, std::size_t& got, std::string& error) override {
        if (!source_.read(out, frames, got, error)) return false;
        meter_.add(out, got * channels());
        frames_ += got;
        // A short read is the sign of the end in FrameSource. An input whose length is an exact
        // multiple of the request ends one read later, with `got` at 0.
        if (got < frames) ended_ = true;
        return true;
    }
    [[nodiscard]] std::uint64_t frames() const { return frames_; }
    [[nodiscard]] bool ended() const { return ended_; }
    [[nodiscard]] Levels levels() const { return meter_.levels(); }

  private:
    FrameSource& source_;
    Meter meter_;
    std::uint64_t frames_ = 0;
    bool ended_ = false;
};

// The plug-in as a stage of the stream: it takes its input one host block at a time, the same
// blocks whatever the stage after it asks for, so a render does not depend on how it is read.
class PluginStage final : public FrameSource {
  public:
    PluginStage(ClapSession& session, FrameSource& source, std::uint32_t block)
        : session_(session),
          source_(source),
          block_(block),
          interleaved_(std::size_t{block} * source.channels()),
          planar_(source.channels(), std::vector<float>(block)),
          pointers_(source.channels()) {
        // These pointers stay valid because the channel buffers are never resized after
        // construction; the base class forbids copying the stage.
        for (std::uint32_t c = 0; c < source.channels(); ++c) pointers_[c] = planar_[c].data();
    }
    [[nodiscard]] std::uint32_t rate() const override { return source_.rate(); }
    [[nodiscard]] std::uint32_t channels() const override { return source_.channels(); }
    bool read(float* out, std::size_t frames, std::size_t& got, std::string& error) override {
        const std::uint32_t channels = source_.channels();
        got = 0;
        while (got < frames) {
            if (at_ == have_) {
                std::size_t n = 0;
                // The one return covers two cases: after the end it gives true, with whatever
                // `got` has reached, and on a failed read it gives false with `error` set by the
                // source.
                if (ended_ || !source_.read(interleaved_.data(), block_, n, error)) return ended_;
                // Remembered so that the source is not read again once it has delivered a short
                // block.
                if (n < block_) ended_ = true;
                if (n == 0) break;
                for (std::uint32_t c = 0; c < channels; ++c) {
                    for (std::size_t i = 0; i < n; ++i) planar_[c][i] = interleaved_[i * channels + c];
                }
                // Only the `n` frames just read are processed, so a short last block is not padded
                // with leftovers from the block before.
                if (!session_.process(pointers_.data(), channels, static_cast<std::uint32_t>(n))) {
                    error = "the plug-in reported a processing error";
                    return false;
                }
                for (std::uint32_t c = 0; c < channels; ++c) {
                    for (std::size_t i = 0; i < n; ++i) interleaved_[i * channels + c] = planar_[c][i];
                }
                at_ = 0;
                have_ = n;
            }
            // `at_` and `have_` are frames within the current block; a read may stop in the middle
            // of one, and the next read carries on from there.
            const std::size_t take = std::min(frames - got, have_ - at_);
            std::copy_n(interleaved_.begin() + static_cast<std::ptrdiff_t>(at_ * channels), take * channels,
                        out + got * channels);
            at_ += take;
            got += take;
        }
        return true;
    }

  private:
    ClapSession& session_;
    FrameSource& source_;
    std::uint32_t block_;
    std::vector<float> interleaved_;
    std::vector<std::vector<float>> planar_;
    std::vector<float*> pointers_;
    std::size_t at_ = 0;
    std::size_t have_ = 0;
    bool ended_ = false;
};

// Pulls `source` into `writer` until it ends, a chunk at a time, and gives the output exactly
// the input's length: the rate converters make about as many frames as they are given, not
// exactly as many. The output's levels come back in `levels`.
void drain(FrameSource& source, const Tap& input, AudioWriter& writer, SampleFormat format, std::uint64_t claimed,
           bool show_progress, Levels& levels) {
    constexpr std::size_t chunk_frames = 16384;
    const std::uint32_t channels = source.channels();
    std::vector<float> chunk(chunk_frames * channels);
    std::uint64_t written = 0;
    Meter meter;
    Progress progress(show_progress);
    std::string error;
    auto put = [&](std::size_t frames) {
        meter.add(chunk.data(), frames * channels);
        if (!writer.write(chunk.data(), frames, error)) fail(error);
        written += frames;
    };
    for (;;) {
        std::size_t got = 0;
        if (!source.read(chunk.data(), chunk_frames, got, error)) fail(error);
        // Until the tap has ended, its count is only what has been pulled so far, so trimming
        // waits for the final figure. With 1000 frames in and 1003 offered, 1000 are written; the
        // next read is cut to 0 and ends the loop.
        if (input.ended()) got = static_cast<std::size_t>(std::min<std::uint64_t>(got, input.frames() - written));
        if (got == 0) break;
        // A header may understate the length; the output still has to fit in its file.
        if (written + got > wav_frame_limit(channels, format)) {
            // Checked before the chunk is written, since a larger file would overflow the 32-bit
            // sizes in the WAV header. For 24-bit stereo, at 6 bytes a frame, the limit is
            // 715827199 frames.
            fail("the input is too long for one WAV output file");
        }
        put(got);
        // Without a stated length there is nothing to divide by and no bar. A header that states
        // too little would push the fraction past 1, so it is capped.
        if (claimed > 0)
            progress.update(std::min(1.0, static_cast<double>(input.frames()) / static_cast<double>(claimed)));
    }
    // Makes up a shortfall with silence: when 997 frames came out for 1000 read, 3 frames of zeros
    // follow. They pass through `put`, so they count in the output's levels too.
    std::fill(chunk.begin(), chunk.end(), 0.0f);
    while (written < input.frames()) {
        put(static_cast<std::size_t>(std::min<std::uint64_t>(chunk_frames, input.frames() - written)));
    }
    progress.finish();
    levels = meter.levels();
}

// A fresh instance started at `rate` from --state, then the preset named `preset` (when given),
// then the --set values.
std::unique_ptr<ClapSession> start_plugin(const Options& o, std::uint32_t channels, std::uint32_t rate,
                                          const std::optional<std::string>& preset) {
    std::string error;
    auto session = ClapSession::open(o.plugin, plugin::identity.plugin_id, error);
    if (!session) fail(error);
    if (!session->set_channels(channels, error)) fail(error);
    const StartError start = load_start_state(*session, {o.state, preset}, error);
    // A preset name the plug-in does not know is a mistake on the command line and exits with 2;
    // other failures to load the state exit with 1.
    if (start == StartError::unknown_preset) usage_error(error);
    if (start != StartError::none) fail(error);
    std::vector<std::pair<std::uint32_t, double>> values;
    // All the texts are parsed before any value is set, so one bad --set ends the run with none of
    // them applied.
    for (const auto& set : o.sets) values.push_back(parse_set(*session, set));
    if (!values.empty() && !session->set_values(values, error)) fail(error);
    if (!session->start(rate, o.block, error)) fail(error);
    return session;
}

// Makes a file name from a preset name: letters and digits are lowered, each run of other
// characters becomes a single dash, and dashes at either end are dropped. "Bone Saw" becomes
// "bone-saw".
std::string slug(std::string_view name) {
    std::string s;
    for (char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (!s.empty() && s.back() != '-') {
            s += '-';
        }
    }
    while (!s.empty() && s.back() == '-') s.pop_back();
    return s;
}

// The whole run; every error ends it through fail or usage_error.
int run(int argc, char** argv) {
    Options o = parse(argc, argv);
    if (o.plugin.empty()) o.plugin = default_plugin_path();
    const SampleFormat format = o.float_output ? SampleFormat::Float32 : SampleFormat::Pcm24;

    // Every render reads the input anew from its file, so no length of input is held whole.
    std::vector<float> riff;
    if (o.input.empty()) riff = synthesize_riff(riff_rate);
    // The riff is mono, so its samples are its frames. For an input file, open_audio replaces this
    // with the length from the header.
    std::uint64_t claimed = riff.size();
    auto open_input = [&]() -> std::unique_ptr<FrameSource> {
        if (o.input.empty()) return std::make_unique<MemorySource>(riff, riff_rate, 1);
        std::string error;
        auto source = open_audio(o.input, format, claimed, error);
        if (!source) fail(error);
        return source;
    };
    std::uint32_t rate = 0;
    std::uint32_t channels = 0;
    {
        // Opened just to learn the rate and channels; the block closes it again before the first
        // real pass.
        const auto input = open_input();
        rate = input->rate();
        channels = input->channels();
    }
    if (channels < 1 || channels > 2) {
        fail("'" + o.input + "' has " + std::to_string(channels) +
             " channels; Skarnvel renders mono or stereo files only");
    }
    if (o.write_riff) {
        const auto input = open_input();
        Tap tap(*input);
        std::string error;
        auto writer = AudioWriter::open(*o.write_riff, rate, channels, format, error);
        if (!writer) fail(error);
        Levels ignored;
        // The tap is both the stream and the measure of its length, so drain neither trims nor
        // pads here.
        drain(tap, tap, *writer, format, claimed, false, ignored);
        if (!writer->finish(error)) fail(error);
    }
    // With --write-riff alone the run is complete, and no plug-in is needed.
    if (o.output.empty() && !o.all_presets) return 0;

    // The plug-in runs at four rates only; others are converted on request, on the way in and
    // back on the way out.
    const bool supported = is_supported_rate(rate);
    std::uint32_t engine_rate = rate;
    if (!supported) {
        if (!o.resample) {
            fail("'" + o.input + "' is at " + std::to_string(rate) + " Hz; Skarnvel runs at " + rates_text() +
                 " (add --resample to convert)");
        }
        // Looks for the nearest supported rate. The comparison is strict, so on a tie the earlier
        // entry stays: 46050 Hz is 1950 from both 44100 and 48000 and goes to 44100. The signed
        // casts keep a difference below zero from wrapping around.
        engine_rate = plugin::supported_rates[0];
        for (std::uint32_t r : plugin::supported_rates) {
            if (std::llabs(static_cast<long long>(r) - rate) < std::llabs(static_cast<long long>(engine_rate) - rate)) {
                engine_rate = r;
            }
        }
    }

    double seconds = 0.0;
    std::uint64_t frames_rendered = 0;
    struct Result {
        Levels in;
        Levels out;
    };
    // Builds the chain of input, tap, optional converter, plug-in and optional converter back,
    // then lets drain pull from its end. Each stage refers to the one before it, so the
    // declaration order matters: locals are destroyed in reverse, which takes every stage down
    // before what it reads from.
    auto render = [&](const std::string& path, const std::optional<std::string>& preset) {
        std::string error;
        // The output first: a path that cannot be written ends the run before any work.
        auto writer = AudioWriter::open(path, rate, channels, format, error);
        if (!writer) fail(error);
        const auto input = open_input();
        Tap tap(*input);
        std::unique_ptr<FrameSource> to_engine;
        if (!supported && !(to_engine = convert_rate(tap, engine_rate, error))) fail(error);
        FrameSource& engine_input = to_engine ? *to_engine : static_cast<FrameSource&>(tap);
        const auto session = start_plugin(o, channels, engine_rate, preset);
        PluginStage plugin(*session, engine_input, o.block);
        std::unique_ptr<FrameSource> back;
        if (!supported && !(back = convert_rate(plugin, rate, error))) fail(error);
        FrameSource& output = back ? *back : static_cast<FrameSource&>(plugin);
        Result result;
        const auto begin = std::chrono::steady_clock::now();
        drain(output, tap, *writer, format, claimed, !o.quiet, result.out);
        // Only the streaming is timed, not the loading of the plug-in or the finishing of the
        // file, and the times add up over all presets.
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        session->stop();
        if (!writer->finish(error)) fail(error);
        // Read after drain because the tap has measured the whole input only then.
        result.in = tap.levels();
        frames_rendered += tap.frames();
        return result;
    };

    if (o.all_presets) {
        std::error_code ec;
        const fs::path folder = path_from_utf8(*o.all_presets);
        fs::create_directories(folder, ec);
        if (ec) fail("cannot create folder '" + *o.all_presets + "': " + ec.message());
        // The factory presets, as the plug-in's preset discovery lists them.
        std::vector<PresetInfo> presets;
        {
            std::string error;
            // This session serves only to list the presets and is closed at the end of the block;
            // every render opens a fresh one, so no state carries over from one preset to the
            // next.
            auto session = ClapSession::open(o.plugin, plugin::identity.plugin_id, error);
            if (!session) fail(error);
            for (PresetInfo& p : discover_presets(*session)) {
                if (p.factory) presets.push_back(std::move(p));
            }
        }
        if (presets.empty()) fail("the plug-in in '" + o.plugin + "' offers no factory presets");
        int index = 1;
        for (const PresetInfo& preset : presets) {
            char prefix[16];
            // The number keeps the files in the plug-in's order when sorted by name, and apart
            // even when two names give the same slug. The first preset might become
            // "01-bone-saw.wav".
            std::snprintf(prefix, sizeof prefix, "%02d-", index++);
            const std::string path = utf8_of(folder / (prefix + slug(preset.name) + ".wav"));
            const Result r = render(path, preset.name);
            if (!o.quiet) {
                std::printf("%-16s peak %6s dBFS, RMS %6s dBFS -> %s\n", preset.name.c_str(), dbfs(r.out.peak).c_str(),
                            dbfs(r.out.rms).c_str(), path.c_str());
            }
        }
        if (!o.quiet) {
            std::printf("rendered %zu presets, %.1fx real time\n", presets.size(),
                        static_cast<double>(frames_rendered) / rate / std::max(seconds, 1e-9));
        }
        return 0;
    }

    const Result r = render(o.output, o.preset);
    if (!o.quiet) {
        std::printf("in: peak %s dBFS, RMS %s dBFS | out: peak %s dBFS, RMS %s dBFS | %.1fx real time -> %s\n",
                    dbfs(r.in.peak).c_str(), dbfs(r.in.rms).c_str(), dbfs(r.out.peak).c_str(), dbfs(r.out.rms).c_str(),
                    static_cast<double>(frames_rendered) / rate / std::max(seconds, 1e-9), o.output.c_str());
    }
    return 0;
}

}  // namespace

// Anything thrown on the way (out of memory, a path the file system cannot convert) ends the
// run with one line and a failure, as every other error does, rather than an abort.
int main(int argc, char** argv) {
    try {
        // Built inside the try so that a failure to convert the arguments is reported like any
        // other, and kept alive while run uses its argv.
        Utf8Arguments arguments(argc, argv);
        return run(arguments.argc(), arguments.argv());
    } catch (const Failure& f) {
        std::fprintf(stderr, "skarnvel-render: %s\n", f.message.c_str());
        return f.code;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "skarnvel-render: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "skarnvel-render: unexpected error\n");
    }
    return 1;
}
