// A hostile but lawful VST3 host: the input is a sequence of host actions on one instance through
// its component, processor and controller (create and initialise, bus arrangements, processing
// set-up at any rate and block size, activation, processing on and off, blocks of any length up
// to the maximum with any audio and any parameter changes, state saves and loads including
// damaged ones, the controller's edits and texts, terminate), each taken only where the VST3
// rules allow it. After every step: outputs finite and bounded, silence whenever the engine
// cannot process, every parameter in range with a text, a saved state restoring every value, and
// no allocation in process.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "counting_alloc.h"
#include "fuzz_input.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

// The harness's host objects (fixed-capacity parameter changes, a memory stream, the host
// context); its module loader is not used: the factory is linked in.
#define SKARNVEL_VST3_LIBRARY ""
#include "vst3_host_harness.h"

extern "C" Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory();

namespace {

using namespace vst3host;
using skarnvel::fuzz::fail;
using skarnvel::fuzz::FuzzInput;
using skarnvel::test::CountingWindow;

constexpr float output_bound = 32.0f;
constexpr sb::int32 engine_max_block = 16384;

bool supported(double rate) { return rate == 44100.0 || rate == 48000.0 || rate == 88200.0 || rate == 96000.0; }

struct Session {
    HostApplication host;
    sv::IComponent* component = nullptr;
    sv::IAudioProcessor* processor = nullptr;
    sv::IEditController* controller = nullptr;
    bool active = false;
    bool processing = false;
    bool set_up = false;
    double rate = 0.0;
    sb::int32 max_block = 0;
    sb::int32 channels = 2;

