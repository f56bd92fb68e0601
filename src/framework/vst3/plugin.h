// The VST3 face of one plug-in instance: a single object that is component, audio processor and
// edit controller at once. The factory registers one class, so hosts find the controller through
// queryInterface on the component (getControllerClassId reports that no separate class exists),
// and processor and controller share one parameter set without any message passing.
//
// Thread contracts follow the VST3 rules:
//   [main-thread]  IPluginBase, IComponent, IEditController, setBusArrangements, setupProcessing,
//                  setActive, and the edit forwarding below.
//   [audio-thread] process, setProcessing.
//   [any-thread]   addRef, release, queryInterface, the parameter reads (lock-free atomics).
// Every entry point is noexcept: nothing throws across the ABI. Junk arguments (null pointers,
// unknown ids, out-of-range indices) give kInvalidArgument or kResultFalse and change nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "framework/instance.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

namespace skarnvel::framework::vst3 {

namespace sb = Steinberg;
namespace sv = Steinberg::Vst;

// The SDK's interfaces are COM-style: objects end through release(), never through a delete of
// an interface pointer, so they have no virtual destructor by design.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// IComponent and IEditController both declare setState and getState with one signature. These two
// faces give each interface its own final overrider, so the component state (the saved blob) and
// the controller state (empty: the controller keeps nothing of its own) never get mixed up.
class ComponentFace : public sv::IComponent {
  public:
    sb::tresult PLUGIN_API setState(sb::IBStream* state) final { return set_component_state(state); }
    sb::tresult PLUGIN_API getState(sb::IBStream* state) final { return get_component_state(state); }

  protected:
    virtual sb::tresult set_component_state(sb::IBStream* state) noexcept = 0;
    virtual sb::tresult get_component_state(sb::IBStream* state) noexcept = 0;
    ~ComponentFace() = default;
};

class ControllerFace : public sv::IEditController {
  public:
    sb::tresult PLUGIN_API setState(sb::IBStream* state) final { return set_controller_state(state); }
    sb::tresult PLUGIN_API getState(sb::IBStream* state) final { return get_controller_state(state); }

