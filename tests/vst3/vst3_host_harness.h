// A small VST3 host for tests: loads the built bundle's library with dlopen exactly as a DAW
// does (ModuleEntry, GetPluginFactory, class info, createInstance, queryInterface, initialize
// with an IHostApplication, bus arrangements, setupProcessing, setActive, process, terminate,
// ModuleExit) and offers the host-side objects a plug-in talks to: parameter change lists, a
// component handler that records edits, and a memory stream for state.
//
// Use: link the CMake target `skarnvel_vst3_host` (it defines SKARNVEL_VST3_LIBRARY, the path of
// the built Skarnvel.so, compiles the SDK's interface ids, and depends on the bundles), then
//
//     vst3host::Module module;                        // dlopen + ModuleEntry
//     vst3host::Plugin plugin(module);                // create, query, initialize
//     plugin.arrange(Steinberg::Vst::SpeakerArr::kStereo);
//     plugin.activate(48000.0, 512);
//     vst3host::ParameterChanges changes;
//     changes.add(67, 0, 0.9);
//     plugin.process(256, &changes);                  // audio in plugin.in/out buffers
//
// The host objects are fixed-capacity and never allocate while a block is processed, so tests
// can count the plug-in's own allocations. None of them is thread-safe; one test thread drives.
#pragma once

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

#ifndef SKARNVEL_VST3_LIBRARY
#error "link the skarnvel_vst3_host target: it defines SKARNVEL_VST3_LIBRARY"
#endif

// The SDK's interfaces are COM-style (no virtual destructors); host objects here live on the
// stack or in members and end with their scope, never through an interface pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace vst3host {

namespace sb = Steinberg;
namespace sv = Steinberg::Vst;

// The library inside the built bundle.
inline constexpr const char* library_path = SKARNVEL_VST3_LIBRARY;

// UTF-16 field of the SDK (String128 and friends) as ASCII text, for comparisons.
inline std::string narrow(const sb::char16* text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text) out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    return out;
}

// Byte-wise iid comparison (host iids may be unaligned).
template <typename Interface>
bool iid_is(const sb::TUID iid) {
    return std::memcmp(iid, Interface::iid.toTUID(), sizeof(sb::TUID)) == 0;
}

// Base for host objects with scope lifetime: reference counting is a no-op.
template <typename Interface>
class HostObject : public Interface {
  public:
    sb::tresult PLUGIN_API queryInterface(const sb::TUID requested, void** obj) override {
        if (obj == nullptr) return sb::kInvalidArgument;
        if (iid_is<sb::FUnknown>(requested) || iid_is<Interface>(requested)) {
            *obj = static_cast<Interface*>(this);
            return sb::kResultOk;
        }
        *obj = nullptr;
        return sb::kNoInterface;
    }
    sb::uint32 PLUGIN_API addRef() override { return ++refs; }
    sb::uint32 PLUGIN_API release() override { return --refs; }

    // What the plug-in holds on to: a plug-in that keeps a reference after terminate leaks it.
    int refs = 1;
};

// dlopen + ModuleEntry on construction, ModuleExit + dlclose on destruction.
class Module {
  public:
    using GetFactory = sb::IPluginFactory*(PLUGIN_API*)();
    using Entry = bool (*)(void*);
    using Exit = bool (*)();

    explicit Module(const std::string& path = library_path) {
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) throw std::runtime_error(std::string("dlopen failed: ") + dlerror());
        auto entry = reinterpret_cast<Entry>(dlsym(handle_, "ModuleEntry"));
        exit_ = reinterpret_cast<Exit>(dlsym(handle_, "ModuleExit"));
        get_factory_ = reinterpret_cast<GetFactory>(dlsym(handle_, "GetPluginFactory"));
        if (entry == nullptr || exit_ == nullptr || get_factory_ == nullptr)
            throw std::runtime_error("module lacks ModuleEntry, ModuleExit or GetPluginFactory");
        if (!entry(handle_)) throw std::runtime_error("ModuleEntry returned false");
    }
    ~Module() {
        if (factory_ != nullptr) factory_->release();
        if (exit_ != nullptr) exit_();
        if (handle_ != nullptr) dlclose(handle_);
    }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    void* handle() const { return handle_; }
    GetFactory get_factory_function() const { return get_factory_; }
    // The factory, fetched once and released with the module.
    sb::IPluginFactory* factory() {
        if (factory_ == nullptr) factory_ = get_factory_();
        return factory_;
    }
    template <typename Interface>
    Interface* factory_as() {
        void* obj = nullptr;
        if (factory() == nullptr || factory()->queryInterface(Interface::iid, &obj) != sb::kResultOk) return nullptr;
        factory()->release();  // the factory outlives every use here
        return static_cast<Interface*>(obj);
    }
    // The class id of the first (only) class.
    std::array<char, 16> class_id() {
        sb::PClassInfo info;
        std::array<char, 16> cid{};
        if (factory() != nullptr && factory()->getClassInfo(0, &info) == sb::kResultOk)
            std::memcpy(cid.data(), info.cid, cid.size());
        return cid;
    }

  private:
    void* handle_ = nullptr;
    Exit exit_ = nullptr;
    GetFactory get_factory_ = nullptr;
    sb::IPluginFactory* factory_ = nullptr;
};

