// The VST3 view's shared part: interfaces, sizes, keys and the window's life; the platform
// files (plug_view_linux.cpp, plug_view_win32.cpp) drive its frames.
#include "framework/vst3/plug_view.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "editor/editor.h"
#include "editor/face.h"
#include "framework/host_context.h"
#include "framework/vst3/plugin.h"
#include "ui/input.h"
#include "window/editor_window.h"
#include "window/size_policy.h"

namespace skarnvel::framework::vst3 {

namespace sb = Steinberg;

namespace {

// The SDK's virtual key codes (VirtualKeyCodes) and modifier bits (KeyModifier), which the
// SDK copy we build against does not ship as a header. Values are fixed by the VST3 ABI.
enum : sb::int16 {
    vk_back = 1,
    vk_tab = 2,
    vk_return = 4,
    vk_escape = 6,
    vk_space = 7,
    vk_end = 9,
    vk_home = 10,
    vk_left = 11,
    vk_up = 12,
    vk_right = 13,
    vk_down = 14,
    vk_page_up = 15,
    vk_page_down = 16,
    vk_enter = 19,
    vk_insert = 21,
    vk_delete = 22,
    vk_f10 = 49,
    vk_context_menu = 58,
};
// The bits combine, so a modifiers value of 9 means shift (1) with control (8).
enum : sb::int16 { mod_shift = 1 << 0, mod_alt = 1 << 1, mod_command = 1 << 2, mod_control = 1 << 3 };

// The virtual key code decides first; the character is looked at only when the code is not in the
// list. A result of -1 means no ImGui key: the letter 'a' with code 0 gives -1 and reaches the
// window only as the codepoint that PlugView::key fills in.
int imgui_key(sb::char16 key, sb::int16 code) {
    switch (code) {
        case vk_back:
            return ImGuiKey_Backspace;
        case vk_tab:
            return ImGuiKey_Tab;
        case vk_return:
            return ImGuiKey_Enter;
        case vk_enter:
            return ImGuiKey_KeyPadEnter;
        case vk_escape:
            return ImGuiKey_Escape;
        case vk_space:
            return ImGuiKey_Space;
        case vk_end:
            return ImGuiKey_End;
        case vk_home:
            return ImGuiKey_Home;
        case vk_left:
            return ImGuiKey_LeftArrow;
        case vk_up:
            return ImGuiKey_UpArrow;
        case vk_right:
            return ImGuiKey_RightArrow;
        case vk_down:
            return ImGuiKey_DownArrow;
        case vk_page_up:
            return ImGuiKey_PageUp;
        case vk_page_down:
            return ImGuiKey_PageDown;
        case vk_insert:
            return ImGuiKey_Insert;
        case vk_delete:
            return ImGuiKey_Delete;
        case vk_f10:
            return ui::key_f10;
        case vk_context_menu:
            return ui::key_menu;
        default:
            break;
    }
    // Reached when the code named no key, for hosts that describe space, tab or return by
    // character alone.
    switch (key) {
        case u' ':
            return ImGuiKey_Space;
        case u'\t':
            return ImGuiKey_Tab;
        case u'\r':
            return ImGuiKey_Enter;
        default:
            return -1;
    }
}

// TUID is an array type, so both parameters are really pointers and == would compare addresses.
// The size has to come from the type, since sizeof a would give the size of a pointer.
bool same_iid(const sb::TUID a, const sb::TUID b) { return std::memcmp(a, b, sizeof(sb::TUID)) == 0; }

}  // namespace

// make_platform receives the view while it is still being built: editor_ and context_ are filled
// only in the body below, so it cannot use them yet.
PlugView::PlugView(Vst3Plugin& plugin) : plugin_(plugin), platform_(make_platform(*this)) {
    // The view holds its own reference for its whole life, because the editor and the context work
    // on the plug-in's data. The destructor gives it back last.
    plugin_.addRef();
    editor_ = std::make_unique<editor::Editor>(editor::create(plugin_.instance().params()));
    context_ = std::make_unique<HostContext<Vst3Plugin>>(plugin_);
    // A parameter's menu is the one the host's IComponentHandler3 makes for this view.
    context_->set_menu_handler([this](std::uint32_t id, std::int32_t x, std::int32_t y) {
        static_cast<void>(plugin_.popup_context_menu(*this, id, x, y));
    });
    // The size is set here in pixels, so getSize has an answer before any window exists and
    // attached opens the window at that size.
    const auto initial = window::to_pixels(editor_->values.width, editor_->values.height, scale_);
    width_ = static_cast<sb::int32>(initial.width);
    height_ = static_cast<sb::int32>(initial.height);
}

// The order matters: the window was opened on the editor's face and the context, so it goes before
// both, and the plug-in reference is dropped only when nothing that uses the plug-in is left.
PlugView::~PlugView() {
    close_window();
    platform_.reset();
    editor_.reset();
    context_.reset();
    plugin_.release();
}

sb::tresult PLUGIN_API PlugView::queryInterface(const sb::TUID iid, void** obj) {
    if (obj == nullptr) return sb::kInvalidArgument;
    *obj = nullptr;
    // FUnknown is a base of both interfaces, so a direct cast to it would be ambiguous. Answering
    // through IPlugView each time also gives the object a single identity pointer.
    if (same_iid(iid, sb::FUnknown::iid) || same_iid(iid, sb::IPlugView::iid)) {
        *obj = static_cast<sb::IPlugView*>(this);
    } else if (same_iid(iid, sb::IPlugViewContentScaleSupport::iid)) {
        *obj = static_cast<sb::IPlugViewContentScaleSupport*>(this);
    } else {
        return sb::kNoInterface;
    }
    // The caller owns the reference taken here and ends it with release.
    addRef();
    return sb::kResultOk;
}

// Relaxed order is enough, since whoever calls this already holds a reference. fetch_add returns
// the old count, hence the + 1.
sb::uint32 PLUGIN_API PlugView::addRef() { return ref_count_.fetch_add(1, std::memory_order_relaxed) + 1; }

// The acquire-release order makes everything other threads did before dropping their references
// visible to the thread that deletes. The count is returned from a local because the member is
// gone after the delete.
sb::uint32 PLUGIN_API PlugView::release() {
    const sb::uint32 left = ref_count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

sb::tresult PLUGIN_API PlugView::isPlatformTypeSupported(sb::FIDString type) {
    if (type == nullptr) return sb::kInvalidArgument;
    return std::strcmp(type, platform_type()) == 0 ? sb::kResultTrue : sb::kResultFalse;
}

sb::tresult PLUGIN_API PlugView::attached(void* parent, sb::FIDString type) {
    try {
        if (parent == nullptr || type == nullptr) return sb::kInvalidArgument;
        if (std::strcmp(type, platform_type()) != 0) return sb::kResultFalse;
        if (window_ != nullptr) return sb::kResultFalse;  // attached twice without removed
        // Checked before the window is opened, so a refusal here leaves nothing to undo.
        if (!can_attach()) return sb::kResultFalse;
        window_ = window::EditorWindow::open(*editor_->face, *context_, reinterpret_cast<std::uintptr_t>(parent),
                                             {static_cast<std::uint32_t>(width_), static_cast<std::uint32_t>(height_)},
                                             scale_);
        if (window_ == nullptr) return sb::kResultFalse;
        window_->show();
        if (!start_frames()) {
            close_window();  // no frames would ever come: better no editor than a frozen one
            return sb::kResultFalse;
        }
        window_->idle();  // the first frame now, so the host never shows an empty rectangle
        return sb::kResultOk;
    } catch (...) {
        // Resets window_ whatever step threw, so a later attached is not refused as a second one.
        // With no window open yet this is harmless.
        close_window();
        return sb::kResultFalse;
    }
}

// Frames stop before the window is destroyed, so none can run on a dead window. Exceptions are
// swallowed because the destructor and a catch block call this.
void PlugView::close_window() noexcept {
    stop_frames();
    try {
        window_.reset();
    } catch (...) {}
}

// The first removed() after attached() detaches (whether or not the host took its frame away
// before); any further one has nothing to remove.
sb::tresult PLUGIN_API PlugView::removed() {
    if (window_ == nullptr) return sb::kResultFalse;
    close_window();
    return sb::kResultOk;
}

sb::tresult PLUGIN_API PlugView::onWheel(float distance) {
    if (window_ == nullptr || !std::isfinite(distance)) return sb::kResultFalse;
    try {
        return window_->wheel(distance) ? sb::kResultTrue : sb::kResultFalse;
    } catch (...) {
        return sb::kResultFalse;
    }
}

bool PlugView::key(sb::char16 key, sb::int16 key_code, sb::int16 modifiers, bool down) {
    if (window_ == nullptr) return false;
    window::HostKey k;
    k.imgui_key = imgui_key(key, key_code);
    // Control characters get no codepoint: a tab (0x09) travels only as ImGuiKey_Tab, while 'A'
    // (0x41) has no ImGui key here and travels as its codepoint.
    k.codepoint = key >= 0x20 ? key : 0;
    k.down = down;
    k.shift = (modifiers & mod_shift) != 0;
    k.alt = (modifiers & mod_alt) != 0;
    k.ctrl = (modifiers & mod_control) != 0;
    k.super = (modifiers & mod_command) != 0;
    try {
        return window_->key(k);
    } catch (...) {
        return false;
    }
}

sb::tresult PLUGIN_API PlugView::onKeyDown(sb::char16 key, sb::int16 key_code, sb::int16 modifiers) {
    // The parameter named key hides the method, so this-> is needed.
    return this->key(key, key_code, modifiers, true) ? sb::kResultTrue : sb::kResultFalse;
}

sb::tresult PLUGIN_API PlugView::onKeyUp(sb::char16 key, sb::int16 key_code, sb::int16 modifiers) {
    return this->key(key, key_code, modifiers, false) ? sb::kResultTrue : sb::kResultFalse;
}

sb::tresult PLUGIN_API PlugView::getSize(sb::ViewRect* size) {
    if (size == nullptr) return sb::kInvalidArgument;
    size->left = 0;
    size->top = 0;
    size->right = width_;
    size->bottom = height_;
    return sb::kResultOk;
}

sb::tresult PLUGIN_API PlugView::checkSizeConstraint(sb::ViewRect* rect) {
    if (rect == nullptr) return sb::kInvalidArgument;
    // Inverted rectangles count as zero before the unsigned cast; a width of -5 would otherwise
    // become 4294967291 and clamp to the largest size instead of the smallest.
    const auto w = std::max<sb::int32>(rect->right - rect->left, 0);
    const auto h = std::max<sb::int32>(rect->bottom - rect->top, 0);
    const auto clamped =
        window::clamp_pixels({static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)}, editor_->values, scale_);
    rect->right = rect->left + static_cast<sb::int32>(clamped.width);
    rect->bottom = rect->top + static_cast<sb::int32>(clamped.height);
    return sb::kResultTrue;
}

sb::tresult PLUGIN_API PlugView::onSize(sb::ViewRect* new_size) {
    if (new_size == nullptr) return sb::kInvalidArgument;
    // Works on a copy, so the host's rectangle stays as it was while the stored size respects the
    // limits. Without a window the size is just kept for attached.
    sb::ViewRect rect = *new_size;
    checkSizeConstraint(&rect);
    width_ = rect.right - rect.left;
    height_ = rect.bottom - rect.top;
    try {
        if (window_ != nullptr)
            window_->set_size({static_cast<std::uint32_t>(width_), static_cast<std::uint32_t>(height_)});
    } catch (...) {
        return sb::kResultFalse;
    }
    return sb::kResultOk;
}

sb::tresult PLUGIN_API PlugView::onFocus(sb::TBool state) {
    if (window_ != nullptr) window_->focus(state != 0);
    return sb::kResultOk;
}

sb::tresult PLUGIN_API PlugView::setFrame(sb::IPlugFrame* frame) {
    change_frame(frame);
    return sb::kResultOk;
}

sb::tresult PLUGIN_API PlugView::canResize() { return sb::kResultTrue; }

sb::tresult PLUGIN_API PlugView::setContentScaleFactor(ScaleFactor factor) {
    const double scale = window::sanitize_scale(static_cast<double>(factor));
    if (scale == scale_) return sb::kResultOk;
    // Keep the logical size: the same face, drawn with more (or fewer) pixels per point.
    const double logical_w = width_ / scale_;
    const double logical_h = height_ / scale_;
    // The logical size above must be computed before this, while scale_ still matches width_ and
    // height_. Going from scale 1 to 2, an 800 x 600 view asks for 1600 x 1200 unless the clamp
    // limits it.
    scale_ = scale;
    const auto wanted =
        window::clamp_pixels(window::to_pixels(static_cast<float>(logical_w), static_cast<float>(logical_h), scale_),
                             editor_->values, scale_);
    // The window learns the new scale before resizeView, because the host may call onSize from
    // inside that call.
    if (window_ != nullptr) window_->set_scale(scale_);
    sb::ViewRect rect(0, 0, static_cast<sb::int32>(wanted.width), static_cast<sb::int32>(wanted.height));
    if (frame_ != nullptr && (rect.right != width_ || rect.bottom != height_)) {
        // The host answers with onSize when it agrees.
        frame_->resizeView(this, &rect);
    }
    return sb::kResultOk;
}

// Turns a failed allocation or a throwing constructor into a null view, so no exception reaches
// the caller.
sb::IPlugView* create_plug_view(Vst3Plugin& plugin) noexcept {
    try {
        return new PlugView(plugin);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace skarnvel::framework::vst3
