// The editor's UI Automation providers as a client in this process reads them, shared by the
// provider tests and the open/close cycles: COM references that release themselves, an element
// read with its properties, the provider tree walked through the fragments' navigation, and an
// editor window of this test's own copy of the code whose gestures are recorded.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "access/uia/uia_api.h"
#include "access/uia/uia_bridge.h"
#include "editor/editor.h"
#include "editor/editor_context.h"
#include "editor/face.h"
#include "editor_fixture.h"
#include "plugin/params.h"
#include "window/editor_window.h"

namespace editor_test {

namespace uia = skarnvel::access::uia;
using skarnvel::access::UiaBridge;
using skarnvel::window::EditorWindow;

// An editor context that records the gestures the face sends, as a host would get them.
class RecordingContext final : public skarnvel::editor::EditorContext {
  public:
    explicit RecordingContext(skarnvel::plugin::SkarnvelParams& params) : params_(params) {}
    skarnvel::plugin::SkarnvelParams& params() noexcept override { return params_; }
    float meter(std::uint32_t) const noexcept override { return 0.0f; }
    void begin_edit(std::uint32_t id) noexcept override { calls.push_back({'b', id, 0.0}); }
    void perform_edit(std::uint32_t id, double v) noexcept override {
        calls.push_back({'p', id, v});
        params_.set_normalized(id, v);
    }
    void end_edit(std::uint32_t id) noexcept override { calls.push_back({'e', id, 0.0}); }
    struct Call {
        char kind;
        std::uint32_t id;
        double value;
    };
    std::vector<Call> calls;

