// The editor read and worked through UI Automation's own client, as Windows screen readers do,
// as far as this Wine implements it (each step it lacks is named in the log and skipped): the
// editors of the CLAP and VST3 hosts, and fifty open/close cycles with the client's references
// held across each close.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "uia_fixture.h"

namespace {

using namespace editor_test;

// ---- through Wine's UI Automation client ----

// The client side's interfaces, as far as these tests call them; the other slots keep each
// interface's vtable order (UIAutomationClient.idl).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
struct IUIAutomationElement;
// No members are declared because these tests only receive a condition from CreateTrueCondition
// and hand it back to FindAll. IUnknown's slots are enough to hold and release it.
struct IUIAutomationCondition : IUnknown {};
struct IUIAutomationElementArray : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Length(int* out) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetElement(int index, IUIAutomationElement** out) = 0;
};
// Calls go by slot position, counted after IUnknown's three: GetCurrentPropertyValue is slot 10
// and GetCurrentPattern slot 16. Removing or moving a line above either would send the call to
// another method with the wrong arguments. Slots after the last one needed can be left out, since
// the object comes from the client library and is not implemented here.
struct IUIAutomationElement : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetFocus() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** out) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindFirst(int scope, IUIAutomationCondition* c, IUIAutomationElement** out) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindAll(int scope, IUIAutomationCondition* c,
                                              IUIAutomationElementArray** out) = 0;
    // The slots written without parameters are placeholders. Give one its real parameters before
    // calling it, or the arguments will not match what the implementation reads.
    virtual HRESULT STDMETHODCALLTYPE FindFirstBuildCache() = 0;
    virtual HRESULT STDMETHODCALLTYPE FindAllBuildCache() = 0;
    virtual HRESULT STDMETHODCALLTYPE BuildUpdatedCache() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValue(PROPERTYID id, VARIANT* out) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValueEx() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCachedPropertyValue() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCachedPropertyValueEx() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPatternAs() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCachedPatternAs() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPattern(PATTERNID id, IUnknown** out) = 0;
};
// The long run of placeholders is what puts CreateTrueCondition at slot 21, where the client
// library has it. ElementFromHandle is at slot 6.
struct IUIAutomation : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CompareElements() = 0;
    virtual HRESULT STDMETHODCALLTYPE CompareRuntimeIds() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRootElement() = 0;
    virtual HRESULT STDMETHODCALLTYPE ElementFromHandle(HWND hwnd, IUIAutomationElement** out) = 0;
    virtual HRESULT STDMETHODCALLTYPE ElementFromPoint() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFocusedElement() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRootElementBuildCache() = 0;
    virtual HRESULT STDMETHODCALLTYPE ElementFromHandleBuildCache() = 0;
    virtual HRESULT STDMETHODCALLTYPE ElementFromPointBuildCache() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFocusedElementBuildCache() = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateTreeWalker() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ControlViewWalker() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ContentViewWalker() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RawViewWalker() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RawViewCondition() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ControlViewCondition() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ContentViewCondition() = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateCacheRequest() = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateTrueCondition(IUIAutomationCondition** out) = 0;
};
struct IUIAutomationRangeValuePattern : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetValue(double v) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentValue(double* out) = 0;
};
struct IUIAutomationInvokePattern : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke() = 0;
};
#pragma GCC diagnostic pop

// The interfaces above carry no uuid, so their IDs are passed by hand. An ID must belong to the
// struct the result is cast to: the reinterpret_cast in create_automation would hide a mismatch.
constexpr GUID clsid_automation{0xff48dba4, 0x60ef, 0x4201, {0xaa, 0x87, 0x54, 0x10, 0x3e, 0xef, 0x59, 0x4e}};
constexpr GUID iid_automation{0x30cbe57d, 0xd9d0, 0x452a, {0xab, 0x13, 0x7a, 0xc5, 0xac, 0x48, 0x25, 0xee}};
constexpr GUID iid_range_pattern{0x59213f4f, 0x7346, 0x49e5, {0xb1, 0x20, 0x80, 0x55, 0x59, 0x87, 0xa1, 0x48}};
constexpr GUID iid_invoke_pattern{0xfb377fbe, 0x8ea6, 0x46d5, {0x9c, 0x73, 0x64, 0x99, 0x64, 0x2d, 0x30, 0x59}};

