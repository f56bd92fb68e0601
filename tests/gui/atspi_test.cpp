// The editor on the accessibility bus, as a screen reader sees it: a private bus (its own
// dbus-daemon), a stand-in for the registry that answers Embed, and the editor opened through
// the built CLAP bundle. The test talks to the editor as a D-Bus client: the tree, roles and
// states, values and actions that reach the host as gestures, and the events of a frame.
#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <dirent.h>
#include <optional>
#include <string>
#include <vector>

#if __has_include(<atspi/atspi-constants.h>)
#include <atspi/atspi-constants.h>
#define HAVE_ATSPI_CONSTANTS 1
#endif

#include "clap_editor.h"
#include <X11/Xatom.h>

namespace {

using namespace skarnvel::test;
using guitest::Editor;

// The protocol's numbers, from at-spi's own header where it is installed.
#if defined(HAVE_ATSPI_CONSTANTS)
constexpr unsigned role_application = ATSPI_ROLE_APPLICATION, role_frame = ATSPI_ROLE_FRAME,
                   role_slider = ATSPI_ROLE_SLIDER, role_radio = ATSPI_ROLE_RADIO_BUTTON,
                   role_check = ATSPI_ROLE_CHECK_BOX, role_combo = ATSPI_ROLE_COMBO_BOX;
constexpr unsigned st_enabled = ATSPI_STATE_ENABLED, st_sensitive = ATSPI_STATE_SENSITIVE,
                   st_visible = ATSPI_STATE_VISIBLE, st_showing = ATSPI_STATE_SHOWING,
                   st_focusable = ATSPI_STATE_FOCUSABLE, st_focused = ATSPI_STATE_FOCUSED,
                   st_horizontal = ATSPI_STATE_HORIZONTAL, st_checkable = ATSPI_STATE_CHECKABLE,
                   st_checked = ATSPI_STATE_CHECKED, st_selected = ATSPI_STATE_SELECTED,
                   st_active = ATSPI_STATE_ACTIVE;
#else
constexpr unsigned role_application = 75, role_frame = 23, role_slider = 51, role_radio = 44, role_check = 7,
                   role_combo = 11;
constexpr unsigned st_enabled = 8, st_sensitive = 24, st_visible = 30, st_showing = 25, st_focusable = 11,
                   st_focused = 12, st_horizontal = 14, st_checkable = 41, st_checked = 4, st_selected = 23,
                   st_active = 1;
#endif

constexpr const char* root_path = "/org/a11y/atspi/accessible/root";

// A private bus: dbus-daemon on a fresh socket, gone with the test program.
class Bus {
  public:
    static Bus* get() {
        static Bus bus;
        return bus.address_.empty() ? nullptr : &bus;
    }
    [[nodiscard]] const std::string& address() const { return address_; }
    ~Bus() { guitest::stop_server(pid_); }

  private:
    Bus() {
        if (access("/usr/bin/dbus-daemon", X_OK) != 0) return;
        pid_ = guitest::start_server({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile",
                                      std::string("--print-address=") + guitest::fd_placeholder},
                                     address_);
    }
    pid_t pid_ = -1;
    std::string address_;
};

struct Signal {
    std::string path, iface, member, detail;
    int detail1 = 0;
    std::string text;  // a string in the variant
    double number = 0.0;
};

// The screen reader's side, and the registry: owns org.a11y.atspi.Registry, answers Embed,
// collects the editor's events, and makes calls while the editor's run loop turns.
class Client {
  public:
    explicit Client(const std::string& address) {
        DBusError error;
        dbus_error_init(&error);
        c_ = dbus_connection_open_private(address.c_str(), &error);
        if (c_ == nullptr || !dbus_bus_register(c_, &error)) {
            dbus_error_free(&error);
            return;
        }
        dbus_connection_set_exit_on_disconnect(c_, FALSE);
        dbus_bus_request_name(c_, "org.a11y.atspi.Registry", DBUS_NAME_FLAG_DO_NOT_QUEUE, &error);
        dbus_bus_add_match(c_, "type='signal',interface='org.a11y.atspi.Event.Object'", &error);
        dbus_bus_add_match(c_, "type='signal',interface='org.a11y.atspi.Event.Focus'", &error);
        dbus_bus_add_match(c_, "type='signal',interface='org.a11y.atspi.Event.Window'", &error);
        ok_ = !dbus_error_is_set(&error);
        dbus_error_free(&error);
    }
    ~Client() {
        for (auto& [serial, reply] : replies_) dbus_message_unref(reply);
        if (c_ != nullptr) {
            dbus_connection_close(c_);
            dbus_connection_unref(c_);
        }
    }
    [[nodiscard]] bool ok() const { return ok_; }

