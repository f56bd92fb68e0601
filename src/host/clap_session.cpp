/*
 * Loads a CLAP plug-in library into this process, creates one instance and drives it through plain
 * method calls. `open` fills an `Impl` with the library, the plug-in and the host record, whose
 * callbacks find the session again through `host_data`. Values, port layouts, states and presets
 * then go through the plug-in's extensions, and `start` and `stop` bracket the calls to `process`.
 * While audio runs, values travel through two lock-free rings that `process` empties into one
 * event batch. The `Impl` destructor undoes whatever stage was reached, so a failed `open` simply
 * returns.
 */
#include "host/clap_session.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "clap_abi/all.h"
#include "host/text_paths.h"
#include "plugin/version.h"

namespace skarnvel::host {

namespace {

// Parameter values from another thread to the audio thread: a single-producer,
// single-consumer ring of fixed size, so neither side waits or allocates.
template <std::uint32_t Capacity>
class ValueQueue {
  public:
    static constexpr std::uint32_t capacity = Capacity;

    // For the producer thread alone. The counters are never reduced, and their unsigned difference
    // is the fill level even after a wrap: tail 2 and head 4294967295 give 3. With a capacity of
    // 256, tail 260 and head 4 give 256, so the ring is full and the value is refused with nothing
    // changed.
    bool push(clap_id id, double value, std::int64_t stamp = 0) noexcept {
        const std::uint32_t tail = tail_.load(std::memory_order_relaxed);
        // Acquire pairs with the release in `pop`: the consumer has finished copying a slot before
        // it counts as free and is written again.
        const std::uint32_t head = head_.load(std::memory_order_acquire);
        if (tail - head >= capacity) return false;
        slots_[tail % capacity] = {id, value, stamp};
        // Stored last, so a consumer that sees the new tail also sees the filled slot.
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }
    // For the consumer thread alone. On an empty ring it returns false and leaves the three
    // outputs as they were.
    bool pop(clap_id& id, double& value, std::int64_t& stamp) noexcept {
        const std::uint32_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) return false;
        const Slot& slot = slots_[head % capacity];
        id = slot.id;
        value = slot.value;
        stamp = slot.stamp;
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

  private:
    struct Slot {
        clap_id id;
        double value;
        std::int64_t stamp;
    };
    std::array<Slot, capacity> slots_{};
    // A counter's remainder picks the slot, so the capacity must divide 2^32 for the slots to stay
    // in step when the counters wrap; 256 and 1024 both do.
    std::atomic<std::uint32_t> head_{0};
    std::atomic<std::uint32_t> tail_{0};
};

// The -1 in the four note fields is CLAP's wildcard: the value applies to the parameter as a whole
// and not to one note, key or channel. `time` is a frame offset into the block; a flush leaves it
// at 0.
clap_event_param_value_t value_event(clap_id id, double value, std::uint32_t time = 0) {
    clap_event_param_value_t e{};
    e.header.size = sizeof e;
    e.header.time = time;
    e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    e.header.type = CLAP_EVENT_PARAM_VALUE;
    e.param_id = id;
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = value;
    return e;
}

}  // namespace

struct ClapSession::Impl {
    void* library = nullptr;
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_preset_load_t* preset_load = nullptr;
    const clap_plugin_audio_ports_config_t* ports_config = nullptr;
    bool activated = false;
    bool processing = false;
    // Filled by the host's `on_error` callback while a preset loads and read by `load_preset_file`
    // once that call has returned.
    std::string preset_error;
    // `host.name` points into this string, so it must be set before `set_up_host` and stay
    // unchanged afterwards.
    std::string host_name;
    HostExtras extras;
    // Frames handed to the plug-in so far. `start` and `stop` leave it alone, so it keeps counting
    // over a restart.
    std::int64_t steady_time = 0;

    // Values queued by the main thread and by a MIDI input's thread, drained into `batch` by
    // each process call. A controller sweep sends hundreds of values a second, so its queue is
    // the larger one.
    ValueQueue<256> queued;
    ValueQueue<1024> timed;
    // Set by the first timed value and never cleared, so a session without such values skips the
    // clock reading in `process`.
    std::atomic<bool> timed_used{false};
    std::int64_t last_block_ns = 0;  // when the process call before this one began (audio thread)
    // Fixed room for 1280 events, as many as both rings hold when full, so draining them allocates
    // nothing.
    std::array<clap_event_param_value_t, 256 + 1024> batch{};
    std::uint32_t batch_size = 0;
    clap_input_events_t batch_events{};

