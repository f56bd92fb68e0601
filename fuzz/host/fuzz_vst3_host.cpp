// A hostile but lawful VST3 host: the input is a sequence of host actions on two instances through
// their component, processor and controller (create and initialise, bus arrangements, bus
// activation, processing set-up at any rate, block size and sample size, activation, processing
// on and off, blocks of any length up to the maximum in 32 or 64 bits with any audio and any
// parameter changes, floods of thousands of points among them, state saves and loads through
// streams that read in full, in short counts, fail midway or never end, damaged state, the
// controller's own state, edits and texts, the editor view with the host's run loop, terminate),
// each taken only where the VST3 rules allow it; now and then a block breaks the rules (more
// samples than set up, none, null channels), which must be survived. After every step: outputs
// finite and bounded, silence whenever the engine cannot process, every parameter in range with
// a text and at the last point a block brought it, a saved state restoring every value, and no
// allocation in process.
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "counting_alloc.h"
#include "fuzz_input.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

// The harness's host objects (fixed-capacity parameter changes, a memory stream, the host
// context); its module loader is not used: the factory is linked in.
#define SKARNVEL_VST3_LIBRARY ""
#include "vst3_frame.h"
#include "vst3_host_harness.h"

extern "C" Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory();
extern "C" bool ModuleEntry(void*);
extern "C" bool ModuleExit();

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
    bool wide = false;  // set up for 64-bit samples
    sb::IPlugView* view = nullptr;
    bool attached = false;
    guitest::PlugFrame frame;

    ~Session() { destroy(); }
    void close_view() {
        if (view == nullptr) return;
        if (attached) view->removed();
        view->setFrame(nullptr);
        view->release();
        view = nullptr;
        attached = false;
        frame.handlers.clear();
        frame.timers.clear();
    }
    void destroy() {
        close_view();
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
        active = processing = set_up = wide = false;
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

// A host's stream that reads its own way: everything asked for, a byte at a time, short
// counts, a failure after some bytes, or no end at all (zeros after the bytes).
class HostileStream final : public MemoryStream {
  public:
    enum class Flow : std::uint8_t { Full, OneByte, Short, FailAt, Endless };
    HostileStream(std::vector<std::uint8_t> bytes, Flow f, std::size_t at)
        : MemoryStream(std::move(bytes)), flow(f), fail_at(at) {}

    sb::tresult PLUGIN_API read(void* buffer, sb::int32 bytes, sb::int32* done) override {
        if (buffer == nullptr || bytes < 0) return sb::kInvalidArgument;
        if (done != nullptr) *done = 0;
        auto n = static_cast<std::size_t>(bytes);
        switch (flow) {
            case Flow::OneByte:
                n = std::min<std::size_t>(n, 1);
                break;
            case Flow::Short:
                seed = seed * 1103515245u + 12345u;
                n = std::min<std::size_t>(n, 1 + (seed >> 8) % 512);
                break;
            case Flow::FailAt:
                if (position >= fail_at) return sb::kResultFalse;
                n = std::min(n, fail_at - position);
                break;
            case Flow::Endless: {
                auto* out = static_cast<std::uint8_t*>(buffer);
                const std::size_t have = position < data.size() ? data.size() - position : 0;
                const std::size_t copied = std::min(have, n);
                if (copied > 0) std::memcpy(out, data.data() + position, copied);
                std::memset(out + copied, 0, n - copied);
                position += n;
                if (done != nullptr) *done = static_cast<sb::int32>(n);
                return sb::kResultOk;
            }
            case Flow::Full:
                break;
        }
        return MemoryStream::read(buffer, static_cast<sb::int32>(n), done);
    }

    Flow flow;
    std::size_t fail_at;
    std::uint32_t seed = 7;
};

bool load(const Session& s, std::vector<std::uint8_t> blob, bool into_controller = false) {
    MemoryStream stream(std::move(blob));
    return (into_controller ? s.controller->setComponentState(&stream) : s.component->setState(&stream)) ==
           sb::kResultOk;
}

// The state through a stream that reads its own way: one read in pieces gives what a whole one
// gives, one cut short by a failure is refused without a change, an endless one ends.
void streams(FuzzInput& in, const Session& s) {
    const auto before = values(s);
    const auto good = save(s);
    using Flow = HostileStream::Flow;
    static constexpr Flow flows[] = {Flow::OneByte, Flow::Short, Flow::Short, Flow::FailAt, Flow::FailAt, Flow::Full};
    const Flow flow = in.pick(32) == 0 ? Flow::Endless : flows[in.pick(6)];
    HostileStream stream(good, flow, in.u16() % 600u);
    stream.seed = 1 + in.u16();
    const bool ok =
        (in.pick(2) == 0 ? s.controller->setComponentState(&stream) : s.component->setState(&stream)) == sb::kResultOk;
    const bool whole = flow != Flow::Endless && (flow != Flow::FailAt || stream.fail_at >= good.size());
    if (whole && !ok) fail("a state read in pieces was refused");
    if (values(s) != before)
        fail(ok ? "a saved state read in pieces changed a value" : "a refused state changed a value");
}

// What a block's queues leave behind, and the check of it: each parameter whose queue was
// lawful (a known, continuous parameter; points in order, inside the block and in range) stands
// at its last point. The processor's values are read as a host reads them: its state, handed
// to the controller.
using Newest = std::map<sv::ParamID, double>;

void check_newest(const Session& s, const Newest& newest) {
    if (newest.empty()) return;
    if (!load(s, save(s), true)) fail("the processor's state did not load into the controller");
    for (const auto& [id, v] : newest)
        if (std::fabs(s.controller->getParamNormalized(id) - v) > 1e-6) fail("a parameter is not at its newest point");
}

bool continuous(const Session& s, sv::ParamID id) {
    const sb::int32 count = s.controller->getParameterCount();
    for (sb::int32 i = 0; i < count; ++i) {
        sv::ParameterInfo info{};
        if (s.controller->getParameterInfo(i, info) == sb::kResultOk && info.id == id) return info.stepCount == 0;
    }
    return false;
}

// 4 MiB, made once: the fuzzer keeps it for its whole run.
LargeParameterChanges& flood_changes() {
    static auto* const changes = new LargeParameterChanges();
    return *changes;
}

void process(FuzzInput& in, Session& s, bool odd_block) {
    auto frames = static_cast<sb::int32>(in.u16() % (static_cast<std::uint32_t>(s.max_block) + 1));
    // A host breaking the rules: more samples than it set up, or null channels.
    const std::uint32_t odd = odd_block ? 1 + in.pick(3) : 0;
    if (odd == 1) frames = s.max_block + 1 + static_cast<sb::int32>(in.u16() % 512u);
    const auto n = static_cast<std::size_t>(std::max(frames, 1));
    std::vector<std::vector<float>> ins(static_cast<std::size_t>(s.channels), std::vector<float>(n));
    std::vector<std::vector<float>> outs(static_cast<std::size_t>(s.channels), std::vector<float>(n, 0.5f));
    std::vector<std::vector<double>> wide_ins, wide_outs;
    std::vector<float*> in_ptrs, out_ptrs;
    std::vector<double*> wide_in_ptrs, wide_out_ptrs;
    const bool in_place = in.pick(4) == 0;
    for (std::size_t c = 0; c < ins.size(); ++c) {
        in.audio(ins[c].data(), static_cast<std::uint32_t>(frames));
        in_ptrs.push_back(ins[c].data());
        out_ptrs.push_back(in_place ? ins[c].data() : outs[c].data());
        if (s.wide) {
            wide_ins.emplace_back(ins[c].begin(), ins[c].end());
            wide_outs.emplace_back(n, 0.5);
        }
    }
    for (std::size_t c = 0; c < wide_ins.size(); ++c) {
        wide_in_ptrs.push_back(wide_ins[c].data());
        wide_out_ptrs.push_back(in_place ? wide_ins[c].data() : wide_outs[c].data());
    }
    static constexpr sv::ParamID ids[] = {66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 0, 9999};
    Newest newest;
    std::map<sv::ParamID, bool> lawful;
    const bool flood = in.pick(8) == 0;
    ParameterChanges small;
    sv::IParameterChanges* changes = nullptr;
    if (flood) {
        // Seventeen queues of a few hundred points each: more than the change list holds.
        LargeParameterChanges& big = flood_changes();
        big.clear();
        const std::uint32_t points = 200 + in.u16() % 100u;
        for (sv::ParamID id = 66; id <= 82; ++id)
            for (std::uint32_t p = 0; p < points; ++p) {
                const double v = static_cast<double>((p * 37 + id) % 1000) / 999.0;
                big.add(id, frames == 0 ? 0 : static_cast<sb::int32>(std::uint64_t{p} * frames / points), v);
                newest[id] = v;
                lawful.emplace(id, continuous(s, id));
            }
        changes = &big;
    } else {
        const std::uint32_t queues = in.pick(10);
        for (std::uint32_t q = 0; q < queues; ++q) {
            const sv::ParamID id = ids[in.pick(sizeof ids / sizeof ids[0])];
            const std::uint32_t points = 1 + in.pick(6);
            sb::int32 last = -1;
            bool ok = continuous(s, id) && lawful.count(id) == 0;  // one queue per parameter
            for (std::uint32_t p = 0; p < points; ++p) {
                const sb::int32 offset =
                    frames == 0 ? 0 : static_cast<sb::int32>(in.u16() % static_cast<std::uint32_t>(frames));
                const double v = in.value();
                small.add(id, offset, v);
                ok = ok && offset >= last && std::isfinite(v) && v >= 0.0 && v <= 1.0;
                last = offset;
                newest[id] = v;
            }
            lawful[id] = lawful.count(id) == 0 ? ok : false;
        }
        changes = &small;
    }
    for (const auto& [id, ok] : lawful)
        if (!ok) newest.erase(id);
    sv::AudioBusBuffers in_bus{};
    in_bus.numChannels = s.channels;
    sv::AudioBusBuffers out_bus{};
    out_bus.numChannels = s.channels;
    if (s.wide) {
        in_bus.channelBuffers64 = wide_in_ptrs.data();
        out_bus.channelBuffers64 = wide_out_ptrs.data();
    } else {
        in_bus.channelBuffers32 = in_ptrs.data();
        out_bus.channelBuffers32 = out_ptrs.data();
    }
    if (odd == 2) out_bus.channelBuffers32 = nullptr;  // the union's 64-bit pointer with it
    if (odd == 3) in_bus.channelBuffers32 = nullptr;
    ParameterChanges output_changes;
    sv::ProcessContext context{};
    sv::ProcessData data;
    data.processMode = sv::kRealtime;
    data.symbolicSampleSize = s.wide ? sv::kSample64 : sv::kSample32;
    data.numSamples = frames;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &in_bus;
    data.outputs = &out_bus;
    const bool no_changes = !flood && in.pick(5) == 0;
    data.inputParameterChanges = no_changes ? nullptr : changes;
    data.outputParameterChanges = &output_changes;
    data.processContext = in.pick(3) == 0 ? nullptr : &context;
    sb::tresult result = sb::kResultFalse;
    {
        CountingWindow window;
        result = s.processor->process(data);
        if (window.close().allocations != 0) fail("process allocated");
    }
    if (odd != 0) return;  // survived: that is all a host breaking the rules is owed
    if (result != sb::kResultOk) fail("process refused a lawful block");
    for (std::size_t c = 0; c < out_ptrs.size(); ++c) {
        for (sb::int32 i = 0; i < frames; ++i) {
            const double v = s.wide ? wide_out_ptrs[c][i] : static_cast<double>(out_ptrs[c][i]);
            if (!std::isfinite(v)) fail("a non-finite output sample");
            if (std::fabs(v) > static_cast<double>(output_bound)) fail("an output sample beyond the engine's limits");
            if (!s.engine_runs() && v != 0.0) fail("sound where the engine cannot process");
        }
    }
    if (!no_changes) check_newest(s, newest);
}

// A window of the fuzzer's own for the view to be attached to, when a display is at hand. The
// OpenGL driver is pinned in memory, as in the CLAP fuzzer: what it keeps must be reported
// from a module that is still loaded, so that it can be told apart from the plug-in's.
Window parent_window() {
    static const Window parent = [] {
        if (std::getenv("DISPLAY") == nullptr) return Window{0};
        // Mesa's software rasterizer draws on the calling thread: its worker threads, started
        // and stopped with every editor, once crashed LeakSanitizer's stop-the-world tracer.
        setenv("LP_NUM_THREADS", "0", 0);
        for (const char* lib : {"libGLX_mesa.so.0", "libglapi.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
            (void)dlopen(lib, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
        Display* dpy = XOpenDisplay(nullptr);
        if (dpy == nullptr) return Window{0};
        const Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1200, 800, 0, 0, 0);
        XMapWindow(dpy, w);
        XSync(dpy, False);
        return w;
    }();
    return parent;
}

// The editor view: created, attached to a window (ours, or one that is not there), sized,
// focused, its run loop's timers and sockets run, removed and released in any lawful order.
void view(FuzzInput& in, Session& s) {
    if (s.view == nullptr) {
        if (in.pick(2) != 0) return;  // a window costs the fuzzer more than any other call
        static const char* names[] = {sv::ViewType::kEditor, "nothing", ""};
        s.view = s.controller->createView(names[in.pick(6) == 0 ? 1 + in.pick(2) : 0]);
        if (s.view != nullptr) {
            s.frame.offer_run_loop = in.pick(6) != 0;
            (void)s.view->setFrame(&s.frame);
        }
        return;
    }
    sb::IPlugView& v = *s.view;
    switch (in.pick(8)) {
        case 0:
            if (!s.attached) {
                (void)v.isPlatformTypeSupported(in.pick(4) == 0 ? "HWND" : sb::kPlatformTypeX11EmbedWindowID);
                const Window w = parent_window() != 0 && in.pick(4) != 0 ? parent_window() : in.u32() % 4096u;
                s.attached = v.attached(reinterpret_cast<void*>(w), sb::kPlatformTypeX11EmbedWindowID) == sb::kResultOk;
            } else {
                v.removed();
                s.attached = false;
            }
            return;
        case 1: {
            sb::ViewRect r{0, 0, in.u16() % 5000, in.u16() % 4000};
            if (in.pick(2) == 0) (void)v.checkSizeConstraint(&r);
            (void)v.onSize(&r);
            return;
        }
        case 2: {
            sb::ViewRect r{};
            (void)v.getSize(&r);
            (void)v.canResize();
            (void)v.onFocus(in.pick(2) == 0);
            return;
        }
        case 3:
            s.close_view();
            return;
        default:
            s.frame.run(1 + static_cast<int>(in.pick(3)));
            return;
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
    switch (in.pick(17)) {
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
                // 64-bit samples only where the processor says it can take them.
                const bool wide =
                    in.pick(4) == 0 && s.processor->canProcessSampleSize(sv::kSample64) == sb::kResultTrue;
                sv::ProcessSetup setup{in.pick(3) == 0 ? sv::kOffline : sv::kRealtime,
                                       wide ? sv::kSample64 : sv::kSample32, max, rate};
                if (s.processor->setupProcessing(setup) == sb::kResultOk) {
                    s.set_up = true;
                    s.rate = rate;
                    s.max_block = max;
                    s.wide = wide;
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
            if (s.active && s.processing) process(in, s, false);
            return;
        case 11:
            if (s.active && s.processing) process(in, s, true);
            return;
        case 12:  // bus activation, while inactive: any bus, the plug-in refuses what it lacks
            if (!s.active) {
                static constexpr sv::MediaType media[] = {sv::kAudio, sv::kEvent, 7};
                (void)s.component->activateBus(media[in.pick(3)], in.pick(2) == 0 ? sv::kInput : sv::kOutput,
                                               in.pick(4) == 0 ? static_cast<sb::int32>(in.u8()) - 2 : 0,
                                               in.pick(2) == 0);
                (void)s.component->getBusCount(media[in.pick(3)], sv::kInput);
            }
            return;
        case 13:
            streams(in, s);
            return;
        case 14: {  // the controller's own state: its save loads back; junk changes nothing it shows
            MemoryStream saved_state;
            const auto before = values(s);
            if (s.controller->getState(&saved_state) != sb::kResultOk) fail("the controller's getState failed");
            std::vector<std::uint8_t> blob = saved_state.data;
            if (in.pick(2) == 0 && !blob.empty()) blob[in.u16() % blob.size()] = in.u8();
            if (in.pick(3) == 0) blob.resize(in.u16() % 64u);
            MemoryStream back(std::move(blob));
            (void)s.controller->setState(&back);
            if (values(s) != before) fail("the controller's own state changed a parameter");
            return;
        }
        case 15:
            view(in, s);
            return;
        case 16:  // a host's idle tick: the view's run loop, when there is one
            s.frame.run(1);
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

// What the system's OpenGL and X libraries keep for the life of the process is theirs, not a
// leak of the plug-in's: the editor's own allocations are still checked.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libGLX_mesa.so\nleak:swrast_dri.so\nleak:libglapi.so\nleak:libLLVM\nleak:libX11.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!skarnvel::test::counting_allocator_ready()) fail("the allocation counter is not in place");
    FuzzInput in(data, size);
    // Now and then the host unloads the module between sessions and loads it again.
    if (in.pick(16) == 0) {
        if (!ModuleExit() || !ModuleEntry(nullptr)) fail("the module did not load again");
    }
    (void)parent_window();
    std::array<Session, 2> sessions;
    for (int step = 0; step < 256 && !in.empty(); ++step) {
        Session& s = sessions[in.pick(8) == 0 ? 1 : 0];
        act(in, s);
        if (s.component != nullptr) (void)values(s);
    }
    return 0;
}