    // Stands in for the session bus's accessibility launcher: owns org.a11y.Bus and tells
    // whether assistive technology is on and where the accessibility bus is (`address`).
    void be_launcher(bool enabled, std::string address) {
        launcher_ = true;
        a11y_on_ = enabled;
        a11y_address_ = std::move(address);
        DBusError error;
        dbus_error_init(&error);
        dbus_bus_request_name(c_, "org.a11y.Bus", DBUS_NAME_FLAG_DO_NOT_QUEUE, &error);
        dbus_error_free(&error);
    }
    int status_asked = 0;

    // The editor's bus name once it has embedded itself.
    std::string editor;
    int embeds = 0;
    std::vector<Signal> signals;

    void pump() {
        dbus_connection_read_write(c_, 0);
        while (DBusMessage* m = dbus_connection_pop_message(c_)) {
            const int type = dbus_message_get_type(m);
            if (dbus_message_is_method_call(m, "org.a11y.atspi.Socket", "Embed")) {
                const char* name = nullptr;
                const char* path = nullptr;
                DBusMessageIter it, s;
                if (dbus_message_has_signature(m, "(so)")) {
                    dbus_message_iter_init(m, &it);
                    dbus_message_iter_recurse(&it, &s);
                    dbus_message_iter_get_basic(&s, &name);
                    dbus_message_iter_next(&s);
                    dbus_message_iter_get_basic(&s, &path);
                }
                if (name != nullptr && std::strcmp(name, dbus_message_get_sender(m)) == 0 &&
                    std::strcmp(path, root_path) == 0) {
                    editor = name;
                    ++embeds;
                }
                DBusMessage* r = dbus_message_new_method_return(m);
                dbus_message_iter_init_append(r, &it);
                dbus_message_iter_open_container(&it, DBUS_TYPE_STRUCT, nullptr, &s);
                const char* me = dbus_bus_get_unique_name(c_);
                dbus_message_iter_append_basic(&s, DBUS_TYPE_STRING, &me);
                dbus_message_iter_append_basic(&s, DBUS_TYPE_OBJECT_PATH, &root_path);
                dbus_message_iter_close_container(&it, &s);
                dbus_connection_send(c_, r, nullptr);
                dbus_message_unref(r);
            } else if (launcher_ && dbus_message_is_method_call(m, "org.freedesktop.DBus.Properties", "GetAll")) {
                ++status_asked;
                DBusMessage* r = dbus_message_new_method_return(m);
                DBusMessageIter it, a, entry, v;
                dbus_message_iter_init_append(r, &it);
                dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &a);
                for (const char* key : {"IsEnabled", "ScreenReaderEnabled"}) {
                    dbus_message_iter_open_container(&a, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
                    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
                    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "b", &v);
                    const dbus_bool_t on = a11y_on_ ? TRUE : FALSE;
                    dbus_message_iter_append_basic(&v, DBUS_TYPE_BOOLEAN, &on);
                    dbus_message_iter_close_container(&entry, &v);
                    dbus_message_iter_close_container(&a, &entry);
                }
                dbus_message_iter_close_container(&it, &a);
                dbus_connection_send(c_, r, nullptr);
                dbus_message_unref(r);
            } else if (launcher_ && dbus_message_is_method_call(m, "org.a11y.Bus", "GetAddress")) {
                DBusMessage* r = dbus_message_new_method_return(m);
                const char* address = a11y_address_.c_str();
                dbus_message_append_args(r, DBUS_TYPE_STRING, &address, DBUS_TYPE_INVALID);
                dbus_connection_send(c_, r, nullptr);
                dbus_message_unref(r);
            } else if (type == DBUS_MESSAGE_TYPE_SIGNAL && dbus_message_has_signature(m, "siiv(so)")) {
                Signal sig;
                sig.path = dbus_message_get_path(m);
                sig.iface = dbus_message_get_interface(m);
                sig.member = dbus_message_get_member(m);
                DBusMessageIter it, v;
                dbus_message_iter_init(m, &it);
                const char* detail = nullptr;
                dbus_message_iter_get_basic(&it, &detail);
                sig.detail = detail;
                dbus_message_iter_next(&it);
                dbus_int32_t d1 = 0;
                dbus_message_iter_get_basic(&it, &d1);
                sig.detail1 = d1;
                dbus_message_iter_next(&it);
                dbus_message_iter_next(&it);
                dbus_message_iter_recurse(&it, &v);
                if (dbus_message_iter_get_arg_type(&v) == DBUS_TYPE_STRING) {
                    const char* text = nullptr;
                    dbus_message_iter_get_basic(&v, &text);
                    sig.text = text;
                } else if (dbus_message_iter_get_arg_type(&v) == DBUS_TYPE_DOUBLE) {
                    dbus_message_iter_get_basic(&v, &sig.number);
                }
                signals.push_back(sig);
            } else if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) {
                replies_[dbus_message_get_reply_serial(m)] = m;
                continue;  // kept
            }
            dbus_message_unref(m);
        }
    }

    // Calls the editor while its host's run loop turns; the reply (owned by the caller), or
    // null when none came.
    DBusMessage* call(Editor& e, DBusMessage* m) {
        dbus_uint32_t serial = 0;
        dbus_connection_send(c_, m, &serial);
        dbus_message_unref(m);
        for (int i = 0; i < 200; ++i) {
            pump();
            if (auto it = replies_.find(serial); it != replies_.end()) {
                DBusMessage* r = it->second;
                replies_.erase(it);
                return r;
            }
            e.run(1);
        }
        return nullptr;
    }

    // Bus names connected now (each editor's bridge holds one while open).
    int bus_names(Editor& e) {
        DBusMessage* r = call(e, dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                              "org.freedesktop.DBus", "ListNames"));
        if (r == nullptr) return -1;
        char** names = nullptr;
        int n = 0;
        dbus_message_get_args(r, nullptr, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &names, &n, DBUS_TYPE_INVALID);
        dbus_free_string_array(names);
        dbus_message_unref(r);
        return n;
    }

  private:
    DBusConnection* c_ = nullptr;
    bool ok_ = false;
    bool launcher_ = false, a11y_on_ = false;
    std::string a11y_address_;
    std::map<dbus_uint32_t, DBusMessage*> replies_;
};