    clap_host_t host{};
    clap_host_params_t host_params{};
    clap_host_state_t host_state{};
    clap_host_preset_load_t host_preset_load{};

    // Undoes `open` and `start` in reverse order. The library goes last because the plug-in's code
    // lives in it, and the host record is still intact here for callbacks made during `destroy`.
    // `deinit` runs only for an entry whose `init` succeeded, since `open` clears the pointer
    // otherwise.
    ~Impl() {
        if (plugin != nullptr) {
            if (processing) plugin->stop_processing(plugin);
            if (activated) plugin->deactivate(plugin);
            plugin->destroy(plugin);
        }
        if (entry != nullptr) entry->deinit();
        if (library != nullptr) dlclose(library);
    }

    static Impl* of(const clap_host_t* h) { return static_cast<Impl*>(h->host_data); }

    // Stores the addresses of this object and its members in records the plug-in reads, so an
    // `Impl` must stay where it is; the session holds it by pointer for that. It has to run before
    // the plug-in is created.
    void set_up_host() {
        host.clap_version = CLAP_VERSION;
        host.host_data = this;
        host.name = host_name.c_str();
        host.vendor = "Grumvex Audio";
        host.url = "";
        host.version = plugin::version.data();  // a string literal, so terminated
        host.get_extension = [](const clap_host_t* h, const char* id) -> const void* {
            if (id == nullptr) return nullptr;
            Impl* self = of(h);
            // The built-in names are tried first, so an extra under one of them is never reached.
            // Among extras sharing a name, the first is returned.
            if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &self->host_params;
            if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &self->host_state;
            if (std::strcmp(id, CLAP_EXT_PRESET_LOAD) == 0) return &self->host_preset_load;
            for (const auto& [name, extension] : self->extras.extensions) {
                if (name == id) return extension;
            }
            return nullptr;
        };
        // Requests need no answer: the renderer processes without pause, and in the standalone the
        // editor's edits change the plug-in's values at once; their queued events reach this host
        // with the next process call, whenever the audio device runs again.
        host.request_restart = [](const clap_host_t*) {};
        host.request_process = [](const clap_host_t*) {};
        host.request_callback = [](const clap_host_t*) {};
        host_params.rescan = [](const clap_host_t*, std::uint32_t) {};
        host_params.clear = [](const clap_host_t*, clap_id, std::uint32_t) {};
        host_params.request_flush = [](const clap_host_t*) {};
        host_state.mark_dirty = [](const clap_host_t*) {};
        host_preset_load.on_error = [](const clap_host_t* h, std::uint32_t, const char*, const char*, std::int32_t,
                                       const char* msg) { of(h)->preset_error = msg != nullptr ? msg : ""; };
        host_preset_load.loaded = [](const clap_host_t*, std::uint32_t, const char*, const char*) {};
        batch_events.ctx = this;
        batch_events.size = [](const clap_input_events_t* list) {
            return static_cast<const Impl*>(list->ctx)->batch_size;
        };
        batch_events.get = [](const clap_input_events_t* list, std::uint32_t index) -> const clap_event_header_t* {
            const auto* self = static_cast<const Impl*>(list->ctx);
            return index < self->batch_size ? &self->batch[index].header : nullptr;
        };
    }
};

namespace {

// Catches what the plug-in writes to the standard error stream while a load runs, so the tool
// can fold the plug-in's reason into its own single error line.
class CaptureStderr {
  public:
    // Redirects descriptor 2 for the whole process, so what other threads print during the load is
    // caught too. The flush first sends text already buffered to the real stream. If the temporary
    // file or the duplicate cannot be made, nothing is redirected and `finish` returns an empty
    // string.
    CaptureStderr() {
        std::fflush(stderr);
        file_ = std::tmpfile();
        saved_ = file_ != nullptr ? ::dup(STDERR_FILENO) : -1;
        if (saved_ >= 0) ::dup2(::fileno(file_), STDERR_FILENO);
    }
    ~CaptureStderr() { restore(); }
    // Gives the stream back before reading, then turns the text into one line: trailing line ends
    // are dropped and inner newlines become spaces, so "a\nb\n" comes out as "a b".
    std::string finish() {
        restore();
        std::string text;
        if (file_ != nullptr) {
            // Descriptor 2 shared this file's offset, which the plug-in's writes have moved to the
            // end.
            std::rewind(file_);
            char buffer[512];
            std::size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text.append(buffer, n);
            std::fclose(file_);
            file_ = nullptr;
        }
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        for (char& c : text) {
            if (c == '\n') c = ' ';
        }
        return text;
    }

