#include "audio_io.h"

#include <RtAudio.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "play_through.h"

#ifdef _WIN32
#include "media_foundation.h"
#endif

namespace skarnvel::standalone {

namespace {

// The library reports stream errors through a plain function without a context pointer, maybe
// from its own threads; one stream is open at a time, so one fixed slot holds the first report.
struct ErrorSlot {
    std::atomic<bool> claimed{false};
    std::atomic<bool> set{false};
    std::array<char, 512> text{};

    void reset() {
        set.store(false);
        claimed.store(false);
        text.fill('\0');
    }
};
ErrorSlot stream_error;

void on_stream_error(RtAudioError::Type type, const std::string& message) {
    if (type == RtAudioError::WARNING || type == RtAudioError::DEBUG_WARNING) return;
    if (stream_error.claimed.exchange(true)) return;
    const std::size_t n = std::min(message.size(), stream_error.text.size() - 1);
    std::memcpy(stream_error.text.data(), message.data(), n);
    stream_error.text[n] = '\0';
    stream_error.set.store(true, std::memory_order_release);
}

std::atomic<CallbackWatch> callback_watch{nullptr};

// The one callback of every audio system (JACK, ALSA, PulseAudio, WASAPI, DirectSound).
int on_audio(void* output, void* input, unsigned frames, double, RtAudioStreamStatus, void* user) {
    const CallbackWatch watch = callback_watch.load(std::memory_order_relaxed);
    if (watch != nullptr) watch(true);
    static_cast<PlayThrough*>(user)->run(static_cast<const float*>(input), static_cast<float*>(output), frames);
    if (watch != nullptr) watch(false);
    return 0;
}

// The library's messages name their own function ("RtApiJack::probeDeviceOpen: ..."); a
// player needs only what follows.
std::string plain(const std::string& message) {
    std::string text = message;
    if (const auto colon = text.find(": "); colon != std::string::npos && text.compare(0, 5, "RtApi") == 0) {
        text = text.substr(colon + 2);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '.')) text.pop_back();
    return text;
}

}  // namespace

void watch_callbacks(CallbackWatch watch) noexcept { callback_watch.store(watch, std::memory_order_relaxed); }

struct AudioIo::Impl {
    std::unique_ptr<RtAudio> audio;
    bool open = false;
    bool started = false;
    bool lost = false;  // the stream stopped by itself (device gone, server shut down)
};

AudioIo::~AudioIo() { close(); }

std::vector<std::string> AudioIo::system_names() {
    std::vector<RtAudio::Api> apis;
    RtAudio::getCompiledApi(apis);
    std::vector<std::string> names;
    for (RtAudio::Api api : apis) {
        if (api != RtAudio::RTAUDIO_DUMMY) names.push_back(RtAudio::getApiName(api));
    }
    return names;
}

namespace {

// Why a system of this build cannot run on this machine; empty when it can.
std::string unavailable(RtAudio::Api api) {
    std::string why;
#ifdef _WIN32
    if (api == RtAudio::WINDOWS_WASAPI) media_foundation_ready(why);
#else
    (void)api;
#endif
    return why;
}

}  // namespace

std::string AudioIo::unavailable_reason(const std::string& system) {
    return unavailable(RtAudio::getCompiledApiByName(system));
}

std::unique_ptr<AudioIo> AudioIo::create(const std::string& system, std::string& error) {
    std::vector<RtAudio::Api> apis;
    if (system.empty()) {
        RtAudio::getCompiledApi(apis);
        apis.erase(std::remove(apis.begin(), apis.end(), RtAudio::RTAUDIO_DUMMY), apis.end());
        apis.erase(std::remove_if(apis.begin(), apis.end(), [](RtAudio::Api api) { return !unavailable(api).empty(); }),
                   apis.end());
    } else {
        const RtAudio::Api api = RtAudio::getCompiledApiByName(system);
        if (api == RtAudio::UNSPECIFIED || api == RtAudio::RTAUDIO_DUMMY) {
            std::string names;
            for (const auto& n : system_names()) names += (names.empty() ? "" : ", ") + n;
            error = "no audio system '" + system + "' in this build; it has " + names;
            return nullptr;
        }
        if (const std::string why = unavailable(api); !why.empty()) {
            error = RtAudio::getApiDisplayName(api) + " is unavailable: " + why;
            return nullptr;
        }
        apis.push_back(api);
    }
    // The library's own choice of system prints its probing warnings before they can be turned
    // off, so the systems are tried here in its order: the first with a device, else the last.
    std::unique_ptr<AudioIo> io;
    for (RtAudio::Api api : apis) {
        std::unique_ptr<AudioIo> candidate(new AudioIo());
        candidate->impl_ = std::make_unique<Impl>();
        try {
            candidate->impl_->audio = std::make_unique<RtAudio>(api);
        } catch (const RtAudioError& e) {
            error = "cannot open the audio system: " + plain(e.getMessage());
            continue;
        }
        candidate->impl_->audio->showWarnings(false);
        io = std::move(candidate);
        if (!io->devices().empty()) break;
    }
    return io;
}

