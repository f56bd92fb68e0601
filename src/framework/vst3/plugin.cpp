/*
 * Implements one object that answers the host as component, audio processor and edit controller,
 * and hands the real work to the Instance it owns. A host typically queries a face, calls
 * initialize, settles the bus layout and the processing setup while inactive, then setActive and
 * setProcessing, after which process runs block by block. Layout, sample rate and block size are
 * only stored when set; the rate and block size reach the instance at activation. Parameter values
 * live in the instance's one set, which process feeds through queued changes and the controller
 * calls read and write directly. Edits made in the editor take the opposite way, out through the
 * host's component handler.
 */
#include "framework/vst3/plugin.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "framework/vst3/plug_view.h"
#include "framework/vst3/text.h"
#include "plugin/identity.h"
#include "plugin/params.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/vst/ivstcontextmenu.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstunits.h"

namespace skarnvel::framework::vst3 {

namespace {

// Compares bytes: a host's iid may sit at any address, so no word-wise loads.
template <typename Interface>
bool is(const sb::TUID iid) noexcept {
    return std::memcmp(iid, Interface::iid.toTUID(), sizeof(sb::TUID)) == 0;
}

// The one index check behind getBusInfo, activateBus and getBusArrangement. It must agree with
// getBusCount, which reports one audio bus per direction, so 0 is the only valid index.
bool is_main_audio_bus(sv::MediaType type, sv::BusDirection dir, sb::int32 index) noexcept {
    return type == sv::kAudio && (dir == sv::kInput || dir == sv::kOutput) && index == 0;
}

// Any count other than 1 maps to stereo, so this holds only while the layout table has nothing but
// one- and two-channel entries. A wider layout would need its own case here, or hosts would be
// told it is stereo.
sv::SpeakerArrangement arrangement_of(std::uint32_t channels) noexcept {
    return channels == 1 ? sv::SpeakerArr::kMono : sv::SpeakerArr::kStereo;
}

// Zeroes the output channels of the buses from `first_bus` on: for blocks we cannot process
// (64-bit samples, not active) and for buses we never declared, so no host plays stale memory.
void silence_outputs(const sv::ProcessData& data, std::int32_t frames, sb::int32 first_bus = 0) noexcept {
    // A block of zero frames is legal, as hosts use it to flush parameters, and leaves nothing to
    // clear.
    if (data.outputs == nullptr || data.numOutputs <= 0 || frames <= 0) return;
    for (sb::int32 b = first_bus; b < data.numOutputs; ++b) {
        // With first_bus 1 and two buses handed in, only bus 1 is cleared and the audio just
        // rendered into bus 0 survives.
        const sv::AudioBusBuffers& bus = data.outputs[b];
        for (sb::int32 c = 0; c < bus.numChannels; ++c) {
            // The 32-bit and 64-bit channel pointers share a union in AudioBusBuffers, so the
            // sample size decides which member may be read and how many bytes a frame takes. For
            // an unknown size nothing is written.
            if (data.symbolicSampleSize == sv::kSample64) {
                if (bus.channelBuffers64 != nullptr && bus.channelBuffers64[c] != nullptr)
                    std::fill_n(bus.channelBuffers64[c], frames, 0.0);
            } else if (data.symbolicSampleSize == sv::kSample32 && bus.channelBuffers32 != nullptr &&
                       bus.channelBuffers32[c] != nullptr) {
                std::fill_n(bus.channelBuffers32[c], frames, 0.0f);
            }
        }
    }
}

}  // namespace

Vst3Plugin::Vst3Plugin() : instance_(std::make_unique<Instance>()) {}

// Gives back what the host left behind if it dropped its last reference without calling terminate.
// After terminate both pointers are null and nothing is released twice.
Vst3Plugin::~Vst3Plugin() {
    if (component_handler_ != nullptr) component_handler_->release();
    if (host_context_ != nullptr) host_context_->release();
}

// ---- FUnknown -------------------------------------------------------------------------------

sb::tresult PLUGIN_API Vst3Plugin::queryInterface(const sb::TUID iid, void** obj) {
    if (obj == nullptr) return sb::kInvalidArgument;
    *obj = nullptr;
    // The result is nulled before this check and the lookup, so a failed query leaves the caller
    // with null rather than a stale pointer.
    if (iid == nullptr) return sb::kInvalidArgument;
    void* face = nullptr;
    // Each base class sits at its own address inside the object, so the cast to the exact
    // interface must come before the pointer turns into void*. FUnknown and IPluginBase are
    // reachable through more than one base; both resolve to the component face, so asking any face
    // for FUnknown gives the same pointer, which COM-style identity comparison relies on.
    if (is<sb::FUnknown>(iid) || is<sb::IPluginBase>(iid) || is<sv::IComponent>(iid))
        face = static_cast<sv::IComponent*>(this);
    else if (is<sv::IAudioProcessor>(iid))
        face = static_cast<sv::IAudioProcessor*>(this);
    else if (is<sv::IEditController>(iid))
        face = static_cast<sv::IEditController*>(this);
    else if (is<sv::IProcessContextRequirements>(iid))
        face = static_cast<sv::IProcessContextRequirements*>(this);
    if (face == nullptr) return sb::kNoInterface;
    // The new reference belongs to the caller, who must release it.
    addRef();
    *obj = face;
    return sb::kResultOk;
}

// Relaxed order is enough, since whoever adds a reference already holds one and the object cannot
// vanish meanwhile. The returned count is only a snapshot when other threads hold references.
sb::uint32 PLUGIN_API Vst3Plugin::addRef() { return ref_count_.fetch_add(1, std::memory_order_relaxed) + 1; }

sb::uint32 PLUGIN_API Vst3Plugin::release() {
    // Release order publishes this thread's writes and acquire order lets the last releaser see
    // those of the others before destruction. The count is kept in a local because the members are
    // gone after the delete.
    const sb::uint32 left = ref_count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

// ---- IPluginBase ----------------------------------------------------------------------------

sb::tresult PLUGIN_API Vst3Plugin::initialize(sb::FUnknown* context) {
    // A host that treats the controller face as an object of its own initializes it too, with the
    // same context: that is no error. A different context is refused.
    if (initialized_) return context == host_context_ ? sb::kResultOk : sb::kResultFalse;
    // A null context is accepted too; host_context_ then stays null, and a repeated call with null
    // still matches it above.
    if (context != nullptr) {
        context->addRef();
        host_context_ = context;
    }
    initialized_ = true;
    return sb::kResultOk;
}

sb::tresult PLUGIN_API Vst3Plugin::terminate() {
    // Processing is shut down first if the host skipped setActive(false). Each step checks its
    // state and clears it, so a host that terminates both the component and the controller face
    // does no harm with the second call, and initialize may follow again.
    if (instance_->active()) instance_->deactivate();
    if (component_handler_ != nullptr) {
        component_handler_->release();
        component_handler_ = nullptr;
    }
    if (host_context_ != nullptr) {
        host_context_->release();
        host_context_ = nullptr;
    }
    initialized_ = false;
    return sb::kResultOk;
}

// ---- IComponent -----------------------------------------------------------------------------

sb::tresult PLUGIN_API Vst3Plugin::getControllerClassId(sb::TUID) {
    // No separate controller class: the host finds IEditController on this object.
    return sb::kNotImplemented;
}

sb::tresult PLUGIN_API Vst3Plugin::setIoMode(sv::IoMode) { return sb::kNotImplemented; }

sb::int32 PLUGIN_API Vst3Plugin::getBusCount(sv::MediaType type, sv::BusDirection dir) {
    // Event buses count as 0, so hosts see an effect with audio in and out only.
    return type == sv::kAudio && (dir == sv::kInput || dir == sv::kOutput) ? 1 : 0;
}

sb::tresult PLUGIN_API Vst3Plugin::getBusInfo(sv::MediaType type, sv::BusDirection dir, sb::int32 index,
                                              sv::BusInfo& bus) {
    if (!is_main_audio_bus(type, dir, index)) return sb::kInvalidArgument;
    bus.mediaType = type;
    bus.direction = dir;
    // The channel count follows the layout last accepted by setBusArrangements: 2 for index 0, 1
    // for index 1. Input and output share layout_ and so report the same width.
    bus.channelCount = static_cast<sb::int32>(plugin::bus_layouts[layout_].channels);
    copy_utf16(plugin::main_bus_name, bus.name, std::size(bus.name));
    bus.busType = sv::kMain;
    // Matches the bus flags of this object, which start out true.
    bus.flags = sv::BusInfo::kDefaultActive;
    return sb::kResultOk;
}

sb::tresult PLUGIN_API Vst3Plugin::getRoutingInfo(sv::RoutingInfo&, sv::RoutingInfo&) { return sb::kNotImplemented; }

sb::tresult PLUGIN_API Vst3Plugin::activateBus(sv::MediaType type, sv::BusDirection dir, sb::int32 index,
                                               sb::TBool state) {
    if (!is_main_audio_bus(type, dir, index)) return sb::kInvalidArgument;
    (dir == sv::kInput ? input_bus_active_ : output_bus_active_) = state != 0;
    return sb::kResultOk;
}

sb::tresult PLUGIN_API Vst3Plugin::setActive(sb::TBool state) {
    // Cleared on activation and deactivation alike, so the next setProcessing(true) counts as a
    // fresh start and resets the instance even if the host never sent setProcessing(false).
    processing_ = false;
    if (state != 0) {
        // A repeated setActive(true) is ignored rather than activating twice. The rate and block
        // size come from the last accepted setupProcessing, or from the defaults of 44100 and 4096
        // if there was none.
        if (!instance_->active())
            instance_->activate(sample_rate_, static_cast<std::uint32_t>(std::max(max_block_, 0)));
    } else if (instance_->active()) {
        instance_->deactivate();
    }
    return sb::kResultOk;
}

sb::tresult Vst3Plugin::set_component_state(sb::IBStream* state) noexcept {
    // ComponentFace::setState lands here. The null check must stay ahead of the call, which takes
    // the stream by reference.
    if (state == nullptr) return sb::kInvalidArgument;
    return load_component_state(*state);
}

sb::tresult Vst3Plugin::get_component_state(sb::IBStream* state) noexcept {
    if (state == nullptr) return sb::kInvalidArgument;
    return save_component_state(*state);
}

// The controller keeps nothing of its own (the parameter values live in the component state).
sb::tresult Vst3Plugin::set_controller_state(sb::IBStream* state) noexcept {
    return state == nullptr ? sb::kInvalidArgument : sb::kResultOk;
}

sb::tresult Vst3Plugin::get_controller_state(sb::IBStream* state) noexcept {
    return state == nullptr ? sb::kInvalidArgument : sb::kResultOk;
}

// ---- IAudioProcessor ------------------------------------------------------------------------

sb::tresult PLUGIN_API Vst3Plugin::setBusArrangements(sv::SpeakerArrangement* inputs, sb::int32 num_ins,
                                                      sv::SpeakerArrangement* outputs, sb::int32 num_outs) {
    if (num_ins < 0 || num_outs < 0 || (num_ins > 0 && inputs == nullptr) || (num_outs > 0 && outputs == nullptr))
        return sb::kInvalidArgument;
    // The layout is fixed while processing runs.
    if (instance_->active()) return sb::kResultFalse;
    // Exactly one bus each way with equal arrangements: mono to stereo is refused, as both
    // directions share one layout index.
    if (num_ins != 1 || num_outs != 1 || inputs[0] != outputs[0]) return sb::kResultFalse;
    for (std::uint32_t i = 0; i < plugin::bus_layouts.size(); ++i) {
        if (inputs[0] == arrangement_of(plugin::bus_layouts[i].channels)) {
            // Mono on both sides matches the one-channel entry, so layout_ becomes 1. When nothing
            // matches, the old layout stays, and the host can ask for it through
            // getBusArrangement.
            layout_ = i;
            return sb::kResultTrue;
        }
    }
    return sb::kResultFalse;
}

sb::tresult PLUGIN_API Vst3Plugin::getBusArrangement(sv::BusDirection dir, sb::int32 index,
                                                     sv::SpeakerArrangement& arr) {
    if (!is_main_audio_bus(sv::kAudio, dir, index)) return sb::kInvalidArgument;
    arr = arrangement_of(plugin::bus_layouts[layout_].channels);
    return sb::kResultOk;
}

sb::tresult PLUGIN_API Vst3Plugin::canProcessSampleSize(sb::int32 symbolic_sample_size) {
    return symbolic_sample_size == sv::kSample32 ? sb::kResultTrue : sb::kResultFalse;
}

// Tells the host that no delay compensation is needed.
sb::uint32 PLUGIN_API Vst3Plugin::getLatencySamples() { return 0; }

// Tells the host that no sound follows once the input has gone silent, so it may stop calling
// process then.
sb::uint32 PLUGIN_API Vst3Plugin::getTailSamples() { return sv::kNoTail; }

sb::uint32 PLUGIN_API Vst3Plugin::getProcessContextRequirements() { return 0; }

sb::tresult PLUGIN_API Vst3Plugin::setupProcessing(sv::ProcessSetup& setup) {
    // The instance takes its rate and block size at activation, so a change while active would
    // leave the stored values and the running engine at odds. The host must deactivate first.
    if (instance_->active()) return sb::kResultFalse;
    if (setup.symbolicSampleSize != sv::kSample32) return sb::kResultFalse;
    // Any positive finite rate is taken; the engine itself stays silent at rates it does not serve.
    if (!std::isfinite(setup.sampleRate) || setup.sampleRate <= 0.0 || setup.maxSamplesPerBlock <= 0)
        return sb::kInvalidArgument;
    // Stored only after every check has passed, so a refused setup leaves the previous one whole.
    // The finite test above is needed besides the sign test because a NaN rate compares false with
    // everything and would slip through.
    sample_rate_ = setup.sampleRate;
    max_block_ = setup.maxSamplesPerBlock;
    process_mode_ = setup.processMode;
    return sb::kResultOk;
}

sb::tresult PLUGIN_API Vst3Plugin::setProcessing(sb::TBool state) {
    // Hosts stop and restart processing when the transport jumps or the graph is rebuilt: a fresh
    // start must not ring on with the filter memories of the old position.
    const bool starting = state != 0 && !processing_;
    // The start condition is worked out before this assignment, since it needs the old flag. A
    // second setProcessing(true) in a row is therefore no start and does not cut the filters off
    // mid-sound.
    processing_ = state != 0;
    if (starting && instance_->active()) instance_->reset();
    return sb::kResultOk;
}

sb::tresult PLUGIN_API Vst3Plugin::process(sv::ProcessData& data) {
    // Refused before the cast to unsigned, where -1 would turn into 4294967295 frames.
    if (data.numSamples < 0) return sb::kInvalidArgument;
    const auto frames = static_cast<std::uint32_t>(data.numSamples);

    // Parameter changes first: every point of every queue, as plain values (the instance keeps
    // them in offset order and applies them between sub-blocks).
    if (sv::IParameterChanges* changes = data.inputParameterChanges) {
        const sb::int32 queues = changes->getParameterCount();
        for (sb::int32 q = 0; q < queues; ++q) {
            sv::IParamValueQueue* queue = changes->getParameterData(q);
            // A missing queue or an unknown parameter id is skipped alone; the remaining queues
            // are still read.
            if (queue == nullptr) continue;
            const plugin::ParamInfo* info = plugin::find_param(queue->getParameterId());
            if (info == nullptr) continue;
            const sb::int32 points = queue->getPointCount();
            for (sb::int32 p = 0; p < points; ++p) {
                sb::int32 offset = 0;
                sv::ParamValue value = 0.0;
                // One unreadable or non-finite point is dropped without losing the others in its
                // queue, and no NaN gets into the parameter set.
                if (queue->getPoint(p, offset, value) != sb::kResultOk || !std::isfinite(value)) continue;
                // A negative offset is pulled to the start of the block: -3 becomes 0, where a
                // bare cast would put it billions of samples ahead. Hosts send normalized values,
                // so each is turned into the parameter's plain range here.
                instance_->queue_change(ParamChange{static_cast<std::uint32_t>(std::max(offset, 0)), info->id,
                                                    plugin::to_plain(*info, value)});
            }
        }
    }

    if (data.symbolicSampleSize != sv::kSample32) {
        // Even a block that cannot be rendered takes its parameter changes, so the values do not
        // fall behind the host's automation.
        instance_->apply_changes();
        silence_outputs(data, data.numSamples);
        return sb::kResultFalse;
    }

    // The counts are checked before the arrays, as a host without buses may leave those pointers
    // unset. From here on a null bus stands for no bus, with zero channels and null buffers. Only
    // the first bus each way is handed to the engine.
    const sv::AudioBusBuffers* in = data.numInputs > 0 ? data.inputs : nullptr;
    const sv::AudioBusBuffers* out = data.numOutputs > 0 ? data.outputs : nullptr;
    const std::uint32_t in_channels = in != nullptr ? static_cast<std::uint32_t>(std::max(in->numChannels, 0)) : 0;
    const std::uint32_t out_channels = out != nullptr ? static_cast<std::uint32_t>(std::max(out->numChannels, 0)) : 0;
    float* const* inputs = in != nullptr ? in->channelBuffers32 : nullptr;
    float* const* outputs = out != nullptr ? out->channelBuffers32 : nullptr;

    // Bit c is set when output channel c held a single value for the whole block. It stays 0 on
    // the inactive path, so channels cleared there are not flagged as silent.
    std::uint64_t constant = 0;
    if (!instance_->active()) {
        // A host that processes before activating gets its parameter values and silence.
        instance_->apply_changes();
        silence_outputs(data, data.numSamples);
    } else {
        // The input's silenceFlags are not trusted: the engine looks at the samples itself.
        constant = instance_->process(inputs, outputs, in_channels, out_channels, frames);
        // We declare one output bus; should a host hand more, they get silence, not stale memory.
        silence_outputs(data, data.numSamples, 1);
    }
    // A channel is flagged silent only when the engine knows it held one value and that value is
    // +0; the host may then skip it.
    for (sb::int32 b = 0; out != nullptr && b < data.numOutputs; ++b) data.outputs[b].silenceFlags = 0;
    // The loop reads the first sample of a channel, so there must be at least one frame.
    if (out != nullptr && outputs != nullptr && frames > 0) {
        // The flags are a 64-bit mask, and shifting by 64 or more would be undefined behaviour.
        for (std::uint32_t c = 0; c < out_channels && c < 64; ++c) {
            // The first sample speaks for the whole channel because its bit says all samples are
            // equal. Comparing bits rather than values keeps -0 (0x80000000) from passing as
            // silence, and a constant offset such as 0.5 fails too. With constant at binary 10 and
            // zeros in channel 1, the flags become 2.
            if ((constant >> c & 1u) != 0 && outputs[c] != nullptr &&
                std::bit_cast<std::uint32_t>(outputs[c][0]) == 0) {
                data.outputs[0].silenceFlags |= std::uint64_t{1} << c;
            }
        }
    }
    return sb::kResultOk;
}

// ---- IEditController ------------------------------------------------------------------------

sb::tresult PLUGIN_API Vst3Plugin::setComponentState(sb::IBStream* state) {
    // Component and controller share one parameter set, so the component's own setState already
    // brought the values here.
    return state == nullptr ? sb::kInvalidArgument : sb::kResultOk;
}

sb::int32 PLUGIN_API Vst3Plugin::getParameterCount() { return static_cast<sb::int32>(plugin::param_count); }

sb::tresult PLUGIN_API Vst3Plugin::getParameterInfo(sb::int32 index, sv::ParameterInfo& info) {
    // The sign is tested first, since the cast would turn -1 into a huge index.
    if (index < 0 || static_cast<std::size_t>(index) >= plugin::param_count) return sb::kInvalidArgument;
    const plugin::ParamInfo& p = plugin::param_infos()[static_cast<std::size_t>(index)];
    // Hosts list parameters by index but address them by this id in every later call, automation
    // included.
    info.id = p.id;
    copy_utf16(p.name, info.title, std::size(info.title));
    copy_utf16(p.name, info.shortTitle, std::size(info.shortTitle));
    copy_utf16("", info.units, std::size(info.units));
    // In VST3 a step count of 0 means a continuous parameter and 1 a switch; n steps make n + 1
    // distinct values.
    info.stepCount = static_cast<sb::int32>(p.steps);
    // VST3 expects the default in the 0 to 1 range, whereas the table holds it in plain units.
    info.defaultNormalizedValue = plugin::to_normalized(p, p.default_plain);
    info.unitId = sv::kRootUnitId;
    info.flags = sv::ParameterInfo::kCanAutomate;
    return sb::kResultOk;
}

sb::tresult PLUGIN_API Vst3Plugin::getParamStringByValue(sv::ParamID id, sv::ParamValue normalized,
                                                         sv::String128 string) {
    if (string == nullptr) return sb::kInvalidArgument;
    const plugin::ParamInfo* info = plugin::find_param(id);
    if (info == nullptr) return sb::kResultFalse;
    char text[128];
    const auto length = plugin::format_value(id, plugin::to_plain(*info, normalized), text);
    if (!length) return sb::kResultFalse;
    // The text is passed with its length, so it needs no terminator. The size 128 is spelled out
    // because a String128 argument is only a pointer here and std::size would not compile.
    copy_utf16(std::string_view(text, *length), string, 128);
    return sb::kResultOk;
}

sb::tresult PLUGIN_API Vst3Plugin::getParamValueByString(sv::ParamID, sv::TChar*, sv::ParamValue&) {
    // Typed entry of values is not offered.
    return sb::kResultFalse;
}

sv::ParamValue PLUGIN_API Vst3Plugin::normalizedParamToPlain(sv::ParamID id, sv::ParamValue normalized) {
    const plugin::ParamInfo* info = plugin::find_param(id);
    // An unknown id gives the input back unchanged, as this call has no way to report an error;
    // plainParamToNormalized does likewise.
    return info != nullptr ? plugin::to_plain(*info, normalized) : normalized;
}

sv::ParamValue PLUGIN_API Vst3Plugin::plainParamToNormalized(sv::ParamID id, sv::ParamValue plain) {
    const plugin::ParamInfo* info = plugin::find_param(id);
    return info != nullptr ? plugin::to_normalized(*info, plain) : plain;
}

sv::ParamValue PLUGIN_API Vst3Plugin::getParamNormalized(sv::ParamID id) {
    // The result is a bare number, so an unknown id reads as 0.
    return instance_->params().normalized(id).value_or(0.0);
}

sb::tresult PLUGIN_API Vst3Plugin::setParamNormalized(sv::ParamID id, sv::ParamValue value) {
    if (plugin::find_param(id) == nullptr) return sb::kResultFalse;
    // Unknown ids were sorted out above, so the host can tell a bad id (kResultFalse) from a bad
    // number (kInvalidArgument). The value goes straight into the shared set, not through the
    // change queue that process fills.
    if (!std::isfinite(value)) return sb::kInvalidArgument;
    return instance_->params().set_normalized(id, value) ? sb::kResultOk : sb::kResultFalse;
}

sb::tresult PLUGIN_API Vst3Plugin::setComponentHandler(sv::IComponentHandler* handler) {
    // Setting the same handler again must not touch the count, or the single release later on
    // would leave a reference behind.
    if (handler == component_handler_) return sb::kResultTrue;
    // The new handler is held before the old one is let go, so the swap is never left pointing at
    // an object without a reference of ours.
    if (handler != nullptr) handler->addRef();
    if (component_handler_ != nullptr) component_handler_->release();
    component_handler_ = handler;
    return sb::kResultTrue;
}

sb::IPlugView* PLUGIN_API Vst3Plugin::createView(sb::FIDString name) {
    // The names are compared as text, because the host's string may live at another address than
    // the SDK constant.
    if (name == nullptr || std::strcmp(name, sv::ViewType::kEditor) != 0) return nullptr;
    return create_plug_view(*this);
}

// ---- Edits from the editor ------------------------------------------------------------------

bool Vst3Plugin::begin_edit(std::uint32_t id) noexcept {
    // A gesture runs begin_edit, perform_edit as often as needed, then end_edit, all with the same
    // id, so the host can record it as one automation move. Each call depends on the handler from
    // setComponentHandler and returns false without one.
    if (component_handler_ == nullptr || plugin::find_param(id) == nullptr) return false;
    return component_handler_->beginEdit(id) == sb::kResultOk;
}

bool Vst3Plugin::perform_edit(std::uint32_t id, double normalized) noexcept {
    // The finite test has to come before the clamp, because std::clamp hands NaN through
    // unchanged. Finite values are then limited: 1.2 is sent as 1.0.
    if (component_handler_ == nullptr || plugin::find_param(id) == nullptr || !std::isfinite(normalized)) return false;
    return component_handler_->performEdit(id, std::clamp(normalized, 0.0, 1.0)) == sb::kResultOk;
}

bool Vst3Plugin::end_edit(std::uint32_t id) noexcept {
    if (component_handler_ == nullptr || plugin::find_param(id) == nullptr) return false;
    return component_handler_->endEdit(id) == sb::kResultOk;
}

bool Vst3Plugin::restart_component(sb::int32 flags) noexcept {
    // The flags go to the host as they are; they are the SDK's RestartFlags and may be combined.
    if (component_handler_ == nullptr) return false;
    return component_handler_->restartComponent(flags) == sb::kResultOk;
}

bool Vst3Plugin::popup_context_menu(sb::IPlugView& view, std::uint32_t id, std::int32_t x, std::int32_t y) noexcept {
    if (component_handler_ == nullptr || plugin::find_param(id) == nullptr) return false;
    void* obj = nullptr;
    // IComponentHandler3 is an optional extension, so a host without it ends here. On success the
    // query returns its own reference, which must be released below.
    if (component_handler_->queryInterface(sv::IComponentHandler3::iid, &obj) != sb::kResultOk || obj == nullptr)
        return false;
    auto* handler = static_cast<sv::IComponentHandler3*>(obj);
    // The host takes the id by pointer, so it needs a variable of the SDK's type that outlives the
    // call.
    const sv::ParamID param = id;
    // The menu may stay up while the host runs its own event loop; the references held here
    // keep the handler and the menu alive meanwhile.
    sv::IContextMenu* menu = handler->createContextMenu(&view, &param);
    bool shown = false;
    // The host may decline to make a menu; the handler reference still has to be released, so this
    // must not return early.
    if (menu != nullptr) {
        shown = menu->popup(x, y) == sb::kResultOk;
        menu->release();
    }
    handler->release();
    return shown;
}

}  // namespace skarnvel::framework::vst3
