// A small CLAP host for tests: loads a CLAP library (the built bundle by default, or an entry
// linked into the test), creates the plug-in and drives it as a DAW does. Link the CMake target
// `skarnvel_clap_host` to use it; it brings SKARNVEL_CLAP_LIBRARY (the bundle path) and the
// build-order dependency on the bundles.
//
// Everything a test prepares (events, buffers, output list) is allocated before a process
// call, so the process call itself runs without host-side allocations.
#pragma once

#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "clap_abi/all.h"

namespace skarnvel::test {

// ---- the library ----

// dlopens a CLAP library, finds `clap_entry` and calls init with the library path; deinit and
// dlclose on destruction. `ok()` says whether all of that worked; `error()` says why not.
class ClapLibrary {
  public:
#ifdef SKARNVEL_CLAP_LIBRARY
    ClapLibrary() : ClapLibrary(SKARNVEL_CLAP_LIBRARY) {}
#endif
    explicit ClapLibrary(const std::string& path, bool call_init = true) : path_(path) {
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) {
            const char* message = dlerror();
            error_ = message != nullptr ? message : "dlopen failed";
            return;
        }
        entry_ = static_cast<const clap_plugin_entry_t*>(dlsym(handle_, "clap_entry"));
        if (entry_ == nullptr) {
            error_ = "no clap_entry";
            return;
        }
        if (call_init) init(path.c_str());
    }
    // An entry linked into the test executable (for tests that reach the binding's C++ side).
    explicit ClapLibrary(const clap_plugin_entry_t* entry, const char* init_path = "") : entry_(entry) {
        if (init_path != nullptr) init(init_path);
    }
    ClapLibrary(const ClapLibrary&) = delete;
    ClapLibrary& operator=(const ClapLibrary&) = delete;
    ~ClapLibrary() {
        if (entry_ != nullptr && initialized_) entry_->deinit();
        if (handle_ != nullptr) dlclose(handle_);
    }

    bool init(const char* path) {
        initialized_ = entry_->init(path) || initialized_;
        if (!initialized_) error_ = "clap_entry.init failed";
        return initialized_;
    }

    [[nodiscard]] bool ok() const { return entry_ != nullptr && initialized_; }
    [[nodiscard]] const std::string& error() const { return error_; }
    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] const clap_plugin_entry_t* entry() const { return entry_; }
    [[nodiscard]] const void* factory(const char* id) const { return entry_->get_factory(id); }
    [[nodiscard]] const clap_plugin_factory_t* plugin_factory() const {
        return static_cast<const clap_plugin_factory_t*>(factory(CLAP_PLUGIN_FACTORY_ID));
    }
    // The id of the first (only) plug-in.
    [[nodiscard]] std::string plugin_id() const {
        const auto* f = plugin_factory();
        const auto* d = f != nullptr ? f->get_plugin_descriptor(f, 0) : nullptr;
        return d != nullptr && d->id != nullptr ? d->id : "";
    }

  private:
    std::string path_;
    void* handle_ = nullptr;
    const clap_plugin_entry_t* entry_ = nullptr;
    bool initialized_ = false;
    std::string error_;
};

// ---- the host ----