std::string AudioIo::system_name() const { return RtAudio::getApiName(impl_->audio->getCurrentApi()); }
std::string AudioIo::system_display_name() const { return RtAudio::getApiDisplayName(impl_->audio->getCurrentApi()); }

std::vector<Device> AudioIo::devices() {
    std::vector<Device> list;
    RtAudio& audio = *impl_->audio;
    try {
        const unsigned count = audio.getDeviceCount();
        for (unsigned i = 0; i < count; ++i) {
            const RtAudio::DeviceInfo info = audio.getDeviceInfo(i);
            if (!info.probed) continue;
            Device d;
            d.id = i;
            d.name = info.name;
            d.inputs = info.inputChannels;
            d.outputs = info.outputChannels;
            d.rates.assign(info.sampleRates.begin(), info.sampleRates.end());
            d.preferred_rate = info.preferredSampleRate;
            d.default_input = info.isDefaultInput;
            d.default_output = info.isDefaultOutput;
            list.push_back(std::move(d));
        }
    } catch (const RtAudioError&) {
        // A system that fails while listing has no usable device.
    }
    return list;
}

bool AudioIo::open(const StreamRequest& request, PlayThrough& play, std::uint32_t& buffer, std::string& error) {
    close();
    stream_error.reset();
    RtAudio& audio = *impl_->audio;
    RtAudio::StreamParameters in;
    in.deviceId = request.input_device;
    in.nChannels = request.input_channels;
    in.firstChannel = request.first_input_channel;
    RtAudio::StreamParameters out;
    out.deviceId = request.output_device;
    out.nChannels = request.output_channels;
    out.firstChannel = 0;
    RtAudio::StreamOptions options;
    // Planar buffers are what the plug-in takes, so the library converts nothing further.
    options.flags = RTAUDIO_NONINTERLEAVED | RTAUDIO_SCHEDULE_REALTIME;
    options.streamName = "skarnvel-standalone";
    unsigned frames = request.buffer;
    try {
        audio.openStream(&out, &in, RTAUDIO_FLOAT32, request.rate, &frames, &on_audio, &play, &options,
                         &on_stream_error);
    } catch (const RtAudioError& e) {
        error = plain(e.getMessage());
        return false;
    }
    if (!audio.isStreamOpen()) {
        error = stream_error.set.load(std::memory_order_acquire) ? plain(stream_error.text.data())
                                                                 : "the device could not be opened";
        stream_error.reset();
        return false;
    }
    impl_->open = true;
    buffer = frames;
    return true;
}

bool AudioIo::start(std::string& error) {
    RtAudio& audio = *impl_->audio;
    try {
        audio.startStream();
    } catch (const RtAudioError& e) {
        error = plain(e.getMessage());
        return false;
    }
    if (stream_error.set.load(std::memory_order_acquire) || !audio.isStreamRunning()) {
        error = stream_error.set.load() ? plain(stream_error.text.data()) : "the device did not start";
        return false;
    }
    impl_->started = true;
    return true;
}

void AudioIo::close() {
    if (!impl_ || !impl_->audio || !impl_->open) return;
    RtAudio& audio = *impl_->audio;
    if (impl_->lost) {
        // The JACK back end closes a stream the server dropped on a thread of its own; closing
        // it here at the same time would free it twice, so that close is given time to end.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (audio.isStreamOpen() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    try {
        if (audio.isStreamRunning()) audio.stopStream();
    } catch (const RtAudioError&) {
        // Stopping a stream whose device went away may fail; closing below still frees it.
    }
    try {
        if (audio.isStreamOpen()) audio.closeStream();
    } catch (const RtAudioError&) {}
    impl_->open = false;
    impl_->started = false;
    impl_->lost = false;
}

bool AudioIo::healthy(std::string& why) {
    if (!impl_->started) return true;
    RtAudio& audio = *impl_->audio;
    if (stream_error.set.load(std::memory_order_acquire)) {
        impl_->lost = true;
        why = plain(stream_error.text.data());
        return false;
    }
    if (!audio.isStreamOpen() || !audio.isStreamRunning()) {
        impl_->lost = true;
        why = "the server shut down or the device went away";
        return false;
    }
    return true;
}

}  // namespace skarnvel::standalone