  private:
    // Runs from `finish` and again from the destructor; resetting `saved_` makes the second call
    // do nothing. The flush comes first so that text still buffered lands in the file and not on
    // the real stream.
    void restore() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            saved_ = -1;
        }
    }
    std::FILE* file_ = nullptr;
    int saved_ = -1;
};

// Parameter value events for one flush or process call.
struct EventList {
    std::vector<clap_event_param_value_t> events;
    clap_input_events_t input{};

    // `ctx` holds this object's own address, so a list must not be copied or moved once built.
    // Values are added before the call that reads them, because growing the vector would
    // invalidate the headers handed out by `get`.
    EventList() {
        input.ctx = this;
        input.size = [](const clap_input_events_t* list) {
            return static_cast<std::uint32_t>(static_cast<const EventList*>(list->ctx)->events.size());
        };
        input.get = [](const clap_input_events_t* list, std::uint32_t index) -> const clap_event_header_t* {
            const auto* self = static_cast<const EventList*>(list->ctx);
            return index < self->events.size() ? &self->events[index].header : nullptr;
        };
    }
    void add(clap_id id, double value) { events.push_back(value_event(id, value)); }
};

// Reports each event as accepted while dropping it, so the plug-in has no reason to keep it and
// try again.
clap_output_events_t discard_output() {
    clap_output_events_t out{};
    out.try_push = [](const clap_output_events_t*, const clap_event_header_t*) { return true; };
    return out;
}

}  // namespace

ClapSession::~ClapSession() = default;

// Each step depends on the one before: host record, library, entry, factory, plug-in, extensions.
// An early return destroys `session`, and with it whatever had been set up by then.
std::unique_ptr<ClapSession> ClapSession::open(const std::string& path, std::string_view plugin_id, std::string& error,
                                               std::string_view host_name, HostExtras extras) {
    std::unique_ptr<ClapSession> session(new ClapSession());
    session->impl_ = std::make_unique<Impl>();
    Impl& s = *session->impl_;
    s.host_name = host_name;
    s.extras = std::move(extras);
    s.set_up_host();
    // RTLD_NOW makes a missing symbol fail here, with a message, and not at some later call.
    // RTLD_LOCAL keeps the plug-in's symbols from being used to resolve those of libraries loaded
    // later.
    s.library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (s.library == nullptr) {
        const char* why = dlerror();
        error = "cannot load plug-in '" + path + "': " + (why != nullptr ? why : "unknown error");
        return nullptr;
    }
    s.entry = static_cast<const clap_plugin_entry_t*>(dlsym(s.library, "clap_entry"));
    if (s.entry == nullptr || !clap_version_is_compatible(s.entry->clap_version)) {
        // Cleared so that the destructor does not call `deinit` on an entry that was never
        // initialised; the failed `init` below does the same.
        s.entry = nullptr;
        error = "'" + path + "' is not a CLAP plug-in";
        return nullptr;
    }
    if (!s.entry->init(path.c_str())) {
        s.entry = nullptr;
        error = "the plug-in in '" + path + "' failed to initialise";
        return nullptr;
    }
    const auto* factory = static_cast<const clap_plugin_factory_t*>(s.entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    const std::string id(plugin_id);
    bool found = false;
    if (factory != nullptr) {
        for (std::uint32_t i = 0; i < factory->get_plugin_count(factory); ++i) {
            const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, i);
            if (d != nullptr && d->id != nullptr && id == d->id) found = true;
        }
    }
    if (!found) {
        error = "'" + path + "' does not hold the Skarnvel plug-in";
        return nullptr;
    }
    s.plugin = factory->create_plugin(factory, &s.host, id.c_str());
    // A plug-in whose `init` fails stays in `s.plugin`, because it was created and the destructor
    // still has to destroy it. Extensions are asked for only after this succeeds.
    if (s.plugin == nullptr || !s.plugin->init(s.plugin)) {
        error = "the Skarnvel plug-in in '" + path + "' could not be created";
        return nullptr;
    }
    s.params = static_cast<const clap_plugin_params_t*>(s.plugin->get_extension(s.plugin, CLAP_EXT_PARAMS));
    s.state = static_cast<const clap_plugin_state_t*>(s.plugin->get_extension(s.plugin, CLAP_EXT_STATE));
    s.preset_load =
        static_cast<const clap_plugin_preset_load_t*>(s.plugin->get_extension(s.plugin, CLAP_EXT_PRESET_LOAD));
    s.ports_config = static_cast<const clap_plugin_audio_ports_config_t*>(
        s.plugin->get_extension(s.plugin, CLAP_EXT_AUDIO_PORTS_CONFIG));
    // Parameters are the one extension a session cannot do without. The other three may stay null,
    // and the methods that use them check for that.
    if (s.params == nullptr) {
        error = "the plug-in in '" + path + "' offers no parameters";
        return nullptr;
    }
    // The list is taken once, and the host's `rescan` callback does nothing, so it does not follow
    // later changes. An entry the plug-in will not describe is skipped, so positions in `params_`
    // can differ from the plug-in's indexes; use the ids.
    for (std::uint32_t i = 0; i < s.params->count(s.plugin); ++i) {
        clap_param_info_t info{};
        if (!s.params->get_info(s.plugin, i, &info)) continue;
        session->params_.push_back({info.id, info.name, info.min_value, info.max_value,
                                    (info.flags & CLAP_PARAM_IS_STEPPED) != 0,
                                    // The plug-in's switch is its "Bypass" (it does not flag it as CLAP's bypass).
                                    (info.flags & CLAP_PARAM_IS_BYPASS) != 0 || std::strcmp(info.name, "Bypass") == 0});
    }
    return session;
}