class HostApplication : public HostObject<sv::IHostApplication> {
  public:
    sb::tresult PLUGIN_API getName(sv::String128 name) override {
        const char* text = "Skarnvel test host";
        std::size_t i = 0;
        for (; text[i] != 0; ++i) name[i] = static_cast<sb::char16>(text[i]);
        name[i] = 0;
        return sb::kResultOk;
    }
    sb::tresult PLUGIN_API createInstance(sb::TUID, sb::TUID, void** obj) override {
        if (obj != nullptr) *obj = nullptr;
        return sb::kResultFalse;
    }
};

// Records every edit call the plug-in makes, in order.
class ComponentHandler : public HostObject<sv::IComponentHandler> {
  public:
    enum class Kind { Begin, Perform, End, Restart };
    struct Call {
        Kind kind;
        sv::ParamID id;
        double value;
    };

    sb::tresult PLUGIN_API beginEdit(sv::ParamID id) override { return record(Kind::Begin, id, 0.0); }
    sb::tresult PLUGIN_API performEdit(sv::ParamID id, sv::ParamValue value) override {
        return record(Kind::Perform, id, value);
    }
    sb::tresult PLUGIN_API endEdit(sv::ParamID id) override { return record(Kind::End, id, 0.0); }
    sb::tresult PLUGIN_API restartComponent(sb::int32 flags) override {
        return record(Kind::Restart, 0, static_cast<double>(flags));
    }

    std::vector<Call> calls;

  private:
    sb::tresult record(Kind kind, sv::ParamID id, double value) {
        calls.push_back({kind, id, value});
        return sb::kResultOk;
    }
};

// One parameter's points of a block (fixed capacity: adding points never allocates).
template <int Points>
class BasicParamValueQueue : public HostObject<sv::IParamValueQueue> {
  public:
    static constexpr int capacity = Points;

    void reset(sv::ParamID id) {
        id_ = id;
        count_ = 0;
    }
    sv::ParamID PLUGIN_API getParameterId() override { return id_; }
    sb::int32 PLUGIN_API getPointCount() override { return count_; }
    sb::tresult PLUGIN_API getPoint(sb::int32 index, sb::int32& offset, sv::ParamValue& value) override {
        if (index < 0 || index >= count_) return sb::kResultFalse;
        offset = points_[static_cast<std::size_t>(index)].offset;
        value = points_[static_cast<std::size_t>(index)].value;
        return sb::kResultOk;
    }
    sb::tresult PLUGIN_API addPoint(sb::int32 offset, sv::ParamValue value, sb::int32& index) override {
        if (count_ == capacity) return sb::kResultFalse;
        points_[static_cast<std::size_t>(count_)] = {offset, value};
        index = count_++;
        return sb::kResultOk;
    }

  private:
    struct Point {
        sb::int32 offset;
        sv::ParamValue value;
    };
    sv::ParamID id_ = 0;
    sb::int32 count_ = 0;
    std::array<Point, static_cast<std::size_t>(capacity)> points_{};
};

// The changes of one block (fixed capacity: 32 queues of `Points` points). A flood of thousands
// of points needs a large `Points`; make such a list on the heap.
template <int Points>
class BasicParameterChanges : public HostObject<sv::IParameterChanges> {
  public:
    static constexpr int capacity = 32;

