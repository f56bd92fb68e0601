// The CLAP editor as a host drives it through the built bundle: "clap.gui" with the host's
// timer-support and posix-fd-support, embedded in an X11 parent window; sizes, reopening,
// several editors at once, and a pointer drag that reaches the host as gesture events.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <map>
#include <vector>

#include "clap_host_harness.h"
// X11 last: its macros clash with names in the headers above.
#include "x_server.h"
#include <X11/extensions/XTest.h>

namespace {

using namespace skarnvel::test;

// The host's run loop: timers and fd watches the plug-in registers, fired on demand.
class RunLoop {
  public:
    explicit RunLoop(TestHost& host) : host_(host) {
        registry()[host.host()] = this;
        timers_.register_timer = [](const clap_host_t* h, std::uint32_t period, clap_id* id) {
            if (id == nullptr) return false;
            auto& self = *registry().at(h);
            *id = self.next_id_++;
            self.timers[*id] = period;
            return true;
        };
        timers_.unregister_timer = [](const clap_host_t* h, clap_id id) {
            auto& self = *registry().at(h);
            if (self.firing_ == id) ++self.unregistered_inside_callback;
            return self.timers.erase(id) == 1;
        };
        fds_.register_fd = [](const clap_host_t* h, int fd, clap_posix_fd_flags_t flags) {
            registry().at(h)->fds[fd] = flags;
            return true;
        };
        fds_.modify_fd = [](const clap_host_t* h, int fd, clap_posix_fd_flags_t flags) {
            auto& self = *registry().at(h);
            if (self.fds.count(fd) == 0) return false;
            self.fds[fd] = flags;
            return true;
        };
        fds_.unregister_fd = [](const clap_host_t* h, int fd) { return registry().at(h)->fds.erase(fd) == 1; };
        host.provide(CLAP_EXT_TIMER_SUPPORT, &timers_);
        host.provide(CLAP_EXT_POSIX_FD_SUPPORT, &fds_);
    }
    ~RunLoop() { registry().erase(host_.host()); }

    // Readable fds, then every timer once; `n` times.
    void run(const clap_plugin_t* plugin, int n) {
        const auto* timer_ext = static_cast<const clap_plugin_timer_support_t*>(
            plugin->get_extension(plugin, CLAP_EXT_TIMER_SUPPORT));
        const auto* fd_ext = static_cast<const clap_plugin_posix_fd_support_t*>(
            plugin->get_extension(plugin, CLAP_EXT_POSIX_FD_SUPPORT));
        for (int i = 0; i < n; ++i) {
            if (auto* x = guitest::XServer::get()) XSync(x->display(), False);
            for (const auto& [fd, flags] : std::map(fds)) {
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 0) > 0 && fd_ext != nullptr) fd_ext->on_fd(plugin, fd, CLAP_POSIX_FD_READ);
            }
            for (const auto& [id, period] : std::map(timers)) {
                firing_ = id;
                if (timer_ext != nullptr) timer_ext->on_timer(plugin, id);
                firing_ = CLAP_INVALID_ID;
            }
        }
    }

    std::map<clap_id, std::uint32_t> timers;
    std::map<int, clap_posix_fd_flags_t> fds;
    int unregistered_inside_callback = 0;

  private:
    static std::map<const clap_host_t*, RunLoop*>& registry() {
        static std::map<const clap_host_t*, RunLoop*> r;
        return r;
    }
    TestHost& host_;
    clap_host_timer_support_t timers_{};
    clap_host_posix_fd_support_t fds_{};
    clap_id next_id_ = 7;
    clap_id firing_ = CLAP_INVALID_ID;
};

struct Editor {
    Editor(ClapLibrary& library, Display* display) : loop(host), plugin(library, host), display_(display) {
        if (!plugin || !plugin.init()) return;
        gui = plugin.extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
        parent = guitest::XServer::get()->make_parent(1620, 1080);
    }
    ~Editor() {
        if (gui != nullptr && created) gui->destroy(plugin.get());
        if (parent != 0) XDestroyWindow(display_, parent);
        XSync(display_, False);
    }
    bool open() {
        created = gui->create(plugin.get(), CLAP_WINDOW_API_X11, false);
        if (!created) return false;
        clap_window_t w{};
        w.api = CLAP_WINDOW_API_X11;
        w.x11 = parent;
        return gui->set_parent(plugin.get(), &w) && gui->show(plugin.get());
    }
    void run(int n) { loop.run(plugin.get(), n); }
    unsigned children() {
        Window root = 0, parent_of = 0;
        Window* list = nullptr;
        unsigned count = 0;
        XQueryTree(display_, parent, &root, &parent_of, &list, &count);
        if (list != nullptr) XFree(list);
        return count;
    }

    TestHost host;
    RunLoop loop;
    ClapPluginHandle plugin;
    const clap_plugin_gui_t* gui = nullptr;
    Window parent = 0;
    bool created = false;
    Display* display_;
};

