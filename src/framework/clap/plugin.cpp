#include "framework/clap/plugin.h"

#include <algorithm>
#include <cmath>

#include "framework/clap/extensions.h"
#include "plugin/identity.h"

namespace skarnvel::framework::clap {
namespace {

// The C callbacks of the clap_plugin record. Each one resolves the plug-in and refuses a
// record that carries none, so a host passing junk gets a refusal instead of a crash.
bool plugin_init(const clap_plugin_t* p) {
    auto* self = ClapPlugin::from(p);
    return self != nullptr && self->init();
}

void plugin_destroy(const clap_plugin_t* p) {
    auto* self = ClapPlugin::from(p);
    if (self == nullptr) return;
    // The destructor releases what the instance owns and touches no host pointer.
    delete self;
}

bool plugin_activate(const clap_plugin_t* p, double rate, std::uint32_t min_frames, std::uint32_t max_frames) {
    auto* self = ClapPlugin::from(p);
    return self != nullptr && self->activate(rate, min_frames, max_frames);
}

void plugin_deactivate(const clap_plugin_t* p) {
    if (auto* self = ClapPlugin::from(p)) self->deactivate();
}

bool plugin_start_processing(const clap_plugin_t* p) {
    auto* self = ClapPlugin::from(p);
    return self != nullptr && self->start_processing();
}

void plugin_stop_processing(const clap_plugin_t* p) {
    if (auto* self = ClapPlugin::from(p)) self->stop_processing();
}

void plugin_reset(const clap_plugin_t* p) {
    if (auto* self = ClapPlugin::from(p)) self->reset();
}

clap_process_status plugin_process(const clap_plugin_t* p, const clap_process_t* process) {
    auto* self = ClapPlugin::from(p);
    return self != nullptr ? self->process(process) : CLAP_PROCESS_ERROR;
}

const void* plugin_get_extension(const clap_plugin_t* p, const char* id) {
    const auto* self = ClapPlugin::from(p);
    return self != nullptr ? self->extension(id) : nullptr;
}

void plugin_on_main_thread(const clap_plugin_t* p) {
    if (auto* self = ClapPlugin::from(p)) self->on_main_thread();
}

// Silences the output ports from `first_port` on.
void zero_outputs(const clap_process_t& process, std::uint32_t first_port = 0) noexcept {
    if (process.audio_outputs == nullptr) return;
    for (std::uint32_t port = first_port; port < process.audio_outputs_count; ++port) {
        clap_audio_buffer_t& buffer = process.audio_outputs[port];
        buffer.constant_mask = 0;
        for (std::uint32_t c = 0; c < buffer.channel_count; ++c) {
            if (buffer.data32 != nullptr && buffer.data32[c] != nullptr) {
                std::fill_n(buffer.data32[c], process.frames_count, 0.0f);
            }
            if (buffer.data64 != nullptr && buffer.data64[c] != nullptr) {
                std::fill_n(buffer.data64[c], process.frames_count, 0.0);
            }
        }
    }
}

bool channels_present(const clap_audio_buffer_t& buffer) noexcept {
    if (buffer.channel_count == 0) return true;
    if (buffer.data32 == nullptr) return false;
    for (std::uint32_t c = 0; c < buffer.channel_count; ++c) {
        if (buffer.data32[c] == nullptr) return false;
    }
    return true;
}

// The parameter event of a header, when it is a core-space value change of a full size.
const clap_event_param_value_t* as_param_value(const clap_event_header_t* header) noexcept {
    if (header == nullptr || header->space_id != CLAP_CORE_EVENT_SPACE_ID || header->type != CLAP_EVENT_PARAM_VALUE ||
        header->size < sizeof(clap_event_param_value_t)) {
        return nullptr;
    }
    return reinterpret_cast<const clap_event_param_value_t*>(header);
}

std::size_t param_slot(const plugin::ParamInfo* info) noexcept {
    return static_cast<std::size_t>(info - plugin::param_infos().data());
}

}  // namespace

ClapPlugin::ClapPlugin(const clap_host_t* host, const clap_plugin_descriptor_t* descriptor) : host_(host) {
    plugin_.desc = descriptor;
    plugin_.plugin_data = this;
    plugin_.init = plugin_init;
    plugin_.destroy = plugin_destroy;
    plugin_.activate = plugin_activate;
    plugin_.deactivate = plugin_deactivate;
    plugin_.start_processing = plugin_start_processing;
    plugin_.stop_processing = plugin_stop_processing;
    plugin_.reset = plugin_reset;
    plugin_.process = plugin_process;
    plugin_.get_extension = plugin_get_extension;
    plugin_.on_main_thread = plugin_on_main_thread;
}

ClapPlugin::~ClapPlugin() {
    // A host that destroys an active plug-in broke the contract; the instance is still torn
    // down in order.
    if (active()) deactivate();
    gui_.reset();  // a host that never called gui.destroy: the window goes before the instance
    plugin_.plugin_data = nullptr;
}

ClapPlugin* ClapPlugin::from(const clap_plugin_t* plugin) noexcept {
    return plugin != nullptr ? static_cast<ClapPlugin*>(plugin->plugin_data) : nullptr;
}

const void* ClapPlugin::host_extension(const char* id) const noexcept {
    if (host_ == nullptr || host_->get_extension == nullptr || id == nullptr) return nullptr;
    return host_->get_extension(host_, id);
}

bool ClapPlugin::init() noexcept {
    if (initialized_) return false;
    initialized_ = true;
    const auto* params = static_cast<const clap_host_params_t*>(host_extension(CLAP_EXT_PARAMS));
    if (params != nullptr && params->request_flush != nullptr) host_params_ = params;
    return true;
}

bool ClapPlugin::activate(double sample_rate, std::uint32_t, std::uint32_t max_frames) noexcept {
    if (!initialized_ || active()) return false;
    // Any rate or block size is accepted: the engine stays silent at rates and sizes it does
    // not support, as hosts expect from an effect rather than a failed activation.
    instance_.activate(sample_rate, max_frames);
    active_.store(true, std::memory_order_release);
    return true;
}

void ClapPlugin::deactivate() noexcept {
    if (!active()) return;
    processing_.store(false, std::memory_order_release);
    instance_.deactivate();
    active_.store(false, std::memory_order_release);
}

bool ClapPlugin::start_processing() noexcept {
    if (!active() || processing()) return false;
    processing_.store(true, std::memory_order_release);
    return true;
}

void ClapPlugin::stop_processing() noexcept { processing_.store(false, std::memory_order_release); }

void ClapPlugin::reset() noexcept {
    if (active()) instance_.reset();
}

clap_process_status ClapPlugin::process(const clap_process_t* process) noexcept {
    if (process == nullptr) return CLAP_PROCESS_ERROR;
    if (!active() || !processing()) {
        zero_outputs(*process);
        return CLAP_PROCESS_ERROR;
    }
    read_param_events(process->in_events, false);

    const clap_audio_buffer_t* in =
        process->audio_inputs != nullptr && process->audio_inputs_count > 0 ? &process->audio_inputs[0] : nullptr;
    clap_audio_buffer_t* out =
        process->audio_outputs != nullptr && process->audio_outputs_count > 0 ? &process->audio_outputs[0] : nullptr;
    // Ports besides the main one are never declared, but a host may still pass them.
    // (The main output is left alone here: it may share memory with the input.)
    zero_outputs(*process, 1);

    if ((in != nullptr && !channels_present(*in)) || (out != nullptr && !channels_present(*out))) {
        // Missing channel memory: whatever can be written becomes silence; the block's parameter
        // changes still apply.
        zero_outputs(*process);
        instance_.apply_changes();
    } else {
        // The input's constant_mask is not trusted: the engine looks at the samples itself.
        const std::uint64_t constant = instance_.process(
            in != nullptr ? in->data32 : nullptr, out != nullptr ? out->data32 : nullptr,
            in != nullptr ? in->channel_count : 0, out != nullptr ? out->channel_count : 0, process->frames_count);
        if (out != nullptr) out->constant_mask = constant;
    }
    send_gestures(process->out_events);
    return CLAP_PROCESS_CONTINUE;
}

const void* ClapPlugin::extension(const char* id) const noexcept {
    if (const void* gui = gui_extension(*this, id)) return gui;
    return find_extension(id);
}

void ClapPlugin::on_main_thread() noexcept {}

std::uint32_t ClapPlugin::channels() const noexcept {
    const std::uint32_t index = layout_index();
    return index < plugin::bus_layouts.size() ? plugin::bus_layouts[index].channels : 0;
}

bool ClapPlugin::select_layout(clap_id config_id) noexcept {
    if (active() || config_id >= plugin::bus_layouts.size()) return false;
    layout_.store(config_id, std::memory_order_release);
    return true;
}

bool ClapPlugin::set_render_mode(clap_plugin_render_mode mode) noexcept {
    if (mode != CLAP_RENDER_REALTIME && mode != CLAP_RENDER_OFFLINE) return false;
    render_mode_.store(mode, std::memory_order_relaxed);
    return true;
}

void ClapPlugin::flush(const clap_input_events_t* in, const clap_output_events_t* out) noexcept {
    read_param_events(in, true);
    send_gestures(out);
}

void ClapPlugin::read_param_events(const clap_input_events_t* in, bool now) noexcept {
    if (in == nullptr || in->size == nullptr || in->get == nullptr) return;
    const std::uint32_t count = in->size(in);
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto* event = as_param_value(in->get(in, i));
        if (event == nullptr || plugin::find_param(event->param_id) == nullptr) continue;
        if (now) {
            instance_.params().set_plain(event->param_id, event->value);
        } else {
            instance_.queue_change(ParamChange{event->header.time, event->param_id, event->value});
        }
    }
}