    // Appends a point to the queue of `id` (created on first use).
    void add(sv::ParamID id, sb::int32 offset, double normalized) {
        sb::int32 index = 0;
        sv::IParamValueQueue* queue = addParameterData(id, index);
        if (queue != nullptr) queue->addPoint(offset, normalized, index);
    }
    void clear() { count_ = 0; }

    sb::int32 PLUGIN_API getParameterCount() override { return count_; }
    sv::IParamValueQueue* PLUGIN_API getParameterData(sb::int32 index) override {
        return index >= 0 && index < count_ ? &queues_[static_cast<std::size_t>(index)] : nullptr;
    }
    sv::IParamValueQueue* PLUGIN_API addParameterData(const sv::ParamID& id, sb::int32& index) override {
        for (sb::int32 i = 0; i < count_; ++i) {
            if (queues_[static_cast<std::size_t>(i)].getParameterId() == id) {
                index = i;
                return &queues_[static_cast<std::size_t>(i)];
            }
        }
        if (count_ == capacity) return nullptr;
        index = count_;
        queues_[static_cast<std::size_t>(count_)].reset(id);
        return &queues_[static_cast<std::size_t>(count_++)];
    }

  private:
    std::array<BasicParamValueQueue<Points>, capacity> queues_{};
    sb::int32 count_ = 0;
};

using ParamValueQueue = BasicParamValueQueue<64>;
using ParameterChanges = BasicParameterChanges<64>;
// Room for floods: 8,192 points on each of 32 queues (4 MiB).
using LargeParameterChanges = BasicParameterChanges<8192>;

// A growable in-memory stream (state save and load).
class MemoryStream : public HostObject<sb::IBStream> {
  public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<std::uint8_t> bytes) : data(std::move(bytes)) {}

    sb::tresult PLUGIN_API read(void* buffer, sb::int32 bytes, sb::int32* done) override {
        if (buffer == nullptr || bytes < 0) return sb::kInvalidArgument;
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(bytes), data.size() - position);
        if (n > 0) std::memcpy(buffer, data.data() + position, n);
        position += n;
        if (done != nullptr) *done = static_cast<sb::int32>(n);
        return sb::kResultOk;
    }
    sb::tresult PLUGIN_API write(void* buffer, sb::int32 bytes, sb::int32* done) override {
        if (buffer == nullptr || bytes < 0) return sb::kInvalidArgument;
        if (position + static_cast<std::size_t>(bytes) > data.size())
            data.resize(position + static_cast<std::size_t>(bytes));
        if (bytes > 0) std::memcpy(data.data() + position, buffer, static_cast<std::size_t>(bytes));
        position += static_cast<std::size_t>(bytes);
        if (done != nullptr) *done = bytes;
        return sb::kResultOk;
    }
    sb::tresult PLUGIN_API seek(sb::int64 pos, sb::int32 mode, sb::int64* result) override {
        sb::int64 base = 0;
        if (mode == kIBSeekCur)
            base = static_cast<sb::int64>(position);
        else if (mode == kIBSeekEnd)
            base = static_cast<sb::int64>(data.size());
        else if (mode != kIBSeekSet)
            return sb::kInvalidArgument;
        const sb::int64 target = base + pos;
        if (target < 0) return sb::kResultFalse;
        position = static_cast<std::size_t>(target);
        if (position > data.size()) data.resize(position);
        if (result != nullptr) *result = target;
        return sb::kResultOk;
    }
    sb::tresult PLUGIN_API tell(sb::int64* pos) override {
        if (pos == nullptr) return sb::kInvalidArgument;
        *pos = static_cast<sb::int64>(position);
        return sb::kResultOk;
    }

    std::vector<std::uint8_t> data;
    std::size_t position = 0;
};

