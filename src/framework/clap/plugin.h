// One CLAP plug-in instance: the clap_plugin record the host holds, the Instance it drives,
// the host's pointers, the active bus layout and the queue of editor gestures.
//
// Host calls are checked against the CLAP lifecycle (created -> initialized -> active ->
// processing); a call in the wrong state is refused (false, CLAP_PROCESS_ERROR or no effect)
// instead of trusting the host.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "clap_abi/all.h"
#include "framework/clap/clap_gui.h"
#include "framework/clap/gesture_queue.h"
#include "framework/instance.h"
#include "plugin/params.h"

namespace skarnvel::framework::clap {

class ClapPlugin {
  public:
    // [main-thread] The host must outlive the plug-in (CLAP guarantees it). May throw
    // std::bad_alloc while the engine allocates; the factory catches it.
    ClapPlugin(const clap_host_t* host, const clap_plugin_descriptor_t* descriptor);
    ClapPlugin(const ClapPlugin&) = delete;
    ClapPlugin& operator=(const ClapPlugin&) = delete;
    ~ClapPlugin();

    // [thread-safe] The plug-in behind a record the host passes back, or null for a null record
    // or one that carries no plug-in.
    [[nodiscard]] static ClapPlugin* from(const clap_plugin_t* plugin) noexcept;
    [[nodiscard]] const clap_plugin_t* clap_record() const noexcept { return &plugin_; }

    [[nodiscard]] const clap_host_t* host() const noexcept { return host_; }
    // [main-thread] An extension of the host, or null.
    [[nodiscard]] const void* host_extension(const char* id) const noexcept;
    [[nodiscard]] const clap_host_params_t* host_params() const noexcept { return host_params_; }

    [[nodiscard]] Instance& instance() noexcept { return instance_; }
    [[nodiscard]] plugin::SkarnvelParams& params() noexcept { return instance_.params(); }

    // ---- lifecycle (the clap_plugin calls) ----
    bool init() noexcept;                                                                            // [main-thread]
    bool activate(double sample_rate, std::uint32_t min_frames, std::uint32_t max_frames) noexcept;  // [main-thread]
    void deactivate() noexcept;                                                                      // [main-thread]
    bool start_processing() noexcept;                                                                // [audio-thread]
    void stop_processing() noexcept;                                                                 // [audio-thread]
    void reset() noexcept;                                                                           // [audio-thread]
    clap_process_status process(const clap_process_t* process) noexcept;                             // [audio-thread]
    [[nodiscard]] const void* extension(const char* id) const noexcept;                              // [thread-safe]
    void on_main_thread() noexcept;                                                                  // [main-thread]

    [[nodiscard]] bool initialized() const noexcept { return initialized_; }
    [[nodiscard]] bool active() const noexcept { return active_.load(std::memory_order_acquire); }
    [[nodiscard]] bool processing() const noexcept { return processing_.load(std::memory_order_acquire); }

    // ---- bus layout (audio-ports, audio-ports-config) ----
    [[nodiscard]] std::uint32_t layout_index() const noexcept { return layout_.load(std::memory_order_acquire); }
    [[nodiscard]] std::uint32_t channels() const noexcept;
    // [main-thread & !active] False for an unknown config id or while active.
    bool select_layout(clap_id config_id) noexcept;

    // ---- render mode (kept for the engine, which does not use it) ----
    [[nodiscard]] clap_plugin_render_mode render_mode() const noexcept {
        return render_mode_.load(std::memory_order_relaxed);
    }
    bool set_render_mode(clap_plugin_render_mode mode) noexcept;  // [main-thread]

    // ---- params.flush ----
    // [active ? audio-thread : main-thread, never concurrent with process] Applies the host's
    // parameter events at once and hands queued editor gestures to the host.
    void flush(const clap_input_events_t* in, const clap_output_events_t* out) noexcept;

    // ---- edit gestures from the editor ----
    // [main-thread] The editor has already written the value into the parameter set; these only
    // tell the host: begin/value/end messages are queued and sent as CLAP_EVENT_PARAM_GESTURE_BEGIN,
    // CLAP_EVENT_PARAM_VALUE (plain value) and CLAP_EVENT_PARAM_GESTURE_END from the next process
    // or params.flush. When the host is not processing it is asked for a flush. Unknown ids
    // and non-finite values are ignored, and so are a second begin or an end without a begin.
    // When the queue runs full, values and whole gestures are dropped, but a gesture the host
    // saw begin always ends.
    void begin_edit(std::uint32_t id) noexcept;
    void perform_edit(std::uint32_t id, double normalized) noexcept;
    void end_edit(std::uint32_t id) noexcept;
    // [any thread] Messages waiting for the host (tests and diagnostics).
    [[nodiscard]] std::size_t pending_gestures() const noexcept { return gestures_.size(); }

    // ---- editor (clap_gui.cpp) ----
    // [main-thread] The open editor, if any; it goes before the instance it shows.
    [[nodiscard]] ClapGuiPtr& gui() noexcept { return gui_; }

  private:
    void push_gesture(GestureKind kind, std::uint32_t id, double plain) noexcept;
    void ask_for_flush() const noexcept;
    // [audio-thread or flush] Sends queued gestures until the host's list refuses one.
    void send_gestures(const clap_output_events_t* out) noexcept;
    // Queues the host's parameter events for the block (or, with `now`, applies them at once).
    void read_param_events(const clap_input_events_t* in, bool now) noexcept;

    clap_plugin_t plugin_{};
    const clap_host_t* host_ = nullptr;
    const clap_host_params_t* host_params_ = nullptr;
    Instance instance_;
    bool initialized_ = false;  // main thread only
    std::atomic<bool> active_{false};
    std::atomic<bool> processing_{false};
    std::atomic<std::uint32_t> layout_{0};
    std::atomic<clap_plugin_render_mode> render_mode_{CLAP_RENDER_REALTIME};

    GestureQueue gestures_;
    // Producer side only, by parameter slot: gestures queued and not yet ended, and gestures
    // whose begin did not fit into the queue.
    std::array<bool, plugin::param_count> open_gesture_{};
    std::array<bool, plugin::param_count> dropped_gesture_{};
    std::size_t open_gestures_ = 0;

    ClapGuiPtr gui_;  // last: destroyed first
};

}  // namespace skarnvel::framework::clap