// The host record with recording implementations of the host extensions a plug-in of this
// kind asks for: params (rescan, clear, request_flush), state (mark_dirty), log, latency,
// tail, audio-ports, thread-check. Tests may add or replace extensions with `provide`.
class TestHost {
  public:
    TestHost() : main_thread_(std::this_thread::get_id()) {
        host_.clap_version = CLAP_VERSION;
        host_.host_data = this;
        host_.name = "Skarnvel test host";
        host_.vendor = "Grumvex Audio";
        host_.url = "https://example.invalid";
        host_.version = "1.0";
        host_.get_extension = [](const clap_host_t* h, const char* id) -> const void* {
            auto& self = of(h);
            if (id == nullptr) return nullptr;
            self.asked_extensions.emplace_back(id);
            const auto it = self.extensions_.find(id);
            return it != self.extensions_.end() ? it->second : nullptr;
        };
        host_.request_restart = [](const clap_host_t* h) { ++of(h).restart_requests; };
        host_.request_process = [](const clap_host_t* h) { ++of(h).process_requests; };
        host_.request_callback = [](const clap_host_t* h) { ++of(h).callback_requests; };

        params_.rescan = [](const clap_host_t* h, clap_param_rescan_flags flags) { of(h).rescans.push_back(flags); };
        params_.clear = [](const clap_host_t* h, clap_id, clap_param_clear_flags) { ++of(h).clears; };
        params_.request_flush = [](const clap_host_t* h) { ++of(h).flush_requests; };
        state_.mark_dirty = [](const clap_host_t* h) { ++of(h).dirty_marks; };
        log_.log = [](const clap_host_t* h, clap_log_severity severity, const char* message) {
            of(h).log_lines.push_back(std::to_string(severity) + ": " + (message != nullptr ? message : "(null)"));
        };
        latency_.changed = [](const clap_host_t* h) { ++of(h).latency_changes; };
        tail_.changed = [](const clap_host_t* h) { ++of(h).tail_changes; };
        audio_ports_.is_rescan_flag_supported = [](const clap_host_t*, std::uint32_t) { return true; };
        audio_ports_.rescan = [](const clap_host_t* h, std::uint32_t) { ++of(h).audio_port_rescans; };
        thread_check_.is_main_thread = [](const clap_host_t* h) {
            return std::this_thread::get_id() == of(h).main_thread_;
        };
        thread_check_.is_audio_thread = [](const clap_host_t* h) {
            return of(h).audio_thread_is_main || std::this_thread::get_id() != of(h).main_thread_;
        };

        provide(CLAP_EXT_PARAMS, &params_);
        provide(CLAP_EXT_STATE, &state_);
        provide(CLAP_EXT_LOG, &log_);
        provide(CLAP_EXT_LATENCY, &latency_);
        provide(CLAP_EXT_TAIL, &tail_);
        provide(CLAP_EXT_AUDIO_PORTS, &audio_ports_);
        provide(CLAP_EXT_THREAD_CHECK, &thread_check_);
    }
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    // Offers (or, with null, withdraws) a host extension.
    void provide(const std::string& id, const void* table) {
        if (table == nullptr) {
            extensions_.erase(id);
        } else {
            extensions_[id] = table;
        }
    }

    // Offers no extension at all, as a host's stand-in for scanning plug-ins may.
    void withdraw_all() { extensions_.clear(); }

    [[nodiscard]] const clap_host_t* host() const { return &host_; }
    static TestHost& of(const clap_host_t* h) { return *static_cast<TestHost*>(h->host_data); }

    // What the plug-in asked for, in order.
    std::vector<std::string> asked_extensions;
    std::vector<clap_param_rescan_flags> rescans;
    std::vector<std::string> log_lines;
    int clears = 0;
    int flush_requests = 0;
    int dirty_marks = 0;
    int restart_requests = 0;
    int process_requests = 0;
    int callback_requests = 0;
    int latency_changes = 0;
    int tail_changes = 0;
    int audio_port_rescans = 0;
    // Single-threaded tests run process on the main thread; say so for thread-check.
    bool audio_thread_is_main = true;
    // Whatever a test keeps beside the host, for the callbacks of extensions it provides.
    void* user = nullptr;

  private:
    clap_host_t host_{};
    clap_host_params_t params_{};
    clap_host_state_t state_{};
    clap_host_log_t log_{};
    clap_host_latency_t latency_{};
    clap_host_tail_t tail_{};
    clap_host_audio_ports_t audio_ports_{};
    clap_host_thread_check_t thread_check_{};
    std::thread::id main_thread_;
    std::map<std::string, const void*> extensions_;
};

// ---- events ----

// An input event list. Events are stored in 8-byte aligned slots; the list answers size and get
// without allocating. Add them in time order, as a host does.
class InputEvents {
  public:
    InputEvents() {
        list_.ctx = this;
        list_.size = [](const clap_input_events_t* l) {
            return static_cast<std::uint32_t>(static_cast<const InputEvents*>(l->ctx)->events_.size());
        };
        list_.get = [](const clap_input_events_t* l, std::uint32_t index) -> const clap_event_header_t* {
            const auto& events = static_cast<const InputEvents*>(l->ctx)->events_;
            return index < events.size() ? reinterpret_cast<const clap_event_header_t*>(events[index].data()) : nullptr;
        };
    }
    InputEvents(const InputEvents&) = delete;
    InputEvents& operator=(const InputEvents&) = delete;

    // Any event record (its header.size says how many bytes to copy).
    template <typename Event>
    void add(const Event& event) {
        std::vector<std::uint64_t> slot((sizeof(Event) + 7) / 8);
        std::memcpy(slot.data(), &event, sizeof(Event));
        events_.push_back(std::move(slot));
    }
    void add_param_value(std::uint32_t time, clap_id id, double value) { add(param_value(time, id, value)); }
    void clear() { events_.clear(); }
    [[nodiscard]] std::size_t size() const { return events_.size(); }
    [[nodiscard]] const clap_input_events_t* list() const { return &list_; }