// The steps a client takes, each reported: done, or not implemented by this Wine (then only
// that step and the ones that need it are skipped, and the log says which). Any other failure
// fails the test.
class ClientSteps {
  public:
    // `got` tells whether the call also delivered its object. S_OK with `got` false is neither
    // done nor lacking: it falls through to ADD_FAILURE and is reported with "(no result)". That
    // failure is not fatal, so the caller must act on the false return and leave out whatever
    // depends on the step.
    bool step(const std::string& what, HRESULT hr, bool got = true) {
        if (SUCCEEDED(hr) && got) {
            std::printf("[ UIA client ] %s: done\n", what.c_str());
            done.push_back(what);
            return true;
        }
        // These four codes count as a gap in Wine, whatever `got` says. E_NOINTERFACE is among
        // them so that a pattern object without the wanted interface is skipped as well; callers
        // also pass it in themselves when a query gives nothing.
        if (hr == E_NOTIMPL || hr == REGDB_E_CLASSNOTREG || hr == CLASS_E_CLASSNOTAVAILABLE || hr == E_NOINTERFACE) {
            std::printf("[ UIA client ] %s: not implemented by this Wine (hr 0x%08lx), step skipped\n", what.c_str(),
                        static_cast<unsigned long>(hr));
            lacking.push_back(what);
            return false;
        }
        ADD_FAILURE() << what << " failed: hr 0x" << std::hex << static_cast<unsigned long>(hr)
                      << (got ? "" : " (no result)");
        return false;
    }
    // read_with_node_api also adds to `lacking` directly, for a case that step() would report as a
    // failure.
    std::vector<std::string> done, lacking;
};

// UI Automation's client object (Wine 8.0 neither registers its class nor implements
// uiautomationcore.dll's DllGetClassObject: the step is reported and skipped there).
bool create_automation(Ref<IUIAutomation>& automation, ClientSteps* steps) {
    const HRESULT hr = CoCreateInstance(clsid_automation, nullptr, CLSCTX_INPROC_SERVER, iid_automation,
                                        reinterpret_cast<void**>(automation.out()));
    // With no `steps`, a missing class is neither logged nor recorded. The fifty-cycle test relies
    // on this to try the client in every round without repeating the same message.
    if (steps != nullptr) return steps->step("CoCreateInstance(CUIAutomation)", hr, automation.p != nullptr);
    return SUCCEEDED(hr) && automation;
}