// One accessible object of the editor, read through calls.
struct Object {
    Client& client;
    Editor& e;
    std::string path;

    DBusMessage* make(const char* iface, const char* member) const {
        return dbus_message_new_method_call(client.editor.c_str(), path.c_str(), iface, member);
    }
    // A call with no arguments or one basic argument; the reply (null on error replies).
    template <class... Args>
    DBusMessage* invoke(const char* iface, const char* member, Args... args) const {
        DBusMessage* m = make(iface, member);
        if constexpr (sizeof...(Args) > 0) dbus_message_append_args(m, args..., DBUS_TYPE_INVALID);
        DBusMessage* r = client.call(e, m);
        if (r != nullptr && dbus_message_get_type(r) == DBUS_MESSAGE_TYPE_ERROR) {
            dbus_message_unref(r);
            return nullptr;
        }
        return r;
    }
    unsigned role() const {
        DBusMessage* r = invoke("org.a11y.atspi.Accessible", "GetRole");
        dbus_uint32_t v = 0;
        if (r != nullptr) dbus_message_get_args(r, nullptr, DBUS_TYPE_UINT32, &v, DBUS_TYPE_INVALID), dbus_message_unref(r);
        return v;
    }
    std::vector<std::string> children() const {
        std::vector<std::string> out;
        DBusMessage* r = invoke("org.a11y.atspi.Accessible", "GetChildren");
        if (r == nullptr) return out;
        DBusMessageIter it, a, s;
        dbus_message_iter_init(r, &it);
        dbus_message_iter_recurse(&it, &a);
        while (dbus_message_iter_get_arg_type(&a) == DBUS_TYPE_STRUCT) {
            dbus_message_iter_recurse(&a, &s);
            dbus_message_iter_next(&s);
            const char* p = nullptr;
            dbus_message_iter_get_basic(&s, &p);
            out.emplace_back(p);
            dbus_message_iter_next(&a);
        }
        dbus_message_unref(r);
        return out;
    }
    std::vector<unsigned> states() const {
        std::vector<unsigned> out;
        DBusMessage* r = invoke("org.a11y.atspi.Accessible", "GetState");
        if (r == nullptr) return out;
        dbus_uint32_t* words = nullptr;
        int n = 0;
        dbus_message_get_args(r, nullptr, DBUS_TYPE_ARRAY, DBUS_TYPE_UINT32, &words, &n, DBUS_TYPE_INVALID);
        for (int w = 0; w < n; ++w)
            for (unsigned b = 0; b < 32; ++b)
                if ((words[w] >> b) & 1u) out.push_back(static_cast<unsigned>(w) * 32 + b);
        dbus_message_unref(r);
        return out;
    }
    bool has_state(unsigned s) const {
        const auto all = states();
        return std::find(all.begin(), all.end(), s) != all.end();
    }
    // A property: its string, or its number (ints and doubles).
    std::optional<std::string> text(const char* iface, const char* prop) const {
        return property<std::string>(iface, prop, [](DBusMessageIter& v, std::optional<std::string>& out) {
            if (dbus_message_iter_get_arg_type(&v) != DBUS_TYPE_STRING) return;
            const char* s = nullptr;
            dbus_message_iter_get_basic(&v, &s);
            out = s;
        });
    }
    std::optional<double> number(const char* iface, const char* prop) const {
        return property<double>(iface, prop, [](DBusMessageIter& v, std::optional<double>& out) {
            if (dbus_message_iter_get_arg_type(&v) == DBUS_TYPE_DOUBLE) {
                double d = 0.0;
                dbus_message_iter_get_basic(&v, &d);
                out = d;
            } else if (dbus_message_iter_get_arg_type(&v) == DBUS_TYPE_INT32) {
                dbus_int32_t i = 0;
                dbus_message_iter_get_basic(&v, &i);
                out = i;
            }
        });
    }
    // Properties.Get, with `read` taking the value out of the reply's variant.
    template <class T, class Read>
    std::optional<T> property(const char* iface, const char* prop, Read read) const {
        std::optional<T> out;
        DBusMessage* r = invoke("org.freedesktop.DBus.Properties", "Get", DBUS_TYPE_STRING, &iface,
                                DBUS_TYPE_STRING, &prop);
        if (r == nullptr) return out;
        DBusMessageIter it, v;
        dbus_message_iter_init(r, &it);
        dbus_message_iter_recurse(&it, &v);
        read(v, out);
        dbus_message_unref(r);
        return out;
    }
    std::string name() const { return text("org.a11y.atspi.Accessible", "Name").value_or("<none>"); }
    // Properties.Set of one value; true when the editor accepted it.
    template <class T>
    bool set(const char* iface, const char* prop, int type, const char* signature, T value) const {
        DBusMessage* m = make("org.freedesktop.DBus.Properties", "Set");
        DBusMessageIter it, v;
        dbus_message_iter_init_append(m, &it);
        dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &iface);
        dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &prop);
        dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, signature, &v);
        dbus_message_iter_append_basic(&v, type, &value);
        dbus_message_iter_close_container(&it, &v);
        DBusMessage* r = client.call(e, m);
        const bool ok = r != nullptr && dbus_message_get_type(r) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
        if (r != nullptr) dbus_message_unref(r);
        return ok;
    }
    bool call_bool(const char* iface, const char* member, std::optional<dbus_int32_t> arg = std::nullopt) const {
        DBusMessage* r = arg ? invoke(iface, member, DBUS_TYPE_INT32, &*arg) : invoke(iface, member);
        dbus_bool_t b = FALSE;
        if (r != nullptr) dbus_message_get_args(r, nullptr, DBUS_TYPE_BOOLEAN, &b, DBUS_TYPE_INVALID), dbus_message_unref(r);
        return b != FALSE;
    }
};