    static clap_event_param_value_t param_value(std::uint32_t time, clap_id id, double value) {
        clap_event_param_value_t e{};
        e.header = {sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
        e.param_id = id;
        e.cookie = nullptr;
        e.note_id = -1;
        e.port_index = -1;
        e.channel = -1;
        e.key = -1;
        e.value = value;
        return e;
    }

  private:
    clap_input_events_t list_{};
    std::vector<std::vector<std::uint64_t>> events_;
};

// One event the plug-in pushed, decoded for assertions.
struct OutputEvent {
    std::uint16_t space_id = 0;
    std::uint16_t type = 0;
    std::uint32_t time = 0;
    std::uint32_t size = 0;
    clap_id param_id = CLAP_INVALID_ID;
    double value = 0.0;  // PARAM_VALUE only
};

// An output event list that records what the plug-in pushes. `limit` makes try_push refuse
// once that many events are held (a host whose queue is full). Reserve before processing.
class OutputEvents {
  public:
    explicit OutputEvents(std::size_t limit = 4096) : limit_(limit) {
        events.reserve(limit < 4096 ? limit : 4096);
        list_.ctx = this;
        list_.try_push = [](const clap_output_events_t* l, const clap_event_header_t* header) {
            auto& self = *static_cast<OutputEvents*>(l->ctx);
            if (header == nullptr || self.events.size() >= self.limit_) return false;
            OutputEvent e;
            e.space_id = header->space_id;
            e.type = header->type;
            e.time = header->time;
            e.size = header->size;
            if (header->space_id == CLAP_CORE_EVENT_SPACE_ID) {
                if (header->type == CLAP_EVENT_PARAM_VALUE && header->size >= sizeof(clap_event_param_value_t)) {
                    const auto* v = reinterpret_cast<const clap_event_param_value_t*>(header);
                    e.param_id = v->param_id;
                    e.value = v->value;
                } else if ((header->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ||
                            header->type == CLAP_EVENT_PARAM_GESTURE_END) &&
                           header->size >= sizeof(clap_event_param_gesture_t)) {
                    e.param_id = reinterpret_cast<const clap_event_param_gesture_t*>(header)->param_id;
                }
            }
            self.events.push_back(e);
            return true;
        };
    }
    OutputEvents(const OutputEvents&) = delete;
    OutputEvents& operator=(const OutputEvents&) = delete;

    void set_limit(std::size_t limit) { limit_ = limit; }
    [[nodiscard]] const clap_output_events_t* list() const { return &list_; }

    std::vector<OutputEvent> events;

  private:
    clap_output_events_t list_{};
    std::size_t limit_;
};

// ---- audio ----

// Host-side audio buffers for one main input and one main output port. Outputs start filled
// with a sentinel (NaN) so a test can see every sample the plug-in wrote. With `in_place`
// the output port points at the input memory.
class AudioBuffers {
  public:
    AudioBuffers(std::uint32_t in_channels, std::uint32_t out_channels, std::uint32_t frames, bool in_place = false)
        : frames_(frames),
          in_(in_channels, std::vector<float>(frames, 0.0f)),
          out_(out_channels, std::vector<float>(frames, sentinel())) {
        for (auto& c : in_) in_ptrs_.push_back(c.data());
        for (auto& c : out_) out_ptrs_.push_back(in_place ? nullptr : c.data());
        if (in_place) {
            for (std::uint32_t c = 0; c < out_channels; ++c)
                out_ptrs_[c] = c < in_channels ? in_ptrs_[c] : out_[c].data();
        }
        input_.data32 = in_ptrs_.data();
        input_.channel_count = in_channels;
        output_.data32 = out_ptrs_.data();
        output_.channel_count = out_channels;
    }

    static float sentinel() { return __builtin_nanf(""); }

    // Channel c of the input, and of the output as the plug-in sees it.
    std::vector<float>& in(std::uint32_t c) { return in_[c]; }
    [[nodiscard]] const float* out(std::uint32_t c) const { return out_ptrs_[c]; }
    [[nodiscard]] std::uint32_t frames() const { return frames_; }
    [[nodiscard]] std::uint32_t out_channels() const { return output_.channel_count; }
    void fill_outputs(float value) {
        for (std::uint32_t c = 0; c < out_ptrs_.size(); ++c) std::fill_n(out_ptrs_[c], frames_, value);
    }
    // True when no output sample still holds the sentinel and all are finite.
    [[nodiscard]] bool outputs_written() const {
        for (const float* c : out_ptrs_) {
            for (std::uint32_t i = 0; i < frames_; ++i) {
                if (!(c[i] == c[i]) || c[i] - c[i] != 0.0f) return false;
            }
        }
        return true;
    }