// `host` must be null or a record made by `set_up_host`, since `host_data` is cast to `Impl`
// unchecked.
void* ClapSession::context_of(const clap_host* host) {
    return host != nullptr && host->host_data != nullptr ? Impl::of(host)->extras.context : nullptr;
}

const clap_plugin* ClapSession::plugin() const { return impl_->plugin; }

const void* ClapSession::plugin_extension(const char* id) const {
    return impl_->plugin->get_extension(impl_->plugin, id);
}

const void* ClapSession::factory(const char* id) const { return impl_->entry->get_factory(id); }

std::string ClapSession::value_text(std::uint32_t id, double value) const {
    char text[256] = {};
    if (impl_->params->value_to_text == nullptr ||
        !impl_->params->value_to_text(impl_->plugin, id, value, text, sizeof text)) {
        return {};
    }
    // Ends the text even if the plug-in filled all 256 bytes without a terminator.
    text[sizeof text - 1] = '\0';
    return text;
}

// Without the ports-config extension the plug-in is taken to be stereo: 2 succeeds with nothing
// selected, and any other count is refused.
bool ClapSession::set_channels(std::uint32_t channels, std::string& error) {
    Impl& s = *impl_;
    if (s.ports_config == nullptr) {
        if (channels == 2) return true;
        error = "the plug-in offers no mono layout";
        return false;
    }
    for (std::uint32_t i = 0; i < s.ports_config->count(s.plugin); ++i) {
        clap_audio_ports_config_t config{};
        if (!s.ports_config->get(s.plugin, i, &config)) continue;
        // Input and output must both match, as `process` hands over the same channels for each. If
        // the plug-in declines to select a match, the search goes on to the next layout.
        if (config.has_main_input && config.main_input_channel_count == channels && config.has_main_output &&
            config.main_output_channel_count == channels) {
            if (s.ports_config->select(s.plugin, config.id)) return true;
        }
    }
    error = "the plug-in has no layout for " + std::to_string(channels) + " channels";
    return false;
}

// Sends all values in one flush, in the given order, so for a repeated id the later value arrives
// last. CLAP forbids a flush while `process` is running.
bool ClapSession::set_values(const std::vector<std::pair<std::uint32_t, double>>& values, std::string& error) {
    Impl& s = *impl_;
    EventList list;
    for (const auto& [id, value] : values) list.add(id, value);
    const clap_output_events_t out = discard_output();
    s.params->flush(s.plugin, &list.input, &out);
    // Checks that the plug-in can report each id. The number itself is not compared, so a value
    // the plug-in rounds or clamps still counts as taken.
    for (const auto& [id, value] : values) {
        double now = 0.0;
        if (!value_of(id, now)) {
            error = "the plug-in did not take the value of parameter " + std::to_string(id);
            return false;
        }
    }
    return true;
}

bool ClapSession::value_of(std::uint32_t id, double& out) const {
    return impl_->params->get_value(impl_->plugin, id, &out);
}