void ClapPlugin::send_gestures(const clap_output_events_t* out) noexcept {
    if (out == nullptr || out->try_push == nullptr) return;
    while (const GestureMessage* message = gestures_.front()) {
        bool sent = false;
        if (message->kind == GestureKind::Value) {
            clap_event_param_value_t event{};
            event.header = {sizeof event, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
            event.param_id = message->id;
            event.cookie = nullptr;
            event.note_id = -1;
            event.port_index = -1;
            event.channel = -1;
            event.key = -1;
            event.value = message->plain;
            sent = out->try_push(out, &event.header);
        } else {
            clap_event_param_gesture_t event{};
            const std::uint16_t type =
                message->kind == GestureKind::Begin ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END;
            event.header = {sizeof event, 0, CLAP_CORE_EVENT_SPACE_ID, type, 0};
            event.param_id = message->id;
            sent = out->try_push(out, &event.header);
        }
        if (!sent) return;  // the host's list is full: the rest goes with the next block
        gestures_.pop();
    }
}

void ClapPlugin::begin_edit(std::uint32_t id) noexcept { push_gesture(GestureKind::Begin, id, 0.0); }

void ClapPlugin::perform_edit(std::uint32_t id, double normalized) noexcept {
    const plugin::ParamInfo* info = plugin::find_param(id);
    if (info == nullptr || !std::isfinite(normalized)) return;
    push_gesture(GestureKind::Value, id, plugin::to_plain(*info, normalized));
}

void ClapPlugin::end_edit(std::uint32_t id) noexcept { push_gesture(GestureKind::End, id, 0.0); }

void ClapPlugin::push_gesture(GestureKind kind, std::uint32_t id, double plain) noexcept {
    const plugin::ParamInfo* info = plugin::find_param(id);
    if (info == nullptr) return;
    const std::size_t slot = param_slot(info);
    // The host must see every gesture it saw begin also end, so the ring always keeps room
    // for the ends of the open gestures: a begin needs room for itself and its end, a value
    // must leave the ends' room free, an end always fits. What does not fit is dropped (the
    // parameter set already holds the value; only the host's record of it is lost).
    const std::size_t free = GestureQueue::capacity() - gestures_.size();
    switch (kind) {
        case GestureKind::Begin:
            if (open_gesture_[slot] || dropped_gesture_[slot]) return;  // already begun
            if (free < open_gestures_ + 2) {
                dropped_gesture_[slot] = true;
                return;
            }
            gestures_.push({kind, id, plain});
            open_gesture_[slot] = true;
            ++open_gestures_;
            break;
        case GestureKind::Value:
            if (dropped_gesture_[slot] || free < open_gestures_ + 1) return;
            gestures_.push({kind, id, plain});
            break;
        case GestureKind::End:
            dropped_gesture_[slot] = false;
            if (!open_gesture_[slot]) return;  // never begun, or begun while the queue was full
            gestures_.push({kind, id, plain});
            open_gesture_[slot] = false;
            --open_gestures_;
            break;
    }
    ask_for_flush();
}

void ClapPlugin::ask_for_flush() const noexcept {
    // While processing, the next process call sends the queue anyway.
    if (host_params_ != nullptr && !processing()) host_params_->request_flush(host_);
}

}  // namespace skarnvel::framework::clap