  protected:
    virtual sb::tresult set_controller_state(sb::IBStream* state) noexcept = 0;
    virtual sb::tresult get_controller_state(sb::IBStream* state) noexcept = 0;
    ~ControllerFace() = default;
};

class Vst3Plugin final : public ComponentFace,
                         public sv::IAudioProcessor,
                         public ControllerFace,
                         public sv::IProcessContextRequirements {
  public:
    // Builds the whole instance (parameter set at defaults, engine state, meters). Allocates;
    // the factory catches a failure and reports kOutOfMemory.
    Vst3Plugin();
    Vst3Plugin(const Vst3Plugin&) = delete;
    Vst3Plugin& operator=(const Vst3Plugin&) = delete;

    // FUnknown. Starts with a reference count of 1, owned by whoever created the object.
    sb::tresult PLUGIN_API queryInterface(const sb::TUID iid, void** obj) override;
    sb::uint32 PLUGIN_API addRef() override;
    sb::uint32 PLUGIN_API release() override;

    // IPluginBase (reached through both IComponent and IEditController; one implementation).
    sb::tresult PLUGIN_API initialize(sb::FUnknown* context) override;
    sb::tresult PLUGIN_API terminate() override;

    // IComponent
    sb::tresult PLUGIN_API getControllerClassId(sb::TUID class_id) override;
    sb::tresult PLUGIN_API setIoMode(sv::IoMode mode) override;
    sb::int32 PLUGIN_API getBusCount(sv::MediaType type, sv::BusDirection dir) override;
    sb::tresult PLUGIN_API getBusInfo(sv::MediaType type, sv::BusDirection dir, sb::int32 index,
                                      sv::BusInfo& bus) override;
    sb::tresult PLUGIN_API getRoutingInfo(sv::RoutingInfo& in_info, sv::RoutingInfo& out_info) override;
    sb::tresult PLUGIN_API activateBus(sv::MediaType type, sv::BusDirection dir, sb::int32 index,
                                       sb::TBool state) override;
    sb::tresult PLUGIN_API setActive(sb::TBool state) override;

    // IAudioProcessor
    sb::tresult PLUGIN_API setBusArrangements(sv::SpeakerArrangement* inputs, sb::int32 num_ins,
                                              sv::SpeakerArrangement* outputs, sb::int32 num_outs) override;
    sb::tresult PLUGIN_API getBusArrangement(sv::BusDirection dir, sb::int32 index,
                                             sv::SpeakerArrangement& arr) override;
    sb::tresult PLUGIN_API canProcessSampleSize(sb::int32 symbolic_sample_size) override;
    sb::uint32 PLUGIN_API getLatencySamples() override;
    sb::tresult PLUGIN_API setupProcessing(sv::ProcessSetup& setup) override;
    sb::tresult PLUGIN_API setProcessing(sb::TBool state) override;
    sb::tresult PLUGIN_API process(sv::ProcessData& data) override;
    sb::uint32 PLUGIN_API getTailSamples() override;

    // IProcessContextRequirements: the engine needs nothing from the transport.
    sb::uint32 PLUGIN_API getProcessContextRequirements() override;

    // IEditController
    sb::tresult PLUGIN_API setComponentState(sb::IBStream* state) override;
    sb::int32 PLUGIN_API getParameterCount() override;
    sb::tresult PLUGIN_API getParameterInfo(sb::int32 index, sv::ParameterInfo& info) override;
    sb::tresult PLUGIN_API getParamStringByValue(sv::ParamID id, sv::ParamValue normalized,
                                                 sv::String128 string) override;
    sb::tresult PLUGIN_API getParamValueByString(sv::ParamID id, sv::TChar* string,
                                                 sv::ParamValue& normalized) override;
    sv::ParamValue PLUGIN_API normalizedParamToPlain(sv::ParamID id, sv::ParamValue normalized) override;
    sv::ParamValue PLUGIN_API plainParamToNormalized(sv::ParamID id, sv::ParamValue plain) override;
    sv::ParamValue PLUGIN_API getParamNormalized(sv::ParamID id) override;
    sb::tresult PLUGIN_API setParamNormalized(sv::ParamID id, sv::ParamValue value) override;
    sb::tresult PLUGIN_API setComponentHandler(sv::IComponentHandler* handler) override;
    sb::IPlugView* PLUGIN_API createView(sb::FIDString name) override;

    // The instance behind both faces (parameter set, meters, engine). Others bind to it: the
    // editor reads values and meters; the state code saves and loads the parameter set.
    [[nodiscard]] Instance& instance() noexcept { return *instance_; }
    // The host context given to initialize (IHostApplication and friends), or null.
    [[nodiscard]] sb::FUnknown* host_context() const noexcept { return host_context_; }

    // [main-thread] Edit gestures from the editor, forwarded to the host's IComponentHandler.
    // The caller writes the value into the parameter set itself; these only tell the host.
    // False when no handler is set, the id is unknown or the host refuses.
    bool begin_edit(std::uint32_t id) noexcept;
    bool perform_edit(std::uint32_t id, double normalized) noexcept;
    bool end_edit(std::uint32_t id) noexcept;
    // [main-thread] Tells the host to re-read values (after a state or preset load, for instance).
    bool restart_component(sb::int32 flags) noexcept;
    // [main-thread] The host's menu for parameter `id` over `view`, popped up at (x, y) pixels from
    // the view's top-left corner: IComponentHandler3 makes it, IContextMenu shows it. False when
    // the host has no such menu or the id is unknown.
    bool popup_context_menu(sb::IPlugView& view, std::uint32_t id, std::int32_t x, std::int32_t y) noexcept;

  private:
    // Only release() ends the object's life.
    ~Vst3Plugin();

    sb::tresult set_component_state(sb::IBStream* state) noexcept override;
    sb::tresult get_component_state(sb::IBStream* state) noexcept override;
    sb::tresult set_controller_state(sb::IBStream* state) noexcept override;
    sb::tresult get_controller_state(sb::IBStream* state) noexcept override;

    // The component state as hosts store it in projects. Until the state blob is wired in, save
    // writes nothing and load accepts any stream and changes nothing (both report success, so a
    // host can save and reopen a project). Defined in component_state.cpp.
    sb::tresult save_component_state(sb::IBStream& stream) noexcept;
    sb::tresult load_component_state(sb::IBStream& stream) noexcept;

    std::atomic<sb::uint32> ref_count_{1};
    std::unique_ptr<Instance> instance_;
    sb::FUnknown* host_context_ = nullptr;                // owned reference while initialized
    sv::IComponentHandler* component_handler_ = nullptr;  // owned reference
    bool initialized_ = false;
    // The active bus layout: index into plugin::bus_layouts (0 stereo, 1 mono).
    std::uint32_t layout_ = 0;
    bool input_bus_active_ = true;
    bool output_bus_active_ = true;
    double sample_rate_ = 44100.0;
    std::int32_t max_block_ = 4096;
    std::int32_t process_mode_ = sv::kRealtime;  // kept for the engine's render mode; unused by it
    bool processing_ = false;
};

#pragma GCC diagnostic pop

}  // namespace skarnvel::framework::vst3