// One plug-in instance, created through the factory and initialized with a host context.
// Buffers for up to two channels of `max_frames` are ready in `in` and `out`.
class Plugin {
  public:
    explicit Plugin(Module& module) {
        sb::IPluginFactory* factory = module.factory();
        if (factory == nullptr) throw std::runtime_error("no factory");
        const auto cid = module.class_id();
        void* obj = nullptr;
        if (factory->createInstance(cid.data(), sv::IComponent::iid, &obj) != sb::kResultOk || obj == nullptr)
            throw std::runtime_error("createInstance failed");
        component = static_cast<sv::IComponent*>(obj);
        processor = query<sv::IAudioProcessor>();
        controller = query<sv::IEditController>();
        if (processor == nullptr || controller == nullptr) throw std::runtime_error("missing interfaces");
        if (component->initialize(&host) != sb::kResultOk) throw std::runtime_error("initialize failed");
        initialized_ = true;
    }
    ~Plugin() {
        if (active_) component->setActive(false);
        if (initialized_) component->terminate();
        if (controller != nullptr) controller->release();
        if (processor != nullptr) processor->release();
        if (component != nullptr) component->release();
    }
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // queryInterface on the component; the caller releases the result.
    template <typename Interface>
    Interface* query() {
        void* obj = nullptr;
        if (component->queryInterface(Interface::iid, &obj) != sb::kResultOk) return nullptr;
        return static_cast<Interface*>(obj);
    }

    // Same arrangement on input and output.
    sb::tresult arrange(sv::SpeakerArrangement arrangement) {
        sv::SpeakerArrangement in_arr = arrangement;
        sv::SpeakerArrangement out_arr = arrangement;
        const sb::tresult result = processor->setBusArrangements(&in_arr, 1, &out_arr, 1);
        if (result == sb::kResultTrue) channels = sv::SpeakerArr::getChannelCount(arrangement);
        return result;
    }

    // setupProcessing + setActive(true) + setProcessing(true).
    bool activate(double rate, sb::int32 max_frames, sb::int32 mode = sv::kRealtime) {
        sv::ProcessSetup setup{mode, sv::kSample32, max_frames, rate};
        if (processor->setupProcessing(setup) != sb::kResultOk) return false;
        if (component->setActive(true) != sb::kResultOk) return false;
        active_ = true;
        processor->setProcessing(true);
        const auto frames = static_cast<std::size_t>(std::max(max_frames, 1));
        for (auto& channel : in) channel.assign(frames, 0.0f);
        for (auto& channel : out) channel.assign(frames, 0.0f);
        return true;
    }
    void deactivate() {
        if (!active_) return;
        processor->setProcessing(false);
        component->setActive(false);
        active_ = false;
    }

    // One block from `in` into `out` (separate buffers) with the given changes.
    sb::tresult process(sb::int32 frames, sv::IParameterChanges* changes = nullptr) {
        for (sb::int32 c = 0; c < channels; ++c) {
            in_ptrs[static_cast<std::size_t>(c)] = in[static_cast<std::size_t>(c)].data();
            out_ptrs[static_cast<std::size_t>(c)] = out[static_cast<std::size_t>(c)].data();
        }
        return process_buffers(frames, in_ptrs.data(), out_ptrs.data(), changes);
    }
    // One block with caller-chosen channel pointers (null, in-place...).
    sb::tresult process_buffers(sb::int32 frames, float** inputs, float** outputs,
                                sv::IParameterChanges* changes = nullptr, sb::int32 in_channels = -1,
                                sb::int32 out_channels = -1) {
        in_bus.numChannels = in_channels < 0 ? channels : in_channels;
        in_bus.silenceFlags = 0;
        in_bus.channelBuffers32 = inputs;
        out_bus.numChannels = out_channels < 0 ? channels : out_channels;
        out_bus.silenceFlags = 0;
        out_bus.channelBuffers32 = outputs;
        sv::ProcessData data;
        data.processMode = sv::kRealtime;
        data.symbolicSampleSize = sv::kSample32;
        data.numSamples = frames;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &in_bus;
        data.outputs = &out_bus;
        data.inputParameterChanges = changes;
        data.outputParameterChanges = &output_changes;
        data.processContext = &context;
        return processor->process(data);
    }

    HostApplication host;
    sv::IComponent* component = nullptr;
    sv::IAudioProcessor* processor = nullptr;
    sv::IEditController* controller = nullptr;
    sb::int32 channels = 2;
    std::array<std::vector<float>, 2> in;
    std::array<std::vector<float>, 2> out;
    std::array<float*, 2> in_ptrs{};
    std::array<float*, 2> out_ptrs{};
    sv::AudioBusBuffers in_bus{};
    sv::AudioBusBuffers out_bus{};
    sv::ProcessContext context{};
    ParameterChanges output_changes;  // what the plug-in sends back (it sends nothing)

  private:
    bool initialized_ = false;
    bool active_ = false;
};

}  // namespace vst3host

#pragma GCC diagnostic pop