// UI Automation's older flat client functions, which Wine 8 implements in part: the window's
// node and its properties, served by the editor's providers.
void read_with_node_api(HWND editor_window, ClientSteps& steps) {
    HMODULE core = LoadLibraryW(L"uiautomationcore.dll");
    using FromHandle = HRESULT(WINAPI*)(HWND, void**);
    using GetProperty = HRESULT(WINAPI*)(void*, PROPERTYID, VARIANT*);
    using Release = BOOL(WINAPI*)(void*);
    // The cast goes through void* because GCC warns about a direct cast between unlike function
    // pointer types.
    auto from_handle = reinterpret_cast<FromHandle>(reinterpret_cast<void*>(GetProcAddress(core, "UiaNodeFromHandle")));
    auto get_property =
        reinterpret_cast<GetProperty>(reinterpret_cast<void*>(GetProcAddress(core, "UiaGetPropertyValue")));
    auto release = reinterpret_cast<Release>(reinterpret_cast<void*>(GetProcAddress(core, "UiaNodeRelease")));
    // A missing export is turned into E_NOTIMPL so that it counts as a skipped step and not as a
    // failure. The three are required together: a node is of no use without the property call, and
    // must not be taken without the means to release it.
    if (!steps.step("UiaNodeFromHandle, UiaGetPropertyValue, UiaNodeRelease exported",
                    from_handle != nullptr && get_property != nullptr && release != nullptr ? S_OK : E_NOTIMPL))
        return;
    using Listening = BOOL(WINAPI*)();
    // This export is optional and its answer is only logged; nothing below depends on it.
    if (auto listening =
            reinterpret_cast<Listening>(reinterpret_cast<void*>(GetProcAddress(core, "UiaClientsAreListening"))))
        std::printf("[ UIA client ] UiaClientsAreListening() answers %d\n", listening());
    void* node = nullptr;
    const HRESULT hr = from_handle(editor_window, &node);
    // This must come before the step() call below, which would treat S_OK with a null node as a
    // test failure. Here it is recorded as lacking, and the function returns with nothing to
    // release.
    if (SUCCEEDED(hr) && node == nullptr) {
        std::printf(
            "[ UIA client ] UiaNodeFromHandle(editor window): this Wine answers S_OK without a node, "
            "step skipped with the node's properties\n");
        steps.lacking.push_back("UiaNodeFromHandle gives no node");
        return;
    }
    if (!steps.step("UiaNodeFromHandle(editor window)", hr, node != nullptr)) return;
    // One VARIANT serves the three reads. It is cleared after each, whether or not the step
    // succeeded, because the next read would overwrite a BSTR still held in it and leak the
    // string.
    VARIANT v;
    VariantInit(&v);
    if (steps.step("UiaGetPropertyValue(Name)", get_property(node, UIA_NamePropertyId, &v))) {
        // The type tag is checked before the union is read. A value of another type becomes an
        // empty string, so the comparison below fails with a readable message and no stray pointer
        // is followed.
        const std::string name = v.vt == VT_BSTR ? narrow(v.bstrVal) : "";
        std::printf("[ UIA client ] the window's name through the node: \"%s\"\n", name.c_str());
        EXPECT_EQ(name, "Skarnvel") << "the name comes from the editor's fragment root";
    }
    VariantClear(&v);
    if (steps.step("UiaGetPropertyValue(ControlType)", get_property(node, UIA_ControlTypePropertyId, &v))) {
        std::printf("[ UIA client ] the window's control type through the node: %ld\n",
                    v.vt == VT_I4 ? static_cast<long>(v.lVal) : -1L);
        // An answer that is not VT_I4 is compared as 0, which is not a UI Automation control type,
        // so it fails the check.
        EXPECT_EQ(v.vt == VT_I4 ? v.lVal : 0, uia::control::pane);
    }
    VariantClear(&v);
    if (steps.step("UiaGetPropertyValue(ProviderDescription)",
                   get_property(node, UIA_ProviderDescriptionPropertyId, &v)))
        std::printf("[ UIA client ] providers behind the node: \"%s\"\n",
                    v.vt == VT_BSTR ? narrow(v.bstrVal).c_str() : "");
    VariantClear(&v);
    // Past the two early returns above, the node is known to exist, and each later path leads
    // here. A new return in between would have to release it too.
    release(node);
}

// Runs `work` on a thread of its own, as a screen reader's calls arrive, while this thread
// keeps the host's message loop going (`tick` about every 33 ms).
template <class Work, class Tick>
void as_client(Work&& work, Tick&& tick) {
    // Set by the client thread and polled by this one, hence atomic. The function returns void
    // because ASSERT_TRUE below needs that; results come back through what `work` captures.
    std::atomic<bool> finished{false};
    std::thread client([&] {
        // COM is set up per thread, so the client needs its own initialisation before
        // CoCreateInstance. read_and_work_with_client keeps its interface references local to
        // `work`, so they go out of scope before CoUninitialize.
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        work();
        CoUninitialize();
        // Set last, after COM has been shut down on this thread, so that the join below has almost
        // nothing left to wait for.
        finished = true;
    });
    // UI Automation asks a window for its provider with a message, which the window's own thread
    // must handle. Blocking in join() straight away would leave the client waiting for this thread
    // and this thread waiting for the client. The deadline is tested between pumps, so the wait
    // can run over by about one slice.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!finished && std::chrono::steady_clock::now() < deadline) pump(30, tick);
    ASSERT_TRUE(finished) << "the client's calls did not come back within 60 s";
    // After the join, the caller can read what `work` wrote, such as the action flags or the node,
    // without further locking.
    client.join();
}