    clap_audio_buffer_t input_{};
    clap_audio_buffer_t output_{};

  private:
    std::uint32_t frames_;
    std::vector<std::vector<float>> in_;
    std::vector<std::vector<float>> out_;
    std::vector<float*> in_ptrs_;
    std::vector<float*> out_ptrs_;
};

// ---- the plug-in ----

// A created plug-in, torn down in the host's order (stop, deactivate, destroy) when it goes.
class ClapPluginHandle {
  public:
    ClapPluginHandle(const ClapLibrary& library, const TestHost& host)
        : ClapPluginHandle(library, host, library.plugin_id()) {}
    ClapPluginHandle(const ClapLibrary& library, const TestHost& host, const std::string& id) {
        const auto* factory = library.plugin_factory();
        if (factory != nullptr) plugin_ = factory->create_plugin(factory, host.host(), id.c_str());
    }
    ClapPluginHandle(const ClapPluginHandle&) = delete;
    ClapPluginHandle& operator=(const ClapPluginHandle&) = delete;
    ~ClapPluginHandle() {
        if (plugin_ == nullptr) return;
        if (processing_) plugin_->stop_processing(plugin_);
        if (active_) plugin_->deactivate(plugin_);
        plugin_->destroy(plugin_);
    }

    [[nodiscard]] const clap_plugin_t* get() const { return plugin_; }
    explicit operator bool() const { return plugin_ != nullptr; }

    template <typename Extension>
    [[nodiscard]] const Extension* extension(const char* id) const {
        return static_cast<const Extension*>(plugin_->get_extension(plugin_, id));
    }

    bool init() { return plugin_->init(plugin_); }
    bool activate(double rate = 48000.0, std::uint32_t min_frames = 1, std::uint32_t max_frames = 512) {
        const bool ok = plugin_->activate(plugin_, rate, min_frames, max_frames);
        active_ = active_ || ok;
        return ok;
    }
    void deactivate() {
        if (processing_) stop_processing();
        plugin_->deactivate(plugin_);
        active_ = false;
    }
    bool start_processing() {
        const bool ok = plugin_->start_processing(plugin_);
        processing_ = processing_ || ok;
        return ok;
    }
    void stop_processing() {
        plugin_->stop_processing(plugin_);
        processing_ = false;
    }
    // init + activate + start_processing, as a DAW does before the first block.
    bool start(double rate = 48000.0, std::uint32_t max_frames = 512) {
        return init() && activate(rate, 1, max_frames) && start_processing();
    }

    // One block: the main ports of `audio` (or none), the given events, steady time counting on.
    clap_process_status process(AudioBuffers* audio, const InputEvents* in, OutputEvents* out, std::uint32_t frames) {
        clap_process_t p = make_process(audio, in, out, frames);
        return plugin_->process(plugin_, &p);
    }
    clap_process_t make_process(AudioBuffers* audio, const InputEvents* in, OutputEvents* out, std::uint32_t frames) {
        clap_process_t p{};
        p.steady_time = steady_time_;
        steady_time_ += frames;
        p.frames_count = frames;
        p.transport = nullptr;
        if (audio != nullptr) {
            p.audio_inputs = &audio->input_;
            p.audio_outputs = &audio->output_;
            p.audio_inputs_count = 1;
            p.audio_outputs_count = 1;
        }
        p.in_events = in != nullptr ? in->list() : &empty_in_;
        p.out_events = out != nullptr ? out->list() : &discard_out_;
        return p;
    }

    // The plain value the host reads back, or NaN when get_value fails.
    double value(clap_id id) const {
        const auto* params = extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
        double v = 0.0;
        return params != nullptr && params->get_value(plugin_, id, &v) ? v : __builtin_nan("");
    }

  private:
    const clap_plugin_t* plugin_ = nullptr;
    bool active_ = false;
    bool processing_ = false;
    std::int64_t steady_time_ = 0;
    clap_input_events_t empty_in_{
        nullptr, [](const clap_input_events_t*) -> std::uint32_t { return 0; },
        [](const clap_input_events_t*, std::uint32_t) -> const clap_event_header_t* { return nullptr; }};
    clap_output_events_t discard_out_{nullptr,
                                      [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};
};

}  // namespace skarnvel::test