    ~Session() { destroy(); }
    void destroy() {
        if (component == nullptr) return;
        if (processing) processor->setProcessing(false);
        if (active) component->setActive(false);
        component->terminate();
        controller->release();
        processor->release();
        component->release();
        component = nullptr;
        processor = nullptr;
        controller = nullptr;
        active = processing = set_up = false;
    }
    void create() {
        destroy();
        sb::IPluginFactory* factory = GetPluginFactory();
        sb::PClassInfo info;
        if (factory == nullptr || factory->getClassInfo(0, &info) != sb::kResultOk) fail("no class");
        void* obj = nullptr;
        if (factory->createInstance(info.cid, sv::IComponent::iid, &obj) != sb::kResultOk || obj == nullptr)
            fail("createInstance failed");
        factory->release();
        component = static_cast<sv::IComponent*>(obj);
        if (component->queryInterface(sv::IAudioProcessor::iid, &obj) != sb::kResultOk) fail("no processor");
        processor = static_cast<sv::IAudioProcessor*>(obj);
        if (component->queryInterface(sv::IEditController::iid, &obj) != sb::kResultOk) fail("no controller");
        controller = static_cast<sv::IEditController*>(obj);
        if (component->initialize(&host) != sb::kResultOk) fail("initialize failed");
        channels = 2;
    }
    [[nodiscard]] bool engine_runs() const { return supported(rate) && max_block <= engine_max_block; }
};

std::vector<double> values(const Session& s) {
    std::vector<double> out;
    const sb::int32 count = s.controller->getParameterCount();
    for (sb::int32 i = 0; i < count; ++i) {
        sv::ParameterInfo info{};
        if (s.controller->getParameterInfo(i, info) != sb::kResultOk) fail("getParameterInfo failed for an index");
        const double v = s.controller->getParamNormalized(info.id);
        if (!(v >= 0.0 && v <= 1.0)) fail("a parameter left its range");
        sv::String128 text{};
        if (s.controller->getParamStringByValue(info.id, v, text) != sb::kResultOk || text[0] == 0)
            fail("a parameter value has no text");
        out.push_back(v);
    }
    return out;
}

std::vector<std::uint8_t> save(const Session& s) {
    MemoryStream stream;
    if (s.component->getState(&stream) != sb::kResultOk) fail("getState failed");
    return stream.data;
}

bool load(const Session& s, std::vector<std::uint8_t> blob, bool into_controller = false) {
    MemoryStream stream(std::move(blob));
    return (into_controller ? s.controller->setComponentState(&stream) : s.component->setState(&stream)) ==
           sb::kResultOk;
}

void process(FuzzInput& in, Session& s) {
    const auto frames = static_cast<sb::int32>(in.u16() % (static_cast<std::uint32_t>(s.max_block) + 1));
    const auto n = static_cast<std::size_t>(std::max(frames, 1));
    std::vector<std::vector<float>> ins(static_cast<std::size_t>(s.channels), std::vector<float>(n));
    std::vector<std::vector<float>> outs(static_cast<std::size_t>(s.channels), std::vector<float>(n, 0.5f));
    std::vector<float*> in_ptrs, out_ptrs;
    const bool in_place = in.pick(4) == 0;
    for (std::size_t c = 0; c < ins.size(); ++c) {
        in.audio(ins[c].data(), static_cast<std::uint32_t>(frames));
        in_ptrs.push_back(ins[c].data());
        out_ptrs.push_back(in_place ? ins[c].data() : outs[c].data());
    }
    ParameterChanges changes;
    static constexpr sv::ParamID ids[] = {66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 0, 9999};
    const std::uint32_t queues = in.pick(10);
    for (std::uint32_t q = 0; q < queues; ++q) {
        const sv::ParamID id = ids[in.pick(sizeof ids / sizeof ids[0])];
        const std::uint32_t points = 1 + in.pick(6);
        for (std::uint32_t p = 0; p < points; ++p)
            changes.add(id, frames == 0 ? 0 : static_cast<sb::int32>(in.u16() % static_cast<std::uint32_t>(frames)),
                        in.value());
    }
    sv::AudioBusBuffers in_bus{};
    in_bus.numChannels = s.channels;
    in_bus.channelBuffers32 = in_ptrs.data();
    sv::AudioBusBuffers out_bus{};
    out_bus.numChannels = s.channels;
    out_bus.channelBuffers32 = out_ptrs.data();
    ParameterChanges output_changes;
    sv::ProcessContext context{};
    sv::ProcessData data;
    data.processMode = sv::kRealtime;
    data.symbolicSampleSize = sv::kSample32;
    data.numSamples = frames;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &in_bus;
    data.outputs = &out_bus;
    data.inputParameterChanges = in.pick(5) == 0 ? nullptr : &changes;
    data.outputParameterChanges = &output_changes;
    data.processContext = in.pick(3) == 0 ? nullptr : &context;
    sb::tresult result = sb::kResultFalse;
    {
        CountingWindow window;
        result = s.processor->process(data);
        if (window.close().allocations != 0) fail("process allocated");
    }
    if (result != sb::kResultOk) fail("process refused a lawful block");
    for (const float* channel : out_ptrs) {
        for (sb::int32 i = 0; i < frames; ++i) {
            const float v = channel[i];
            if (!std::isfinite(v)) fail("a non-finite output sample");
            if (std::fabs(v) > output_bound) fail("an output sample beyond the engine's limits");
            if (!s.engine_runs() && v != 0.0f) fail("sound where the engine cannot process");
        }
    }
}

void act(FuzzInput& in, Session& s) {
    switch (in.pick(12)) {
        case 0:
            s.create();
            return;
        case 1:
            s.destroy();
            return;
        default:
            break;
    }
    if (s.component == nullptr) return;
    switch (in.pick(11)) {
        case 0:  // bus arrangements, while inactive; the plug-in may refuse any of them
            if (!s.active) {
                static constexpr sv::SpeakerArrangement choices[] = {sv::SpeakerArr::kStereo, sv::SpeakerArr::kMono,
                                                                     sv::SpeakerArr::k51, sv::SpeakerArr::kEmpty};
                sv::SpeakerArrangement a = choices[in.pick(4)];
                sv::SpeakerArrangement b = in.pick(4) == 0 ? choices[in.pick(4)] : a;
                (void)s.processor->setBusArrangements(&a, 1, &b, 1);
                sv::SpeakerArrangement now_in = 0, now_out = 0;
                if (s.processor->getBusArrangement(sv::kInput, 0, now_in) != sb::kResultOk ||
                    s.processor->getBusArrangement(sv::kOutput, 0, now_out) != sb::kResultOk)
                    fail("no main bus arrangement");
                if (now_in != now_out) fail("input and output widths differ");
                s.channels = sv::SpeakerArr::getChannelCount(now_in);
                if (s.channels != 1 && s.channels != 2) fail("a bus of neither width");
            }
            return;
        case 1:  // processing set-up, while inactive
            if (!s.active) {
                static constexpr double rates[] = {44100.0, 48000.0, 88200.0, 96000.0, 22050.0, 192000.0, 44100.5};
                const double rate = rates[in.pick(7)];
                const auto max = static_cast<sb::int32>(1 + (in.pick(8) == 0 ? in.u16() % 20000u : in.u16() % 4096u));
                sv::ProcessSetup setup{in.pick(3) == 0 ? sv::kOffline : sv::kRealtime, sv::kSample32, max, rate};
                if (s.processor->setupProcessing(setup) == sb::kResultOk) {
                    s.set_up = true;
                    s.rate = rate;
                    s.max_block = max;
                }
            }
            return;
        case 2:
            if (!s.active && s.set_up) {
                s.active = s.component->setActive(true) == sb::kResultOk;
            } else if (s.active && !s.processing) {
                s.component->setActive(false);
                s.active = false;
            }
            return;
        case 3:
            if (s.active) {
                const bool on = in.pick(2) == 0;
                (void)s.processor->setProcessing(on);
                s.processing = on;
            }
            return;
        case 4:
        case 5:
        case 6:
            if (s.active && s.processing) process(in, s);
            return;
        case 7: {  // save, then load: every value comes back
            const auto before = values(s);
            if (!load(s, save(s))) fail("a saved state did not load");
            if (values(s) != before) fail("save then load changed a value");
            return;
        }
        case 8: {  // damaged state into the component or the controller
            auto blob = save(s);
            const auto before = values(s);
            const std::uint32_t edits = 1 + in.pick(8);
            for (std::uint32_t e = 0; e < edits && !blob.empty(); ++e) {
                if (in.pick(2) == 0) {
                    blob[in.u16() % blob.size()] = in.u8();
                } else {
                    blob.resize(in.u16() % (blob.size() + 1));
                }
            }
            if (!load(s, blob, in.pick(2) == 0) && values(s) != before) fail("a refused state changed a value");
            return;
        }
        default: {  // the controller's edits (as the editor makes them) and conversions
            static constexpr sv::ParamID ids[] = {66, 67, 74, 75, 76, 82, 9999};
            const sv::ParamID id = ids[in.pick(7)];
            const double v = in.value();
            (void)s.controller->setParamNormalized(id, v);
            const double plain = s.controller->normalizedParamToPlain(id, v);
            (void)s.controller->plainParamToNormalized(id, plain);
            sv::String128 text{};
            (void)s.controller->getParamStringByValue(id, v, text);
            return;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!skarnvel::test::counting_allocator_ready()) fail("the allocation counter is not in place");
    FuzzInput in(data, size);
    Session s;
    for (int step = 0; step < 256 && !in.empty(); ++step) {
        act(in, s);
        if (s.component != nullptr) (void)values(s);
    }
    return 0;
}