// Reads the editor window through UI Automation's client: the element of the window, its
// children with their names, then Distortion set to 0.8 and the footswitch invoked. Returns
// which of the two actions ran, for the caller to check what the host got.
struct ClientActions {
    // Each flag is set only after its pattern was obtained and its call succeeded. The tests check
    // the host's side only for a flag that is true, so an action this Wine cannot perform does not
    // fail them.
    bool set_value = false, invoke = false;
};
template <class Tick>
ClientActions read_and_work_with_client(HWND editor_window, Tick&& tick) {
    ClientActions acted;
    ClientSteps steps;
    as_client(
        [&] {
            // The flat functions do not depend on the client object, so they run first and are
            // still exercised when create_automation fails below.
            read_with_node_api(editor_window, steps);
            Ref<IUIAutomation> automation;
            // A return here leaves the lambda, not the enclosing function: the client thread ends
            // normally, the summary is still printed, and both flags stay false.
            if (!create_automation(automation, &steps)) return;
            Ref<IUIAutomationElement> window;
            if (!steps.step("IUIAutomation::ElementFromHandle",
                            automation->ElementFromHandle(editor_window, window.out()), window.p != nullptr))
                return;
            VARIANT name;
            VariantInit(&name);
            if (steps.step("IUIAutomationElement::GetCurrentPropertyValue(Name) of the window",
                           window->GetCurrentPropertyValue(UIA_NamePropertyId, &name)))
                std::printf("[ UIA client ] the window's name: \"%s\"\n",
                            name.vt == VT_BSTR ? narrow(name.bstrVal).c_str() : "");
            VariantClear(&name);
            // The true condition matches any element, so the search is limited by its scope alone.
            Ref<IUIAutomationCondition> all;
            if (!steps.step("IUIAutomation::CreateTrueCondition", automation->CreateTrueCondition(all.out()),
                            all.p != nullptr))
                return;
            Ref<IUIAutomationElementArray> children;
            if (!steps.step("IUIAutomationElement::FindAll(children)",
                            window->FindAll(uia::scope_children, all.p, children.out()), children.p != nullptr))
                return;
            // The result of get_Length is not checked separately. If it fails and leaves the 0 in
            // place, the expectation on the count fails and the loop does not run.
            int count = 0;
            children->get_Length(&count);
            std::printf("[ UIA client ] the window has %d children\n", count);
            // This check is not fatal, so with a low count the loop still runs and the assertions
            // after it tell whether one of the two needed controls is missing.
            EXPECT_GE(count, 10) << "the controls (and the voicing's group) are the window's children";
            Ref<IUIAutomationElement> distortion_element, footswitch;
            for (int i = 0; i < count; ++i) {
                Ref<IUIAutomationElement> child;
                if (FAILED(children->GetElement(i, child.out())) || !child) continue;
                VARIANT n, type;
                // Both are initialised before the calls, so a call that fails without writing
                // leaves an empty value, read below as an empty name or control type 0.
                VariantInit(&n);
                VariantInit(&type);
                child->GetCurrentPropertyValue(UIA_NamePropertyId, &n);
                child->GetCurrentPropertyValue(UIA_ControlTypePropertyId, &type);
                const std::string text = n.vt == VT_BSTR ? narrow(n.bstrVal) : "";
                const int control = type.vt == VT_I4 ? type.lVal : 0;
                // The values have been copied into `text` and `control`, so the BSTR can be freed
                // before they are used.
                VariantClear(&n);
                VariantClear(&type);
                EXPECT_FALSE(text.empty()) << "child " << i;
                // The slider may have DISTORTION anywhere in its name, in capitals, while the
                // check box's name must start with Skarnvel: rfind with position 0 matches at the
                // start or not at all. The swap moves the reference out of `child` without
                // changing its count. If two children match, the later one is kept, and `child`
                // takes the earlier one with it at the end of the iteration.
                if (control == uia::control::slider && text.find("DISTORTION") != std::string::npos)
                    std::swap(distortion_element.p, child.p);
                else if (control == uia::control::check_box && text.rfind("Skarnvel", 0) == 0)
                    std::swap(footswitch.p, child.p);
            }
            // These assertions return from the lambda before either action is tried, so the test
            // has failed by then and its gesture checks are skipped.
            ASSERT_TRUE(distortion_element) << "Distortion is read by the client as a slider";
            ASSERT_TRUE(footswitch) << "the footswitch is read by the client as a check box";
            Ref<IUnknown> pattern;
            if (steps.step("IUIAutomationElement::GetCurrentPattern(RangeValue)",
                           distortion_element->GetCurrentPattern(UIA_RangeValuePatternId, pattern.out()),
                           pattern.p != nullptr)) {
                // GetCurrentPattern hands back a plain IUnknown, so the typed interface has to be
                // queried for. A null result is passed on as E_NOINTERFACE, and the && keeps
                // SetValue from being called through it.
                auto range = query<IUIAutomationRangeValuePattern>(pattern.p, iid_range_pattern);
                if (steps.step("QueryInterface(IUIAutomationRangeValuePattern)", range ? S_OK : E_NOINTERFACE) &&
                    steps.step("IUIAutomationRangeValuePattern::SetValue(0.8)", range->SetValue(0.8)))
                    acted.set_value = true;
            }
            if (steps.step("IUIAutomationElement::GetCurrentPattern(Invoke)",
                           footswitch->GetCurrentPattern(UIA_InvokePatternId, pattern.out()), pattern.p != nullptr)) {
                // Same pattern as above: the && guards the call against a null interface, and the
                // flag is set only once Invoke has succeeded.
                auto invoke = query<IUIAutomationInvokePattern>(pattern.p, iid_invoke_pattern);
                if (steps.step("QueryInterface(IUIAutomationInvokePattern)", invoke ? S_OK : E_NOINTERFACE) &&
                    steps.step("IUIAutomationInvokePattern::Invoke", invoke->Invoke()))
                    acted.invoke = true;
            }
        },
        tick);
    std::printf("[ UIA client ] %zu steps done, %zu not implemented by this Wine\n", steps.done.size(),
                steps.lacking.size());
    // Printed even when the client stopped early, so that a passing run still shows how much of
    // the client was really exercised.
    for (const auto& s : steps.lacking) std::printf("[ UIA client ]   skipped: %s\n", s.c_str());
    return acted;
}