  private:
    skarnvel::plugin::SkarnvelParams& params_;
};

// A COM pointer that releases what it holds.
template <class T>
struct Ref {
    T* p = nullptr;
    Ref() = default;
    explicit Ref(T* raw) : p(raw) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& o) noexcept : p(std::exchange(o.p, nullptr)) {}
    Ref& operator=(Ref&& o) noexcept {
        if (this != &o) {
            reset();
            p = std::exchange(o.p, nullptr);
        }
        return *this;
    }
    ~Ref() { reset(); }
    void reset() {
        if (p != nullptr) p->Release();
        p = nullptr;
    }
    T** out() {
        reset();
        return &p;
    }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

template <class T>
Ref<T> query(IUnknown* from, const GUID& iid) {
    Ref<T> r;
    if (from != nullptr) from->QueryInterface(iid, reinterpret_cast<void**>(r.out()));
    return r;
}

inline std::string narrow(const wchar_t* w) {
    std::string s;
    if (w == nullptr) return s;
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return s;
    s.resize(static_cast<std::size_t>(n - 1));
    WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    return s;
}

// One element of the provider tree as a client reads it.
struct Seen {
    Ref<IRawElementProviderFragment> fragment;
    std::string name, automation_id, localized;
    int type = 0;
    bool offscreen = true, focusable = false;
    UiaRect rect{};
};

inline std::string text_property(IRawElementProviderSimple* e, PROPERTYID id) {
    VARIANT v;
    VariantInit(&v);
    std::string s;
    if (SUCCEEDED(e->GetPropertyValue(id, &v)) && v.vt == VT_BSTR) s = narrow(v.bstrVal);
    VariantClear(&v);
    return s;
}
inline int int_property(IRawElementProviderSimple* e, PROPERTYID id) {
    VARIANT v;
    VariantInit(&v);
    int i = 0;
    if (SUCCEEDED(e->GetPropertyValue(id, &v))) i = v.vt == VT_I4 ? v.lVal : v.vt == VT_BOOL ? (v.boolVal != 0) : -1;
    VariantClear(&v);
    return i;
}

inline Seen read(Ref<IRawElementProviderFragment> f) {
    Seen s;
    auto simple = query<IRawElementProviderSimple>(f.p, uia::iid_simple);
    s.name = text_property(simple.p, UIA_NamePropertyId);
    s.automation_id = text_property(simple.p, UIA_AutomationIdPropertyId);
    s.localized = text_property(simple.p, UIA_LocalizedControlTypePropertyId);
    s.type = int_property(simple.p, UIA_ControlTypePropertyId);
    s.offscreen = int_property(simple.p, UIA_IsOffscreenPropertyId) != 0;
    s.focusable = int_property(simple.p, UIA_IsKeyboardFocusablePropertyId) != 0;
    f->get_BoundingRectangle(&s.rect);
    s.fragment = std::move(f);
    return s;
}

// Every element under `parent`, depth first, through the fragments' navigation.
inline void walk(IRawElementProviderFragment* parent, std::vector<Seen>& out) {
    Ref<IRawElementProviderFragment> child;
    if (FAILED(parent->Navigate(NavigateDirection_FirstChild, child.out()))) return;
    while (child) {
        Ref<IRawElementProviderFragment> next;
        child->Navigate(NavigateDirection_NextSibling, next.out());
        IRawElementProviderFragment* raw = child.p;
        raw->AddRef();
        out.push_back(read(std::move(child)));
        walk(raw, out);
        raw->Release();
        child = std::move(next);
    }
}

// The first element of `type` whose name contains `name_part`, in any letter case.
// The kit's id of an element, from its automation id ("n" and eight hex digits).
inline ImGuiID kit_id(const Seen& s) {
    return s.automation_id.size() == 9 ? static_cast<ImGuiID>(std::stoul(s.automation_id.substr(1), nullptr, 16)) : 0;
}

inline const Seen* find_seen(const std::vector<Seen>& all, int type, std::string_view name_part) {
    auto lower = [](std::string_view t) {
        std::string out(t);
        for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return out;
    };
    const std::string part = lower(name_part);
    for (const Seen& s : all)
        if (s.type == type && lower(s.name).find(part) != std::string::npos) return &s;
    return nullptr;
}

// The pattern `id` of an element, as the interface `iid`.
template <class Pattern>
Ref<Pattern> pattern_of(const Seen& s, PATTERNID id, const GUID& iid) {
    auto simple = query<IRawElementProviderSimple>(s.fragment.p, uia::iid_simple);
    Ref<IUnknown> unknown;
    if (!simple || FAILED(simple->GetPatternProvider(id, unknown.out())) || !unknown) return {};
    return query<Pattern>(unknown.p, iid);
}

// An editor window of this test's own copy of the code, drawn by the test.
struct OpenEditor {
    skarnvel::plugin::SkarnvelParams params;
    skarnvel::editor::Editor editor = skarnvel::editor::create(params);
    RecordingContext context{params};
    ParentWindow parent;
    std::unique_ptr<EditorWindow> window;
    UiaBridge* bridge = nullptr;

    OpenEditor() {
        window = EditorWindow::open(*editor.face, context, reinterpret_cast<std::uintptr_t>(parent.hwnd()), {1080, 720},
                                    1.0);
        if (window == nullptr) return;
        window->show();
        frames(4);
        bridge = UiaBridge::of(window->native_window());
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            window->idle();
            pump(10);
        }
    }
    Ref<IRawElementProviderFragment> root() const {
        Ref<IRawElementProviderSimple> simple(bridge->root_provider());
        return query<IRawElementProviderFragment>(simple.p, uia::iid_fragment);
    }
    std::vector<Seen> tree() const {
        std::vector<Seen> all;
        auto r = root();
        if (r) walk(r.p, all);
        return all;
    }
    // The gestures recorded since the last call, for one parameter.
    std::vector<RecordingContext::Call> take(std::uint32_t id) {
        std::vector<RecordingContext::Call> out;
        for (const auto& c : context.calls)
            if (c.id == id) out.push_back(c);
        context.calls.clear();
        return out;
    }
};

inline void expect_one_gesture(const std::vector<RecordingContext::Call>& calls, double value, const char* what) {
    ASSERT_EQ(calls.size(), 3u) << what;
    EXPECT_EQ(calls[0].kind, 'b') << what;
    EXPECT_EQ(calls[1].kind, 'p') << what;
    EXPECT_NEAR(calls[1].value, value, 1e-6) << what;
    EXPECT_EQ(calls[2].kind, 'e') << what;
}

}  // namespace editor_test