bool ClapSession::load_state(const std::vector<std::uint8_t>& blob, std::string& error) {
    Impl& s = *impl_;
    if (s.state == nullptr) {
        error = "the plug-in cannot load states";
        return false;
    }
    struct Reader {
        const std::vector<std::uint8_t>* bytes;
        std::size_t at;
    } reader{&blob, 0};
    clap_istream_t stream{};
    stream.ctx = &reader;
    // Hands out at most what is left, so the plug-in may ask for any size. With 10 bytes left, a
    // request for 64 gets 10 and the next gets 0, which marks the end of the stream.
    stream.read = [](const clap_istream_t* st, void* buffer, std::uint64_t size) -> std::int64_t {
        auto* r = static_cast<Reader*>(st->ctx);
        const std::size_t n = std::min<std::size_t>(size, r->bytes->size() - r->at);
        std::memcpy(buffer, r->bytes->data() + r->at, n);
        r->at += n;
        return static_cast<std::int64_t>(n);
    };
    CaptureStderr capture;
    const bool ok = s.state->load(s.plugin, &stream);
    // Replaces `error` on success as well, with whatever the plug-in printed, so callers must go
    // by the return value. `load_state_file` does the same.
    error = capture.finish();
    return ok;
}

bool ClapSession::load_state_file(const std::string& path, std::string& error) {
    Impl& s = *impl_;
    if (s.state == nullptr) {
        error = "the plug-in cannot load states";
        return false;
    }
    // Only regular files: a FIFO or a device could keep the read waiting for ever.
    const std::filesystem::path where = path_from_utf8(path);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(where, ec)) {
        error = "'" + path + "' is not a regular file";
        return false;
    }
    std::FILE* file = open_file(where, "rb");
    if (file == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    clap_istream_t stream{};
    stream.ctx = file;
    // Bytes read before a failure are delivered first. -1 is returned only when a read brought
    // nothing and the stream has its error flag set; plain end of file gives 0.
    stream.read = [](const clap_istream_t* st, void* buffer, std::uint64_t size) -> std::int64_t {
        auto* f = static_cast<std::FILE*>(st->ctx);
        const std::size_t n = std::fread(buffer, 1, static_cast<std::size_t>(size), f);
        return n == 0 && std::ferror(f) != 0 ? -1 : static_cast<std::int64_t>(n);
    };
    CaptureStderr capture;
    const bool ok = s.state->load(s.plugin, &stream);
    error = capture.finish();
    std::fclose(file);
    return ok;
}

bool ClapSession::load_preset_file(const std::string& path, std::string& error, const std::string& load_key) {
    Impl& s = *impl_;
    if (s.preset_load == nullptr) {
        error = "the plug-in cannot load preset files";
        return false;
    }
    // Otherwise a message from an earlier preset could be reported for this one.
    s.preset_error.clear();
    CaptureStderr capture;
    const bool ok = s.preset_load->from_location(s.plugin, CLAP_PRESET_DISCOVERY_LOCATION_FILE, path.c_str(),
                                                 load_key.empty() ? nullptr : load_key.c_str());
    const std::string said = capture.finish();
    // The message given to `on_error` is preferred, with the captured text standing in when there
    // was none. Unlike the state loaders, a successful load leaves `error` untouched.
    if (!ok) error = !s.preset_error.empty() ? s.preset_error : said;
    return ok;
}

// Replaces what `blob` held. After a failed save it may contain the part written before the
// plug-in gave up.
bool ClapSession::save_state(std::vector<std::uint8_t>& blob, std::string& error) {
    Impl& s = *impl_;
    if (s.state == nullptr) {
        error = "the plug-in cannot save states";
        return false;
    }
    blob.clear();
    clap_ostream_t stream{};
    stream.ctx = &blob;
    // Takes each chunk whole and appends it, so the plug-in may write its state in as many pieces
    // as it likes.
    stream.write = [](const clap_ostream_t* st, const void* buffer, std::uint64_t size) -> std::int64_t {
        auto* out = static_cast<std::vector<std::uint8_t>*>(st->ctx);
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        out->insert(out->end(), bytes, bytes + size);
        return static_cast<std::int64_t>(size);
    };
    if (!s.state->save(s.plugin, &stream)) {
        error = "the plug-in could not save its state";
        return false;
    }
    return true;
}

// The stamp stays 0 and is ignored: `process` puts these values at the start of the block.
bool ClapSession::queue_value(std::uint32_t id, double value) { return impl_->queued.push(id, value); }

bool ClapSession::queue_timed_value(std::uint32_t id, double value, std::int64_t arrival_ns) {
    // Relaxed order is enough, because the ring's own counters publish the value. If `process`
    // sees the flag late, the value waits in the ring for the next call.
    impl_->timed_used.store(true, std::memory_order_relaxed);
    return impl_->timed.push(id, value, arrival_ns);
}