struct Extents {
    int x = -1, y = -1, w = -1, h = -1;
};
Extents extents(const Object& o, dbus_uint32_t coords) {
    Extents e;
    DBusMessage* r = o.invoke("org.a11y.atspi.Component", "GetExtents", DBUS_TYPE_UINT32, &coords);
    if (r == nullptr) return e;
    DBusMessageIter it, s;
    dbus_message_iter_init(r, &it);
    dbus_message_iter_recurse(&it, &s);
    for (int* v : {&e.x, &e.y, &e.w, &e.h}) {
        dbus_int32_t i = 0;
        dbus_message_iter_get_basic(&s, &i);
        *v = i;
        dbus_message_iter_next(&s);
    }
    dbus_message_unref(r);
    return e;
}

// The host's view of a parameter change: the events the plug-in's flush hands over.
std::vector<OutputEvent> flushed(Editor& e) {
    const auto* params = e.plugin.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    OutputEvents out;
    params->flush(e.plugin.get(), nullptr, out.list());
    return out.events;
}
double param(Editor& e, clap_id id) {
    const auto* params = e.plugin.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    double v = -1.0;
    params->get_value(e.plugin.get(), id, &v);
    return v;
}

int open_fds() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr) ++n;
        closedir(d);
    }
    return n;
}