TEST(WindowsUiAutomation, ClapEditorThroughTheClient) {
    ClapLibrary library;
    ClapEditor e(library);
    ASSERT_TRUE(e.open());
    e.run(200);
    HWND child = e.parent.child();
    ASSERT_NE(child, nullptr);
    // The tick lets the editor's periodic work go on while the client thread waits for answers.
    // The VST3 test passes an empty one and relies on the message loop alone.
    const auto acted = read_and_work_with_client(child, [&] { e.tick(); });
    e.run(300);
    const auto* params = e.plugin->extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    OutputEvents out;
    // Called after the extra 300 of running, so that what the client's actions produced has had
    // time to arrive. No input events are passed; `out` collects what the plugin reports.
    params->flush(e.p(), nullptr, out.list());
    // Filters by parameter and keeps the order. If both actions ran, their events share one list;
    // three for Distortion and three for the bypass come out as two separate gestures.
    auto gesture_of = [&](clap_id id) {
        std::vector<OutputEvent> g;
        for (const auto& ev : out.events)
            if (ev.param_id == id) g.push_back(ev);
        return g;
    };
    if (acted.set_value) {
        const auto g = gesture_of(distortion);
        // Fatal on purpose: the lines below index g[0] to g[2], which would read past the end of a
        // shorter list.
        ASSERT_EQ(g.size(), 3u) << "SetValue(0.8) is one complete gesture";
        EXPECT_EQ(g[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
        EXPECT_EQ(g[1].type, CLAP_EVENT_PARAM_VALUE);
        EXPECT_NEAR(g[1].value, 0.8, 1e-6);
        EXPECT_EQ(g[2].type, CLAP_EVENT_PARAM_GESTURE_END);
    }
    if (acted.invoke) {
        const auto g = gesture_of(skarnvel::plugin::param_id::bypass);
        ASSERT_EQ(g.size(), 3u) << "Invoke on the footswitch is one complete gesture";
        // The middle event carries the value, between the gesture's begin and end. One Invoke is
        // expected to leave the bypass at 1.0.
        EXPECT_NEAR(g[1].value, 1.0, 1e-6);
    }
    e.close();
}

TEST(WindowsUiAutomation, Vst3EditorThroughTheClient) {
    vst3host::Module module;
    Vst3Editor e(module);
    HWND child = e.open();
    ASSERT_NE(child, nullptr);
    // Drops whatever the handler recorded while the editor was opening, so that the count of three
    // below covers the client's actions alone.
    e.handler.calls.clear();
    const auto acted = read_and_work_with_client(child, [] {});
    pump(300);
    if (acted.set_value) {
        std::vector<vst3host::ComponentHandler::Call> g;
        // The CLAP parameter number, cast, serves as the VST3 ID too. Filtering by it keeps the
        // footswitch's calls out of the gesture.
        for (const auto& c : e.handler.calls)
            if (c.id == static_cast<sv::ParamID>(distortion)) g.push_back(c);
        using Kind = vst3host::ComponentHandler::Kind;
        ASSERT_EQ(g.size(), 3u) << "SetValue(0.8) is one complete gesture";
        EXPECT_EQ(g[0].kind, Kind::Begin);
        EXPECT_EQ(g[1].kind, Kind::Perform);
        EXPECT_NEAR(g[1].value, 0.8, 1e-6);
        EXPECT_EQ(g[2].kind, Kind::End);
    }
    EXPECT_TRUE(e.remove());
}

// Fifty editors opened and closed while a client holds their elements, every second one
// after the host destroyed its window: no provider outlives the references its clients hold,
// and what they hold answers "not available" once the editor is closed.
TEST(WindowsUiAutomation, FiftyOpenCloseCyclesWithAClientLeaveNoProviderAlive) {
    // The test compares with the count at the start and not with zero, so providers that were
    // already alive in this process do not affect it.
    const long live_before = UiaBridge::live_providers();
    HMODULE core = LoadLibraryW(L"uiautomationcore.dll");
    using FromHandle = HRESULT(WINAPI*)(HWND, void**);
    using Release = BOOL(WINAPI*)(void*);
    auto node_from_handle =
        reinterpret_cast<FromHandle>(reinterpret_cast<void*>(GetProcAddress(core, "UiaNodeFromHandle")));
    auto node_release = reinterpret_cast<Release>(reinterpret_cast<void*>(GetProcAddress(core, "UiaNodeRelease")));
    // Unlike read_with_node_api, this test does not skip when the exports are missing: without
    // them no client node would be held across the close.
    ASSERT_NE(node_from_handle, nullptr);
    ASSERT_NE(node_release, nullptr);
    for (int round = 0; round < 50; ++round) {
        OpenEditor e;
        ASSERT_NE(e.bridge, nullptr) << "round " << round;
        // Declared inside the loop and after `e`, so the references are dropped at the end of each
        // round, before `e` itself and before the final count.
        std::vector<Seen> held = e.tree();  // an in-process client holding every element
        ASSERT_FALSE(held.empty());
        // UI Automation's own client, holding the window's node (the flat client functions Wine
        // implements) and, where there is one, the IUIAutomation element and its children.
        void* node = nullptr;
        // These live outside the client's lambda so that they outlast its thread and are still
        // held when the editor is closed below.
        Ref<IUIAutomation> automation;
        Ref<IUIAutomationElement> window;
        Ref<IUIAutomationElementArray> children;
        HWND hwnd = reinterpret_cast<HWND>(e.window->native_window());
        as_client(
            [&] {
                if (node_from_handle != nullptr) node_from_handle(hwnd, &node);
                // If there is no client object, the lambda returns here with `window` and
                // `children` empty. The node taken just before is still held, so the round goes on
                // testing with that and the in-process references.
                if (!create_automation(automation, nullptr) ||
                    FAILED(automation->ElementFromHandle(hwnd, window.out())) || !window)
                    return;
                Ref<IUIAutomationCondition> all;
                if (SUCCEEDED(automation->CreateTrueCondition(all.out())) && all)
                    window->FindAll(uia::scope_children, all.p, children.out());
            },
            [&] { e.window->idle(); });
        if (round == 0)
            std::printf("[ UIA client ] attached through %s%s\n", node != nullptr ? "UiaNodeFromHandle" : "no node",
                        window ? " and IUIAutomation::ElementFromHandle" : " (no IUIAutomation in this Wine)");
        EXPECT_NE(node, nullptr) << "round " << round << ": Wine's client holds the window's node";
        // Rounds 1, 3, up to 49 take this path, 25 of the 50; in the others the parent still
        // exists when the editor closes. The single frame lets the editor run once with its host
        // window gone before it is torn down.
        if (round % 2 == 1) {
            e.parent.destroy();  // the host destroys its window first
            e.frames(1);
        }
        // The editor is closed here while the elements, the node and any client objects are still
        // referenced. Releasing them earlier would leave the case this test is about untried.
        e.window.reset();
        UiaRect r{};
        // The reference in `held` keeps the provider object valid for this call, though its editor
        // is gone. It must report that the element is unavailable and not reach for the closed
        // window.
        EXPECT_EQ(held.front().fragment->get_BoundingRectangle(&r), uia::element_not_available) << "round " << round;
        // Released after the check above, the contained objects before the client object they came
        // from. The node needs its own release call, since a raw pointer does not drop its hold
        // when it goes out of scope.
        children.reset();
        window.reset();
        automation.reset();
        if (node != nullptr) node_release(node);
    }
    // By now each round's references have gone out of scope, so a higher count means that a
    // provider outlived its clients in at least one round.
    EXPECT_EQ(UiaBridge::live_providers(), live_before);
}

}  // namespace