TEST(ClapEditor, OffersOnlyEmbeddedX11AndOnlyToHostsWithARunLoop) {
    SKIP_WITHOUT_X();
    ClapLibrary library;
    ASSERT_TRUE(library.ok()) << library.error();
    {
        TestHost bare;  // no timer-support, no posix-fd-support
        ClapPluginHandle plugin(library, bare);
        ASSERT_TRUE(plugin.init());
        EXPECT_EQ(plugin.extension<void>(CLAP_EXT_GUI), nullptr);
        EXPECT_EQ(plugin.extension<void>(CLAP_EXT_TIMER_SUPPORT), nullptr);
        EXPECT_EQ(plugin.extension<void>(CLAP_EXT_POSIX_FD_SUPPORT), nullptr);
    }
    Editor e(library, xserver->display());
    ASSERT_NE(e.gui, nullptr);
    const clap_plugin_t* p = e.plugin.get();
    EXPECT_TRUE(e.gui->is_api_supported(p, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE(e.gui->is_api_supported(p, CLAP_WINDOW_API_X11, true));
    EXPECT_FALSE(e.gui->is_api_supported(p, CLAP_WINDOW_API_WIN32, false));
    EXPECT_FALSE(e.gui->is_api_supported(p, nullptr, false));
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(e.gui->get_preferred_api(p, &api, &floating));
    EXPECT_STREQ(api, CLAP_WINDOW_API_X11);
    EXPECT_FALSE(floating);
    EXPECT_FALSE(e.gui->get_preferred_api(p, nullptr, nullptr));

    EXPECT_FALSE(e.gui->create(p, CLAP_WINDOW_API_X11, true)) << "never floating";
    EXPECT_FALSE(e.gui->create(p, CLAP_WINDOW_API_WAYLAND, false));
    std::uint32_t w = 0, h = 0;
    EXPECT_FALSE(e.gui->get_size(p, &w, &h)) << "nothing before create";
    EXPECT_FALSE(e.gui->set_transient(p, nullptr));
    // A window id that names no window is refused, and the host's process goes on.
    ASSERT_TRUE(e.gui->create(p, CLAP_WINDOW_API_X11, false));
    clap_window_t junk{};
    junk.api = CLAP_WINDOW_API_X11;
    junk.x11 = 0x7ffffff1;
    EXPECT_FALSE(e.gui->set_parent(p, &junk));
    e.gui->destroy(p);
    ASSERT_TRUE(e.open());
    EXPECT_FALSE(e.gui->create(p, CLAP_WINDOW_API_X11, false)) << "one editor at a time";
    ASSERT_TRUE(e.gui->get_size(p, &w, &h));
    EXPECT_EQ(w, 1080u);
    EXPECT_EQ(h, 720u);
    ASSERT_EQ(e.loop.timers.size(), 1u);
    EXPECT_EQ(e.loop.timers.begin()->second, 33u);
    ASSERT_EQ(e.loop.fds.size(), 1u);
    e.run(3);
    EXPECT_EQ(e.children(), 1u) << "embedded as a child of the host's window";
    e.gui->suggest_title(p, "ignored");
    EXPECT_TRUE(e.gui->hide(p));
    e.run(1);
    e.gui->destroy(p);
    e.created = false;
    EXPECT_TRUE(e.loop.timers.empty());
    EXPECT_TRUE(e.loop.fds.empty());
    XSync(xserver->display(), False);
    EXPECT_EQ(e.children(), 0u);
}

TEST(ClapEditor, SizesAreClampedAndReportedBack) {
    SKIP_WITHOUT_X();
    ClapLibrary library;
    Editor e(library, xserver->display());
    ASSERT_TRUE(e.open());
    const clap_plugin_t* p = e.plugin.get();
    EXPECT_TRUE(e.gui->can_resize(p));
    clap_gui_resize_hints_t hints{};
    ASSERT_TRUE(e.gui->get_resize_hints(p, &hints));
    EXPECT_TRUE(hints.can_resize_horizontally && hints.can_resize_vertically);
    EXPECT_FALSE(hints.preserve_aspect_ratio);

    struct Case {
        std::uint32_t w, h, want_w, want_h;
    };
    for (const Case c : {Case{810, 540, 810, 540}, Case{1, 1, 810, 540}, Case{1620, 1080, 1620, 1080},
                         Case{100000, 100000, 1620, 1080}, Case{1620, 720, 1620, 720}}) {
        std::uint32_t w = c.w, h = c.h;
        ASSERT_TRUE(e.gui->adjust_size(p, &w, &h));
        EXPECT_EQ(w, c.want_w) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.want_h) << c.w << "x" << c.h;
    }
    EXPECT_FALSE(e.gui->adjust_size(p, nullptr, nullptr));

    EXPECT_TRUE(e.gui->set_size(p, 810, 540));
    e.run(2);
    EXPECT_FALSE(e.gui->set_size(p, 4000, 4000)) << "taken clamped, not as asked";
    std::uint32_t w = 0, h = 0;
    e.gui->get_size(p, &w, &h);
    EXPECT_EQ(w, 1620u);
    EXPECT_EQ(h, 1080u);
    e.run(2);

    // The host's scale converts the limits; the logical size is kept.
    EXPECT_TRUE(e.gui->set_size(p, 1080, 720));
    EXPECT_TRUE(e.gui->set_scale(p, 1.5));
    e.gui->get_size(p, &w, &h);
    EXPECT_EQ(w, 1620u);
    EXPECT_EQ(h, 1080u);
    w = 10;
    h = 10;
    e.gui->adjust_size(p, &w, &h);
    EXPECT_EQ(w, 1215u);
    EXPECT_EQ(h, 810u);
    EXPECT_FALSE(e.gui->set_scale(p, -1.0));
    EXPECT_FALSE(e.gui->set_scale(p, std::numeric_limits<double>::quiet_NaN()));
    e.run(2);
}

TEST(ClapEditor, ReopeningFiftyTimesAndSeveralEditorsAtOnce) {
    SKIP_WITHOUT_X();
    ClapLibrary library;
    Editor a(library, xserver->display());
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(a.open()) << "round " << i;
        a.run(1);
        a.gui->destroy(a.plugin.get());
        a.created = false;
        ASSERT_TRUE(a.loop.timers.empty());
        ASSERT_TRUE(a.loop.fds.empty());
    }
    // Three plug-ins with editors open together; closing and destroying one leaves the others going.
    Editor b(library, xserver->display());
    auto c = std::make_unique<Editor>(library, xserver->display());
    ASSERT_TRUE(a.open());
    ASSERT_TRUE(b.open());
    ASSERT_TRUE(c->open());
    for (int i = 0; i < 3; ++i) {
        a.run(1);
        b.run(1);
        c->run(1);
    }
    c.reset();
    a.run(2);
    b.run(2);
    EXPECT_EQ(a.children(), 1u);
    EXPECT_EQ(b.children(), 1u);
    // A careless host destroys its window first and the editor only afterwards; the requests
    // our editor still makes on its vanished window must not end the process.
    XDestroyWindow(xserver->display(), b.parent);
    b.parent = 0;
    XSync(xserver->display(), False);
    b.run(3);
    for (const auto& [fd, flags] : b.loop.fds) {
        pollfd p{fd, POLLIN, 0};
        EXPECT_EQ(poll(&p, 1, 0), 0) << "the connection is read even with the window gone";
    }
    a.run(2);
    EXPECT_EQ(a.children(), 1u);
    b.gui->destroy(b.plugin.get());
    b.created = false;
    EXPECT_TRUE(b.loop.timers.empty());
    a.run(2);
    EXPECT_EQ(a.children(), 1u);
}