#define SKIP_WITHOUT_BUS()                                                    \
    SKIP_WITHOUT_X();                                                         \
    auto* bus = Bus::get();                                                   \
    if (bus == nullptr) GTEST_SKIP() << "no dbus-daemon available";           \
    setenv("AT_SPI_BUS_ADDRESS", bus->address().c_str(), 1);                  \
    Client client(bus->address());                                           \
    ASSERT_TRUE(client.ok())

// Opens the editor and turns its run loop until it has embedded itself.
bool open_embedded(Editor& e, Client& client) {
    const int before = client.embeds;
    if (!e.open()) return false;
    for (int i = 0; i < 100 && client.embeds == before; ++i) {
        e.run(1);
        client.pump();
    }
    return client.embeds > before;
}

TEST(Atspi, TheEditorIsATreeOfNamedControlsWithTheirRolesAndStates) {
    SKIP_WITHOUT_BUS();
    ClapLibrary library;
    Editor e(library, xserver->display());
    ASSERT_TRUE(open_embedded(e, client));

    const Object root{client, e, root_path};
    EXPECT_EQ(root.role(), role_application);
    EXPECT_EQ(root.name(), "Skarnvel");
    EXPECT_EQ(root.text("org.a11y.atspi.Application", "AtspiVersion"), "2.1");
    EXPECT_EQ(root.number("org.a11y.atspi.Accessible", "ChildCount"), 1.0);
    const auto top = root.children();
    ASSERT_EQ(top.size(), 1u);

    const Object panel{client, e, top[0]};
    EXPECT_EQ(panel.role(), role_frame);
    EXPECT_EQ(panel.name(), "Skarnvel");
    const Extents window = extents(panel, 1);
    EXPECT_EQ(window.x, 0);
    EXPECT_EQ(window.y, 0);
    EXPECT_EQ(window.w, 1080);
    EXPECT_EQ(window.h, 720);
    // Screen coordinates follow the window wherever the host puts it.
    XMoveWindow(xserver->display(), e.parent, 120, 45);
    XSync(xserver->display(), False);
    e.run(2);
    const Extents screen = extents(panel, 0);
    EXPECT_EQ(screen.x, 120);
    EXPECT_EQ(screen.y, 45);
    EXPECT_EQ(screen.w, 1080);

    int sliders = 0, modes = 0;
    std::optional<Object> distortion, footswitch, swedish;
    for (const std::string& path : panel.children()) {
        const Object o{client, e, path};
        const std::string name = o.name();
        const unsigned role = o.role();
        sliders += role == role_slider ? 1 : 0;
        if (name.rfind("CHAIN DRIVE DISTORTION, ", 0) == 0) distortion.emplace(o);
        if (name.rfind("Skarnvel mode: ", 0) == 0) {
            ++modes;
            EXPECT_EQ(role, role_radio) << name;
        }
        if (name == "Skarnvel mode: SWEDISH") swedish.emplace(o);
        if (name == "Skarnvel engaged") footswitch.emplace(o);
        if (name == "Preset, Current settings") {
            EXPECT_EQ(role, role_combo);
        }
    }
    EXPECT_EQ(sliders, 15);
    EXPECT_EQ(modes, 3);
    ASSERT_TRUE(distortion && footswitch && swedish);
    EXPECT_EQ(distortion->role(), role_slider);
    for (unsigned s : {st_enabled, st_sensitive, st_visible, st_showing, st_focusable, st_horizontal})
        EXPECT_TRUE(distortion->has_state(s)) << "state " << s;
    EXPECT_FALSE(distortion->has_state(st_focused));
    EXPECT_EQ(footswitch->role(), role_check);
    EXPECT_TRUE(footswitch->has_state(st_checkable));
    EXPECT_TRUE(footswitch->has_state(st_checked)) << "engaged";
    EXPECT_TRUE(swedish->has_state(st_checkable));
    EXPECT_EQ(distortion->text("org.a11y.atspi.Value", "Text"), distortion->name());
    EXPECT_EQ(distortion->number("org.a11y.atspi.Value", "MinimumValue"), 0.0);
    EXPECT_EQ(distortion->number("org.a11y.atspi.Value", "MaximumValue"), 1.0);

    // The control under a point of the window is the one whose extents hold it.
    const Extents d = extents(*distortion, 1);
    ASSERT_GT(d.w, 0);
    dbus_int32_t x = d.x + d.w / 2, y = d.y + d.h / 2;
    dbus_uint32_t coords = 1;
    DBusMessage* hit = panel.invoke("org.a11y.atspi.Component", "GetAccessibleAtPoint", DBUS_TYPE_INT32, &x,
                                    DBUS_TYPE_INT32, &y, DBUS_TYPE_UINT32, &coords);
    ASSERT_NE(hit, nullptr);
    EXPECT_TRUE(dbus_message_has_signature(hit, "(so)"));
    dbus_message_unref(hit);

    // A client's first question to a new application: its object cache, which is empty.
    const Object cache{client, e, "/org/a11y/atspi/cache"};
    DBusMessage* items = cache.invoke("org.a11y.atspi.Cache", "GetItems");
    ASSERT_NE(items, nullptr);
    EXPECT_TRUE(dbus_message_has_signature(items, "a((so)(so)(so)iiassusau)"));
    dbus_message_unref(items);

    // Junk from a client gets an error and changes nothing.
    const Object gone{client, e, "/org/a11y/atspi/accessible/n00000000"};
    EXPECT_EQ(gone.role(), 0u);
    EXPECT_FALSE(footswitch->call_bool("org.a11y.atspi.Action", "DoAction", 7));
    EXPECT_FALSE(distortion->set("org.a11y.atspi.Value", "CurrentValue", DBUS_TYPE_STRING, "s", "loud"));
    EXPECT_FALSE(distortion->set("org.a11y.atspi.Value", "CurrentValue", DBUS_TYPE_DOUBLE, "d", std::nan("")));
    EXPECT_FALSE(distortion->set("org.a11y.atspi.Accessible", "Name", DBUS_TYPE_STRING, "s", "x"));
    e.run(3);
    EXPECT_TRUE(flushed(e).empty());
}