// Scales the arrival from the previous block's time span to frames. With `before` 1,000,000, `now`
// 11,000,000 and 480 frames, a stamp of 6,000,000 is 5,000,000 into a span of 10,000,000 and lands
// on frame 240.
std::uint32_t ClapSession::place_in_block(std::int64_t stamp, std::int64_t before, std::int64_t now,
                                          std::uint32_t frames) noexcept {
    const std::int64_t span = now - before;
    // Also keeps the arithmetic below valid: the span is never zero, and with `into` under
    // 1,000,000,000 its product with any 32-bit frame count fits in 64 bits.
    if (before <= 0 || span <= 0 || span >= 1'000'000'000 || frames == 0 || stamp <= before) return 0;
    const std::int64_t into = std::min(stamp, now) - before;
    // A stamp at or after `now` scales to `frames` itself, one past the end, so 480 becomes 479.
    return std::min(static_cast<std::uint32_t>(into * static_cast<std::int64_t>(frames) / span), frames - 1);
}

std::int64_t ClapSession::steady_now_ns() noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool ClapSession::start(double sample_rate, std::uint32_t max_block, std::string& error) {
    Impl& s = *impl_;
    if (!s.plugin->activate(s.plugin, sample_rate, 1, max_block)) {
        error = "the plug-in refused to start at " + std::to_string(static_cast<long>(sample_rate)) + " Hz";
        return false;
    }
    // Recorded before processing starts, so that if the next step fails, `stop` or the destructor
    // still deactivates the plug-in.
    s.activated = true;
    if (!s.plugin->start_processing(s.plugin)) {
        error = "the plug-in refused to start processing";
        return false;
    }
    s.processing = true;
    return true;
}

// Call it between a successful `start` and `stop`, with no more than `max_block` frames. Both
// rings are drained into the batch before the plug-in runs.
bool ClapSession::process(float* const* channels, std::uint32_t channel_count, std::uint32_t frames) {
    Impl& s = *impl_;
    clap_audio_buffer_t in{};
    in.data32 = const_cast<float**>(channels);
    in.channel_count = channel_count;
    clap_audio_buffer_t out = in;  // in place, as many hosts do
    s.batch_size = 0;
    clap_id id = 0;
    double value = 0.0;
    std::int64_t stamp = 0;
    // These go in first, at time 0, so the timed values after them keep the batch in time order.
    // The size check matters because a producer can refill its ring during the loop; what does not
    // fit stays queued for the next call.
    while (s.batch_size < s.batch.size() && s.queued.pop(id, value, stamp)) {
        s.batch[s.batch_size++] = value_event(id, value);
    }
    if (s.timed_used.load(std::memory_order_relaxed)) {
        // The steady clock is read through the vDSO, without entering the kernel. Later
        // arrivals never land earlier: the plug-in takes events in time order.
        const std::int64_t now = steady_now_ns();
        std::uint32_t at = 0;
        while (s.batch_size < s.batch.size() && s.timed.pop(id, value, stamp)) {
            // `max` holds back a stamp that is out of order: one placed at frame 80 after one at
            // frame 120 also goes to 120.
            at = std::max(at, place_in_block(stamp, s.last_block_ns, now, frames));
            s.batch[s.batch_size++] = value_event(id, value, at);
        }
        // Kept only once timed values are in use. The first such call therefore finds 0 here, and
        // its values land on frame 0.
        s.last_block_ns = now;
    }
    const clap_output_events_t discard = discard_output();
    clap_process_t p{};
    p.steady_time = s.steady_time;
    p.frames_count = frames;
    p.audio_inputs = &in;
    p.audio_outputs = &out;
    p.audio_inputs_count = 1;
    p.audio_outputs_count = 1;
    p.in_events = &s.batch_events;
    p.out_events = &discard;
    // `p` already holds the count for the first frame of this block, so the total can advance now;
    // it does so even if the plug-in reports an error.
    s.steady_time += frames;
    return s.plugin->process(s.plugin, &p) != CLAP_PROCESS_ERROR;
}

// Clearing the flags makes a second call harmless, keeps the destructor from repeating these steps
// and lets `start` be called again.
void ClapSession::stop() {
    Impl& s = *impl_;
    if (s.processing) s.plugin->stop_processing(s.plugin);
    s.processing = false;
    if (s.activated) s.plugin->deactivate(s.plugin);
    s.activated = false;
}

}  // namespace skarnvel::host