TEST(ClapEditor, DraggingAKnobSendsACompleteGestureToTheHost) {
    SKIP_WITHOUT_X();
    Display* dpy = xserver->display();
    int ev = 0, err = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(dpy, &ev, &err, &major, &minor)) GTEST_SKIP() << "no XTest";
    ClapLibrary library;
    Editor e(library, dpy);
    ASSERT_TRUE(e.open());
    e.run(3);
    const int flushes = e.host.flush_requests;

    const int x = 368, y = 196;  // the DISTORTION dial's centre at scale 1
    XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
    e.run(3);
    XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
    e.run(3);
    for (int step = 1; step <= 6; ++step) {
        XTestFakeMotionEvent(dpy, -1, x, y - 10 * step, CurrentTime);
        e.run(2);
    }
    XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
    e.run(4);
    EXPECT_GT(e.host.flush_requests, flushes) << "a host that is not processing is asked to flush";

    const auto* params = e.plugin.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    ASSERT_NE(params, nullptr);
    OutputEvents out;
    params->flush(e.plugin.get(), nullptr, out.list());
    ASSERT_GE(out.events.size(), 3u);
    EXPECT_EQ(out.events.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(out.events.back().type, CLAP_EVENT_PARAM_GESTURE_END);
    double last = -1.0;
    for (std::size_t i = 0; i < out.events.size(); ++i) {
        EXPECT_EQ(out.events[i].param_id, 67u);
        if (i > 0 && i + 1 < out.events.size()) {
            EXPECT_EQ(out.events[i].type, CLAP_EVENT_PARAM_VALUE);
            EXPECT_GE(out.events[i].value, last);
            last = out.events[i].value;
        }
    }
    double now = 0.0;
    ASSERT_TRUE(params->get_value(e.plugin.get(), 67, &now));
    EXPECT_DOUBLE_EQ(now, last);
    EXPECT_GT(now, 0.36);
}

}  // namespace