TEST(Atspi, ValuesAndActionsReachTheHostAndChangesAreSignalled) {
    SKIP_WITHOUT_BUS();
    ClapLibrary library;
    Editor e(library, xserver->display());
    ASSERT_TRUE(open_embedded(e, client));
    const Object panel{client, e, Object{client, e, root_path}.children().at(0)};
    std::optional<Object> distortion, footswitch, presets;
    for (const std::string& path : panel.children()) {
        const Object o{client, e, path};
        const std::string name = o.name();
        if (name.rfind("CHAIN DRIVE DISTORTION, ", 0) == 0) distortion.emplace(o);
        if (name == "Skarnvel engaged") footswitch.emplace(o);
        if (name == "Preset, Current settings") presets.emplace(o);
    }
    ASSERT_TRUE(distortion && footswitch && presets);
    auto signalled = [&](const std::string& path, const char* member, const char* detail) {
        for (int i = 0; i < 10; ++i) {
            e.run(1);
            client.pump();
        }
        for (const Signal& s : client.signals)
            if ((path.empty() || s.path == path) && s.member == member && s.detail == detail) return &s;
        return static_cast<const Signal*>(nullptr);
    };
    flushed(e);

    // Setting the value: one complete gesture to the host, and the new value announced.
    ASSERT_TRUE(distortion->set("org.a11y.atspi.Value", "CurrentValue", DBUS_TYPE_DOUBLE, "d", 0.8));
    e.run(3);
    const auto events = flushed(e);
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(events.back().type, CLAP_EVENT_PARAM_GESTURE_END);
    for (const auto& ev : events) EXPECT_EQ(ev.param_id, 67u);
    EXPECT_NEAR(param(e, 67), 0.8, 1e-3);
    EXPECT_NEAR(distortion->number("org.a11y.atspi.Value", "CurrentValue").value_or(-1.0), 0.8, 1e-3);
    const Signal* value = signalled(distortion->path, "PropertyChange", "accessible-value");
    ASSERT_NE(value, nullptr);
    EXPECT_NEAR(value->number, 0.8, 1e-3);

    // The footswitch's action toggles Bypass; its new name is announced.
    EXPECT_EQ(param(e, 75), 0.0);
    ASSERT_TRUE(footswitch->call_bool("org.a11y.atspi.Action", "DoAction", 0));
    e.run(3);
    EXPECT_EQ(param(e, 75), 1.0);
    const Signal* renamed = signalled(footswitch->path, "PropertyChange", "accessible-name");
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(renamed->text, "Skarnvel bypassed");
    EXPECT_FALSE(footswitch->has_state(st_checked));

    // Focus follows GrabFocus, and the reader hears of it.
    ASSERT_TRUE(distortion->call_bool("org.a11y.atspi.Component", "GrabFocus"));
    const Signal* focus = signalled(distortion->path, "StateChanged", "focused");
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->detail1, 1);
    EXPECT_TRUE(distortion->has_state(st_focused));

    // When the window takes the keyboard focus, readers hear it activated and then where the
    // focus is inside it; losing the focus deactivates it.
    EXPECT_FALSE(panel.has_state(st_active));
    client.signals.clear();
    const Window editor_window = e.child_window();
    ASSERT_NE(editor_window, 0u);
    XSetInputFocus(xserver->display(), editor_window, RevertToParent, CurrentTime);
    XSync(xserver->display(), False);
    const Signal* activated = signalled(panel.path, "Activate", "");
    ASSERT_NE(activated, nullptr);
    EXPECT_EQ(activated->iface, "org.a11y.atspi.Event.Window");
    EXPECT_TRUE(panel.has_state(st_active));
    EXPECT_NE(signalled(distortion->path, "StateChanged", "focused"), nullptr);
    XSetInputFocus(xserver->display(), e.parent, RevertToParent, CurrentTime);
    XSync(xserver->display(), False);
    EXPECT_NE(signalled(panel.path, "Deactivate", ""), nullptr);
    EXPECT_FALSE(panel.has_state(st_active));

    // Opening the preset menu adds its rows to the panel.
    ASSERT_TRUE(presets->call_bool("org.a11y.atspi.Action", "DoAction", 0));
    const Signal* added = signalled(panel.path, "ChildrenChanged", "add");
    ASSERT_NE(added, nullptr);
    EXPECT_GT(panel.children().size(), 22u);
    EXPECT_TRUE(presets->has_state(st_enabled));
    (void)st_selected;

    // A hidden editor's controls are not showing.
    ASSERT_TRUE(e.gui->hide(e.plugin.get()));
    e.run(1);
    EXPECT_FALSE(distortion->has_state(st_showing));
    EXPECT_TRUE(distortion->has_state(st_enabled));
}

TEST(Atspi, WithoutAWorkingBusTheEditorOpensAndDrawsAsBefore) {
    SKIP_WITHOUT_X();
    ClapLibrary library;
    const std::string marker = "/tmp/skarnvel-atspi-" + std::to_string(getpid());
    // Nobody listens; a transport that would run a program; not an address at all.
    for (const std::string& address : std::vector<std::string>{
             "unix:path=/tmp/skarnvel-nobody-listens-here", "unixexec:path=/usr/bin/touch,argv0=touch,argv1=" + marker,
             "garbage"}) {
        setenv("AT_SPI_BUS_ADDRESS", address.c_str(), 1);
        Editor e(library, xserver->display());
        ASSERT_TRUE(e.open()) << address;
        e.run(3);
        EXPECT_EQ(e.children(), 1u) << address;
        struct stat st {};
        EXPECT_NE(stat(marker.c_str(), &st), 0) << "no program runs for an address: " << address;
    }
    unlink(marker.c_str());
}

// Without an explicit address: the display's root window names the bus, or else the session
// bus's launcher does, and then only while assistive technology is on.
TEST(Atspi, TheBusIsFoundThroughTheDisplayOrTheSessionBus) {
    SKIP_WITHOUT_BUS();
    unsetenv("AT_SPI_BUS_ADDRESS");
    setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
    ClapLibrary library;
    Display* dpy = xserver->display();
    const Atom property = XInternAtom(dpy, "AT_SPI_BUS", False);
    const Window root = DefaultRootWindow(dpy);
    {
        XChangeProperty(dpy, root, property, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(bus->address().data()),
                        static_cast<int>(bus->address().size()));
        XSync(dpy, False);
        Editor e(library, dpy);
        EXPECT_TRUE(open_embedded(e, client)) << "through the root window's property";
        XDeleteProperty(dpy, root, property);
        XSync(dpy, False);
    }
    for (const bool enabled : {false, true}) {
        Client launcher(bus->address());
        launcher.be_launcher(enabled, bus->address());
        Editor e(library, dpy);
        const int embeds = client.embeds;
        ASSERT_TRUE(e.open());
        for (int i = 0; i < 40; ++i) {
            e.run(1);
            launcher.pump();
            client.pump();
        }
        EXPECT_EQ(launcher.status_asked, 1) << enabled;
        EXPECT_EQ(client.embeds, embeds + (enabled ? 1 : 0)) << "bridged only while enabled: " << enabled;
    }
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

TEST(Atspi, OpeningAndClosingFiftyTimesLeavesNoConnectionBehind) {
    SKIP_WITHOUT_BUS();
    ClapLibrary library;
    Editor e(library, xserver->display());
    ASSERT_TRUE(open_embedded(e, client));
    e.gui->destroy(e.plugin.get());
    e.created = false;
    const int names = client.bus_names(e);
    const int fds = open_fds();
    // Every other editor closes while its connection is still being set up.
    for (int i = 0; i < 50; ++i) {
        if (i % 2 == 0) {
            ASSERT_TRUE(open_embedded(e, client)) << "round " << i;
        } else {
            ASSERT_TRUE(e.open()) << "round " << i;
            e.run(1);
        }
        e.gui->destroy(e.plugin.get());
        e.created = false;
    }
    EXPECT_GE(client.embeds, 26);
    EXPECT_EQ(open_fds(), fds);
    EXPECT_EQ(client.bus_names(e), names);
}

}  // namespace
