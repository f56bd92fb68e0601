// The editor on the accessibility bus, as a screen reader sees it: a private bus (its own
// dbus-daemon), a stand-in for the registry that answers Embed, and the editor opened through
// the built CLAP bundle. The test talks to the editor as a D-Bus client: the tree, roles and
// states, values and actions that reach the host as gestures, and the events of a frame.
#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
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

// The VST3 harness before X11's macros (atspi_client.h brings those).
#include "pluginterfaces/gui/iplugview.h"
#include "vst3_frame.h"
#include "vst3_host_harness.h"

#include "atspi_client.h"
#include "xembed_host.h"
#include <X11/Xatom.h>
#include <X11/keysym.h>

namespace {

using namespace skarnvel::test;
using namespace atspi_client;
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
                   st_checked = ATSPI_STATE_CHECKED, st_selected = ATSPI_STATE_SELECTED, st_active = ATSPI_STATE_ACTIVE,
                   st_editable = ATSPI_STATE_EDITABLE, st_expandable = ATSPI_STATE_EXPANDABLE,
                   st_expanded = ATSPI_STATE_EXPANDED;
constexpr unsigned role_list = ATSPI_ROLE_LIST, role_list_item = ATSPI_ROLE_LIST_ITEM, role_panel = ATSPI_ROLE_PANEL;
constexpr unsigned relation_member_of = ATSPI_RELATION_MEMBER_OF;
#else
constexpr unsigned role_application = 75, role_frame = 23, role_slider = 51, role_radio = 44, role_check = 7,
                   role_combo = 11;
constexpr unsigned st_enabled = 8, st_sensitive = 24, st_visible = 30, st_showing = 25, st_focusable = 11,
                   st_focused = 12, st_horizontal = 14, st_checkable = 41, st_checked = 4, st_selected = 23,
                   st_active = 1, st_editable = 7, st_expandable = 9, st_expanded = 10;
constexpr unsigned role_list = 31, role_list_item = 32, role_panel = 39;
constexpr unsigned relation_member_of = 5;
#endif

// The -1 defaults survive a failed call, so a missing answer cannot pass for a real rectangle at
// the origin.
struct Extents {
    int x = -1, y = -1, w = -1, h = -1;
};
// The tests pass 0 for coordinates on the screen and 1 for coordinates relative to the editor's
// window.
Extents extents(const Object& o, dbus_uint32_t coords) {
    Extents e;
    DBusMessage* r = o.invoke("org.a11y.atspi.Component", "GetExtents", DBUS_TYPE_UINT32, &coords);
    if (r == nullptr) return e;
    DBusMessageIter it, s;
    dbus_message_iter_init(r, &it);
    dbus_message_iter_recurse(&it, &s);
    // The reply is one structure of four integers in this order, so the pointers are filled while
    // stepping through it.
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
// An object's attributes (GetAttributes), as "key:value" strings.
std::vector<std::string> attributes(const Object& o) {
    std::vector<std::string> out;
    DBusMessage* r = o.invoke("org.a11y.atspi.Accessible", "GetAttributes");
    if (r == nullptr) return out;
    DBusMessageIter it, a, entry;
    dbus_message_iter_init(r, &it);
    dbus_message_iter_recurse(&it, &a);
    while (dbus_message_iter_get_arg_type(&a) == DBUS_TYPE_DICT_ENTRY) {
        dbus_message_iter_recurse(&a, &entry);
        const char* key = nullptr;
        const char* value = nullptr;
        dbus_message_iter_get_basic(&entry, &key);
        dbus_message_iter_next(&entry);
        dbus_message_iter_get_basic(&entry, &value);
        out.push_back(std::string(key) + ":" + value);
        dbus_message_iter_next(&a);
    }
    dbus_message_unref(r);
    return out;
}

// An object's relations (GetRelationSet): each type with the paths of its targets.
std::vector<std::pair<unsigned, std::vector<std::string>>> relations(const Object& o) {
    std::vector<std::pair<unsigned, std::vector<std::string>>> out;
    DBusMessage* r = o.invoke("org.a11y.atspi.Accessible", "GetRelationSet");
    if (r == nullptr) return out;
    DBusMessageIter it, a, rel, targets, ref;
    dbus_message_iter_init(r, &it);
    dbus_message_iter_recurse(&it, &a);
    while (dbus_message_iter_get_arg_type(&a) == DBUS_TYPE_STRUCT) {
        dbus_message_iter_recurse(&a, &rel);
        dbus_uint32_t type = 0;
        dbus_message_iter_get_basic(&rel, &type);
        dbus_message_iter_next(&rel);
        dbus_message_iter_recurse(&rel, &targets);
        std::vector<std::string> paths;
        while (dbus_message_iter_get_arg_type(&targets) == DBUS_TYPE_STRUCT) {
            dbus_message_iter_recurse(&targets, &ref);
            dbus_message_iter_next(&ref);
            const char* path = nullptr;
            dbus_message_iter_get_basic(&ref, &path);
            paths.emplace_back(path);
            dbus_message_iter_next(&targets);
        }
        out.emplace_back(type, std::move(paths));
        dbus_message_iter_next(&a);
    }
    dbus_message_unref(r);
    return out;
}

// The Text interface's whole text.
std::string whole_text(const Object& o) {
    dbus_int32_t from = 0, to = -1;
    DBusMessage* r = o.invoke("org.a11y.atspi.Text", "GetText", DBUS_TYPE_INT32, &from, DBUS_TYPE_INT32, &to);
    if (r == nullptr) return "<none>";
    const char* text = nullptr;
    dbus_message_get_args(r, nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
    std::string out = text != nullptr ? text : "<none>";
    dbus_message_unref(r);
    return out;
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
    // Starts outside the 0 to 1 range the tests expect, so a value that was never written shows up
    // as a failure.
    double v = -1.0;
    params->get_value(e.plugin.get(), id, &v);
    return v;
}

int open_fds() {
    // The count includes the "." and ".." entries and the descriptor opendir itself uses. That
    // surplus is the same each time, so differences between two counts are exact.
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr) ++n;
        closedir(d);
    }
    return n;
}

// One entry of GetItems: the object, its application and parent, and what it caches.
struct CacheItem {
    // Filled in the order of the wire format by cache_items(), then compared field by field with
    // what the object itself answers.
    std::string path, app, parent;
    int index = -1, child_count = -1;
    std::string name;
    unsigned role = 0;
    std::vector<unsigned> states;
};
std::vector<CacheItem> cache_items(Client& client, Editor& e) {
    std::vector<CacheItem> out;
    const Object cache{client, e, "/org/a11y/atspi/cache"};
    DBusMessage* r = cache.invoke("org.a11y.atspi.Cache", "GetItems");
    // The parsing below steps blindly from field to field, so it relies on this exact signature. A
    // mismatch is recorded as a failure and yields an empty list.
    if (r == nullptr || !dbus_message_has_signature(r, "a((so)(so)(so)iiassusau)")) {
        ADD_FAILURE() << "GetItems";
        if (r != nullptr) dbus_message_unref(r);
        return out;
    }
    // Reads the path out of a (so) reference and moves the outer iterator past it, so successive
    // calls read successive references. The order of the three calls below therefore matters.
    auto ref_path = [](DBusMessageIter* s) {
        DBusMessageIter ref;
        dbus_message_iter_recurse(s, &ref);
        dbus_message_iter_next(&ref);
        const char* p = nullptr;
        dbus_message_iter_get_basic(&ref, &p);
        dbus_message_iter_next(s);
        return std::string(p);
    };
    DBusMessageIter it, a, s;
    dbus_message_iter_init(r, &it);
    dbus_message_iter_recurse(&it, &a);
    while (dbus_message_iter_get_arg_type(&a) == DBUS_TYPE_STRUCT) {
        CacheItem item;
        dbus_message_iter_recurse(&a, &s);
        item.path = ref_path(&s);
        item.app = ref_path(&s);
        item.parent = ref_path(&s);
        dbus_int32_t i = 0;
        dbus_message_iter_get_basic(&s, &i);
        item.index = i;
        dbus_message_iter_next(&s);
        dbus_message_iter_get_basic(&s, &i);
        item.child_count = i;
        // The first step leaves the child count and the second passes the interface list, which
        // puts the iterator on the name.
        dbus_message_iter_next(&s);
        dbus_message_iter_next(&s);  // interfaces
        const char* text = nullptr;
        dbus_message_iter_get_basic(&s, &text);
        item.name = text;
        dbus_message_iter_next(&s);
        dbus_uint32_t role = 0;
        dbus_message_iter_get_basic(&s, &role);
        item.role = role;
        dbus_message_iter_next(&s);
        dbus_message_iter_next(&s);  // description
        DBusMessageIter words;
        dbus_message_iter_recurse(&s, &words);
        // Numbers the states just as Object::states() does and in the same ascending order, so the
        // two vectors can be compared directly.
        for (unsigned w = 0; dbus_message_iter_get_arg_type(&words) == DBUS_TYPE_UINT32; ++w) {
            dbus_uint32_t bits = 0;
            dbus_message_iter_get_basic(&words, &bits);
            for (unsigned b = 0; b < 32; ++b)
                if ((bits >> b) & 1u) item.states.push_back(w * 32 + b);
            dbus_message_iter_next(&words);
        }
        out.push_back(item);
        dbus_message_iter_next(&a);
    }
    dbus_message_unref(r);
    return out;
}

// A macro and not a function, since skipping and ASSERT must return from the test itself and `bus`
// and `client` must stay in its scope. The address variable is set before an editor opens and
// stays set afterwards, so tests of other ways to find the bus must unset it.
#define SKIP_WITHOUT_BUS()                                          \
    SKIP_WITHOUT_X();                                               \
    auto* bus = Bus::get();                                         \
    if (bus == nullptr) GTEST_SKIP() << "no dbus-daemon available"; \
    setenv("AT_SPI_BUS_ADDRESS", bus->address().c_str(), 1);        \
    Client client(bus->address());                                  \
    ASSERT_TRUE(client.ok())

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

    int sliders = 0;
    std::optional<Object> distortion, footswitch, voicing, presets;
    for (const std::string& path : panel.children()) {
        const Object o{client, e, path};
        const std::string name = o.name();
        const unsigned role = o.role();
        sliders += role == role_slider ? 1 : 0;
        if (name == "CHAIN DRIVE DISTORTION") distortion.emplace(o);
        if (name == "Skarnvel mode") voicing.emplace(o);
        if (name == "Skarnvel") footswitch.emplace(o);
        if (name == "Preset") {
            EXPECT_EQ(role, role_combo);
            presets.emplace(o);
        }
        EXPECT_NE(role, role_radio) << "radio buttons stand in their group: " << name;
    }
    EXPECT_EQ(sliders, 15);
    // The voicing: a panel named once, holding a radio button per voicing named by it alone,
    // each a member of the group with the others.
    ASSERT_TRUE(voicing);
    EXPECT_EQ(voicing->role(), role_panel);
    EXPECT_FALSE(voicing->has_state(st_focusable));
    const auto modes = voicing->children();
    ASSERT_EQ(modes.size(), 3u);
    std::vector<std::string> mode_names;
    for (const std::string& path : modes) {
        const Object o{client, e, path};
        mode_names.push_back(o.name());
        EXPECT_EQ(o.role(), role_radio);
        EXPECT_EQ(o.parent(), voicing->path);
        // Members of one group; not labelled by the panel too, which readers would say twice.
        EXPECT_EQ(relations(o),
                  (std::vector<std::pair<unsigned, std::vector<std::string>>>{{relation_member_of, modes}}));
    }
    EXPECT_EQ(mode_names, (std::vector<std::string>{"CLASSIC", "SWEDISH", "RUPTURE"}));
    const Object swedish{client, e, modes[1]};
    ASSERT_TRUE(distortion && footswitch);
    EXPECT_TRUE(relations(*footswitch).empty());
    EXPECT_EQ(distortion->role(), role_slider);
    for (unsigned s : {st_enabled, st_sensitive, st_visible, st_showing, st_focusable, st_horizontal, st_editable})
        EXPECT_TRUE(distortion->has_state(s)) << "state " << s;
    EXPECT_FALSE(distortion->has_state(st_focused));
    EXPECT_EQ(footswitch->role(), role_check);
    EXPECT_TRUE(footswitch->has_state(st_checkable));
    EXPECT_TRUE(footswitch->has_state(st_checked)) << "engaged";
    // Heard after the name as the face words it, so the name stays while it flips.
    EXPECT_EQ(footswitch->text("org.a11y.atspi.Accessible", "Description"), "engaged");
    EXPECT_TRUE(swedish.has_state(st_checkable));
    // The name stays while the value moves; the Value text is the value alone, said once (no
    // description repeats it).
    EXPECT_EQ(distortion->text("org.a11y.atspi.Value", "Text"), "36 %");  // the default, as the knob formats it
    // Readers speak a slider's `valuetext` attribute, else a number of their own making.
    EXPECT_EQ(attributes(*distortion), std::vector<std::string>{"valuetext:36 %"});
    EXPECT_TRUE(attributes(*footswitch).empty());
    EXPECT_EQ(distortion->text("org.a11y.atspi.Accessible", "Description"), "");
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

    // The preset combo box can expand; its list (empty while closed) is its only child. What it
    // shows (its Text, which readers take as a combo box's value) is the preset alone.
    ASSERT_TRUE(presets);
    EXPECT_EQ(whole_text(*presets), "Current settings");
    EXPECT_EQ(presets->number("org.a11y.atspi.Text", "CharacterCount"), 16.0);
    EXPECT_TRUE(presets->has_state(st_expandable));
    EXPECT_FALSE(presets->has_state(st_expanded));
    const auto lists = presets->children();
    ASSERT_EQ(lists.size(), 1u);
    const Object list{client, e, lists[0]};
    EXPECT_EQ(list.role(), role_list);
    EXPECT_TRUE(list.children().empty());

    // A client's first question to a new application: all its objects at once, each as the
    // object itself answers.
    const auto cached = cache_items(client, e);
    std::vector<std::string> walked;
    std::vector<std::string> todo{root_path};
    while (!todo.empty()) {
        const Object o{client, e, todo.back()};
        todo.pop_back();
        walked.push_back(o.path);
        for (const auto& c : o.children()) todo.push_back(c);
    }
    ASSERT_EQ(cached.size(), walked.size());
    for (const CacheItem& item : cached) {
        EXPECT_NE(std::find(walked.begin(), walked.end(), item.path), walked.end()) << item.path;
        const Object o{client, e, item.path};
        EXPECT_EQ(item.app, root_path);
        EXPECT_EQ(item.name, o.name()) << item.path;
        EXPECT_EQ(item.role, o.role()) << item.path;
        EXPECT_EQ(item.states, o.states()) << item.path;
        EXPECT_EQ(static_cast<std::size_t>(item.child_count), o.children().size()) << item.path;
        if (item.path != root_path) {
            const Object up{client, e, item.parent};
            const auto siblings = up.children();
            ASSERT_LT(static_cast<std::size_t>(item.index), siblings.size()) << item.path;
            EXPECT_EQ(siblings[static_cast<std::size_t>(item.index)], item.path);
        }
    }

    // Junk from a client gets an error and changes nothing.
    const Object gone{client, e, "/org/a11y/atspi/accessible/n00000000"};
    EXPECT_EQ(gone.role(), 0u);
    EXPECT_FALSE(footswitch->call_bool("org.a11y.atspi.Action", "DoAction", 7));
    EXPECT_FALSE(distortion->set("org.a11y.atspi.Value", "CurrentValue", DBUS_TYPE_STRING, "s", "loud"));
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
        if (name == "CHAIN DRIVE DISTORTION") distortion.emplace(o);
        if (name == "Skarnvel") footswitch.emplace(o);
        if (name == "Preset") presets.emplace(o);
    }
    ASSERT_TRUE(distortion && footswitch && presets);
    auto signalled = [&](const std::string& path, const char* member, const char* detail) {
        for (int i = 0; i < 10; ++i) {
            e.run(1);
            e.loop.run_fds(e.plugin.get(), 10);
            client.pump();
        }
        for (const Signal& s : client.signals)
            if ((path.empty() || s.path == path) && s.member == member && s.detail == detail) return &s;
        return static_cast<const Signal*>(nullptr);
    };
    flushed(e);

    // Setting the value: one complete gesture to the host, and the new value announced once.
    client.signals.clear();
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
    EXPECT_EQ(signalled(distortion->path, "PropertyChange", "accessible-name"), nullptr) << "the name stays";
    EXPECT_EQ(distortion->name(), "CHAIN DRIVE DISTORTION");
    EXPECT_EQ(distortion->text("org.a11y.atspi.Value", "Text"), "80 %");
    EXPECT_EQ(attributes(*distortion), std::vector<std::string>{"valuetext:80 %"});

    // Refusals a client survives: no number is ignored, a number out of range is clamped,
    // and both are answered as a success.
    ASSERT_TRUE(distortion->set("org.a11y.atspi.Value", "CurrentValue", DBUS_TYPE_DOUBLE, "d", std::nan("")));
    e.run(3);
    EXPECT_NEAR(param(e, 67), 0.8, 1e-3);
    ASSERT_TRUE(distortion->set("org.a11y.atspi.Value", "CurrentValue", DBUS_TYPE_DOUBLE, "d", 7.5));
    e.run(3);
    EXPECT_NEAR(param(e, 67), 1.0, 1e-6);
    ASSERT_TRUE(distortion->set("org.a11y.atspi.Value", "CurrentValue", DBUS_TYPE_DOUBLE, "d", -3.0));
    e.run(3);
    EXPECT_NEAR(param(e, 67), 0.0, 1e-6);
    flushed(e);

    // The footswitch's action toggles Bypass; the new state is announced once, as the checked
    // state, and the name stays.
    EXPECT_EQ(param(e, 75), 0.0);
    client.signals.clear();
    ASSERT_TRUE(footswitch->call_bool("org.a11y.atspi.Action", "DoAction", 0));
    e.run(3);
    EXPECT_EQ(param(e, 75), 1.0);
    const Signal* unchecked = signalled(footswitch->path, "StateChanged", "checked");
    ASSERT_NE(unchecked, nullptr);
    EXPECT_EQ(unchecked->detail1, 0);
    EXPECT_EQ(signalled(footswitch->path, "PropertyChange", "accessible-name"), nullptr);
    EXPECT_EQ(footswitch->name(), "Skarnvel");
    EXPECT_FALSE(footswitch->has_state(st_checked));
    const Signal* worded = signalled(footswitch->path, "PropertyChange", "accessible-description");
    ASSERT_NE(worded, nullptr);
    EXPECT_EQ(worded->text, "bypassed");
    EXPECT_EQ(footswitch->text("org.a11y.atspi.Accessible", "Description"), "bypassed");

    // While the face is bypassed a knob keeps its name and says "bypassed" as its description,
    // which changes once per knob each way; nothing is renamed.
    EXPECT_EQ(distortion->text("org.a11y.atspi.Accessible", "Description"), "bypassed");
    for (const char* status : {"", "bypassed"}) {
        SCOPED_TRACE(*status != 0 ? "bypassed again" : "engaged");
        client.signals.clear();
        ASSERT_TRUE(footswitch->call_bool("org.a11y.atspi.Action", "DoAction", 0));
        e.run(3);
        EXPECT_EQ(signalled("", "PropertyChange", "accessible-name"), nullptr);
        std::vector<std::string> described;
        for (const Signal& s : client.signals)
            if (s.member == "PropertyChange" && s.detail == "accessible-description" && s.path != footswitch->path) {
                EXPECT_EQ(s.text, status) << s.path;
                described.push_back(s.path);
            }
        EXPECT_GE(described.size(), 10u);
        EXPECT_EQ(std::count(described.begin(), described.end(), distortion->path), 1);
        std::sort(described.begin(), described.end());
        EXPECT_EQ(std::adjacent_find(described.begin(), described.end()), described.end()) << "one each";
        EXPECT_EQ(distortion->name(), "CHAIN DRIVE DISTORTION");
        EXPECT_EQ(distortion->text("org.a11y.atspi.Accessible", "Description"), status);
    }
    EXPECT_EQ(param(e, 75), 1.0);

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

    // Opening the preset menu expands the combo box and fills its list with the rows, the
    // active one selected; clients hear of each and their caches follow.
    const std::size_t top_level = panel.children().size();
    const Object list{client, e, presets->children().at(0)};
    client.signals.clear();
    ASSERT_TRUE(presets->call_bool("org.a11y.atspi.Action", "DoAction", 0));
    const Signal* expanded = signalled(presets->path, "StateChanged", "expanded");
    ASSERT_NE(expanded, nullptr);
    EXPECT_EQ(expanded->detail1, 1);
    EXPECT_TRUE(presets->has_state(st_expanded));
    const Signal* added = signalled(list.path, "ChildrenChanged", "add");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(panel.children().size(), top_level);
    const auto rows = list.children();
    EXPECT_EQ(rows.size(), 16u);
    EXPECT_EQ(client.cache_added.size(), rows.size());
    const std::string active = whole_text(*presets);
    for (const std::string& path : rows) {
        const Object row{client, e, path};
        EXPECT_EQ(row.role(), role_list_item);
        EXPECT_EQ(row.parent(), list.path);
        EXPECT_EQ(row.has_state(st_selected), row.name() == active) << row.name();
    }
    EXPECT_EQ(list.parent(), presets->path);
    // Closing it empties the list again.
    ASSERT_TRUE(presets->call_bool("org.a11y.atspi.Action", "DoAction", 0));
    ASSERT_NE(signalled(list.path, "ChildrenChanged", "remove"), nullptr);
    EXPECT_FALSE(presets->has_state(st_expanded));
    EXPECT_TRUE(list.children().empty());
    EXPECT_EQ(client.cache_removed, 16);

    // A row chosen with the focus on it: the menu closes and the focus goes back to the selector,
    // which shows the chosen preset. Readers hear the row lose the focus before the rows go, the
    // selector take it after they went, and then collapse.
    ASSERT_TRUE(presets->call_bool("org.a11y.atspi.Action", "DoAction", 0));
    ASSERT_NE(signalled(list.path, "ChildrenChanged", "add"), nullptr);
    const Object row{client, e, list.children().at(2)};
    const std::string chosen = row.name();
    ASSERT_TRUE(row.call_bool("org.a11y.atspi.Component", "GrabFocus"));
    ASSERT_NE(signalled(row.path, "StateChanged", "focused"), nullptr);
    client.signals.clear();
    ASSERT_TRUE(row.call_bool("org.a11y.atspi.Action", "DoAction", 0));
    ASSERT_NE(signalled(presets->path, "Focus", ""), nullptr);
    std::vector<std::string> heard;
    for (const Signal& sig : client.signals) {
        if (sig.path == row.path && sig.member == "StateChanged" && sig.detail == "focused")
            heard.push_back("row focused " + std::to_string(sig.detail1));
        if (sig.path == list.path && sig.member == "ChildrenChanged" && sig.detail == "remove" &&
            (heard.empty() || heard.back() != "rows removed"))
            heard.push_back("rows removed");
        if (sig.path == presets->path && sig.member == "StateChanged")
            heard.push_back(sig.detail + " " + std::to_string(sig.detail1));
        if (sig.path == presets->path && sig.member == "Focus") heard.push_back("selector focus");
        if (sig.path == row.path && sig.member != "StateChanged")
            heard.push_back("from the removed row: " + sig.member);
    }
    EXPECT_EQ(heard,
              (std::vector<std::string>{"row focused 0", "rows removed", "focused 1", "selector focus", "expanded 0"}));
    EXPECT_TRUE(presets->has_state(st_focused));
    EXPECT_EQ(whole_text(*presets), chosen);
    EXPECT_EQ(presets->name(), "Preset");

    // A hidden editor's controls are not showing.
    ASSERT_TRUE(e.gui->hide(e.plugin.get()));
    e.run(1);
    EXPECT_FALSE(distortion->has_state(st_showing));
    EXPECT_TRUE(distortion->has_state(st_enabled));
}

TEST(Atspi, DroppingTheFocusGivesItToTheWindowSoTheControlThatTakesItNextIsAnnounced) {
    SKIP_WITHOUT_BUS();
    ClapLibrary library;
    Editor e(library, xserver->display());
    ASSERT_TRUE(open_embedded(e, client));
    const Object panel{client, e, Object{client, e, root_path}.children().at(0)};
    std::optional<Object> distortion;
    for (const std::string& path : panel.children())
        if (const Object o{client, e, path}; o.name() == "CHAIN DRIVE DISTORTION") distortion.emplace(o);
    ASSERT_TRUE(distortion);
    // Signals on `path` (any path when empty) in arrival order, as "member detail detail1".
    auto heard = [&](const std::string& path) {
        for (int i = 0; i < 10; ++i) {
            e.run(1);
            e.loop.run_fds(e.plugin.get(), 10);
            client.pump();
        }
        std::vector<std::string> out;
        for (const Signal& s : client.signals)
            if ((path.empty() || s.path == path) && (s.member == "Focus" || s.detail == "focused"))
                out.push_back(s.member + (s.detail.empty() ? "" : " " + s.detail + " " + std::to_string(s.detail1)));
        return out;
    };
    Display* dpy = xserver->display();
    const Window child = e.child_window();
    ASSERT_NE(child, 0u);
    XSetInputFocus(dpy, child, RevertToParent, CurrentTime);
    XSync(dpy, False);
    // The active window with no control focused holds the focus itself.
    EXPECT_EQ(heard(panel.path), (std::vector<std::string>{"StateChanged focused 1", "Focus"}));
    EXPECT_TRUE(panel.has_state(st_focused));
    ASSERT_TRUE(distortion->call_bool("org.a11y.atspi.Component", "GrabFocus"));
    EXPECT_EQ(heard(distortion->path), (std::vector<std::string>{"StateChanged focused 1", "Focus"}));
    EXPECT_FALSE(panel.has_state(st_focused));

    // Escape drops the focus from the knob: readers see it arrive on the window.
    client.signals.clear();
    xembed::key(dpy, child, XK_Escape, true);
    xembed::key(dpy, child, XK_Escape, false);
    EXPECT_EQ(heard(""), (std::vector<std::string>{"StateChanged focused 0", "StateChanged focused 1", "Focus"}));
    EXPECT_EQ(heard(panel.path), (std::vector<std::string>{"StateChanged focused 1", "Focus"}));
    EXPECT_FALSE(distortion->has_state(st_focused));
    EXPECT_TRUE(panel.has_state(st_focused));

    // Tab brings it back to a control, which is announced as a new arrival.
    client.signals.clear();
    xembed::key(dpy, child, XK_Tab, true);
    xembed::key(dpy, child, XK_Tab, false);
    const auto back = heard("");
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back, (std::vector<std::string>{"StateChanged focused 0", "StateChanged focused 1", "Focus"}));
    EXPECT_EQ(heard(panel.path), std::vector<std::string>{"StateChanged focused 0"});
    EXPECT_FALSE(panel.has_state(st_focused));
}

// Opens a new editor for each unusable address and checks that it still appears and runs.
TEST(Atspi, WithoutAWorkingBusTheEditorOpensAndDrawsAsBefore) {
    SKIP_WITHOUT_X();
    ClapLibrary library;
    // The process id keeps test programs that run at the same time from looking at each other's
    // file.
    const std::string marker = "/tmp/skarnvel-atspi-" + std::to_string(getpid());
    // Nobody listens; a transport that would run a program; not an address at all.
    for (const std::string& address :
         std::vector<std::string>{"unix:path=/tmp/skarnvel-nobody-listens-here",
                                  "unixexec:path=/usr/bin/touch,argv0=touch,argv1=" + marker, "garbage"}) {
        setenv("AT_SPI_BUS_ADDRESS", address.c_str(), 1);
        Editor e(library, xserver->display());
        ASSERT_TRUE(e.open()) << address;
        e.run(3);
        // The single child of the host's window is the editor's own, so it opened in spite of the
        // address.
        EXPECT_EQ(e.children(), 1u) << address;
        struct stat st {};
        // The second address would create the marker file if it were carried out, so a failing
        // stat is the wanted result.
        EXPECT_NE(stat(marker.c_str(), &st), 0) << "no program runs for an address: " << address;
    }
    // Removes the file in case a failing run did create it, so the next check starts without it.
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
            e.loop.run_fds(e.plugin.get(), 30);  // an editor at rest: the host sleeps between ticks
            launcher.pump();
            client.pump();
        }
        EXPECT_EQ(launcher.status_asked, 1) << enabled;
        EXPECT_EQ(client.embeds, embeds + (enabled ? 1 : 0)) << "bridged only while enabled: " << enabled;
    }
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// The host's socket watch answers a reader's call as it arrives: no tick, no frame between.
TEST(Atspi, ACallIsAnsweredThroughTheHostsSocketWatchWithoutATick) {
    SKIP_WITHOUT_BUS();
    ClapLibrary library;
    Editor e(library, xserver->display());
    ASSERT_TRUE(open_embedded(e, client));
    // Without the bus's descriptor in the host's watch, an incoming call would have to wait for a
    // tick.
    EXPECT_GE(e.loop.fds.size(), 2u) << "the X connection and the accessibility bus";
    // Repeated so that the watch is seen to keep working after the first answer.
    for (int i = 0; i < 3; ++i) {
        const char* iface = "org.a11y.atspi.Accessible";
        const char* prop = "Name";
        DBusMessage* m =
            dbus_message_new_method_call(client.editor.c_str(), root_path, "org.freedesktop.DBus.Properties", "Get");
        dbus_message_append_args(m, DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &prop, DBUS_TYPE_INVALID);
        // tick_ms is left at 0, so nothing but the host's descriptors runs during the wait, and a
        // reply can only have come that way. The call consumes `m`; the reply is released below.
        DBusMessage* r = client.call_through_fds(e, m);
        ASSERT_NE(r, nullptr) << "call " << i;
        EXPECT_EQ(dbus_message_get_type(r), DBUS_MESSAGE_TYPE_METHOD_RETURN);
        dbus_message_unref(r);
    }
}

// A reader started after the editor opened: the launcher's status switches on, the editor
// connects and appears; switched off, it leaves the accessibility bus.
TEST(Atspi, TheEditorAppearsWhenAccessibilitySwitchesOnAndLeavesWhenItSwitchesOff) {
    SKIP_WITHOUT_BUS();
    unsetenv("AT_SPI_BUS_ADDRESS");
    setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
    ClapLibrary library;
    Client launcher(bus->address());
    launcher.be_launcher(false, bus->address());
    Editor e(library, xserver->display());
    // Between ticks the host sleeps on the plug-in's sockets: an editor at rest draws nothing,
    // so ticks alone pass too quickly for the bus on a loaded machine.
    auto turn = [&](int n) {
        for (int i = 0; i < n; ++i) {
            e.run(1);
            e.loop.run_fds(e.plugin.get(), 30);
            launcher.pump();
            client.pump();
        }
    };
    const int names = client.bus_names(e);
    const int embeds = client.embeds;
    ASSERT_TRUE(e.open());
    turn(20);
    EXPECT_EQ(client.embeds, embeds) << "off: not on the accessibility bus";
    EXPECT_EQ(client.bus_names(e), names + 1) << "only the session bus, listening";

    launcher.switch_status(true);
    turn(40);
    ASSERT_EQ(client.embeds, embeds + 1) << "switched on: the editor appears";
    EXPECT_EQ(client.bus_names(e), names + 2);
    const Object root{client, e, root_path};
    EXPECT_EQ(root.children().size(), 1u);

    launcher.switch_status(false);
    turn(20);
    EXPECT_EQ(client.bus_names(e), names + 1) << "switched off: the accessibility connection is closed";
    launcher.switch_status(true);
    turn(40);
    EXPECT_EQ(client.embeds, embeds + 2) << "and back when switched on again";

    e.gui->destroy(e.plugin.get());
    e.created = false;
    EXPECT_EQ(client.bus_names(e), names);
    EXPECT_TRUE(e.loop.fds.empty()) << "no socket left in the host's watch";
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

TEST(Atspi, OpeningAndClosingFiftyTimesLeavesNoConnectionBehind) {
    SKIP_WITHOUT_BUS();
    ClapLibrary library;
    Editor e(library, xserver->display());
    // One complete opening and closing comes before the counts, so that what first use leaves open
    // for good is part of the baseline and does not look like a leak.
    ASSERT_TRUE(open_embedded(e, client));
    e.gui->destroy(e.plugin.get());
    e.created = false;
    const int names = client.bus_names(e);
    const int fds = open_fds();
    // Every other editor closes while its connection is still being set up.
    for (int i = 0; i < 50; ++i) {
        // Even rounds wait for the embed; odd rounds close after a single turn, which covers
        // tearing down a connection that is only half set up.
        if (i % 2 == 0) {
            ASSERT_TRUE(open_embedded(e, client)) << "round " << i;
        } else {
            ASSERT_TRUE(e.open()) << "round " << i;
            e.run(1);
        }
        e.gui->destroy(e.plugin.get());
        e.created = false;
    }
    // The first opening plus the 25 even rounds make 26. Odd rounds may or may not get as far as
    // an embed, so this is a lower bound.
    EXPECT_GE(client.embeds, 26);
    // Exact equality: even one descriptor or bus name left behind in 50 rounds fails the test.
    EXPECT_EQ(open_fds(), fds);
    EXPECT_EQ(client.bus_names(e), names);
}

// The VST3 view watches the bus's sockets in the host's run loop too. With the bus connected,
// either closing order leaves nothing registered, in a run loop that drops one registration per
// unregister call and holds a reference on each handler (the SDK's sample host).
TEST(Atspi, AVst3EditorOnTheBusLeavesNoRegistrationInEitherClosingOrder) {
    SKIP_WITHOUT_BUS();
    namespace sb = Steinberg;
    vst3host::Module module;
    vst3host::Plugin plugin(module);
    for (const bool frame_first : {false, true}) {
        SCOPED_TRACE(frame_first ? "setFrame(nullptr), then removed" : "removed, then setFrame(nullptr)");
        guitest::PlugFrame frame;
        frame.sdk_habits = true;
        const Window parent = xserver->make_parent(1080, 720);
        sb::IPlugView* view = plugin.controller->createView(sb::Vst::ViewType::kEditor);
        ASSERT_NE(view, nullptr);
        view->setFrame(&frame);
        const int embeds = client.embeds;
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), sb::kPlatformTypeX11EmbedWindowID), sb::kResultOk);
        // An editor at rest draws nothing, so a tick alone is too short for the bus: between
        // ticks the host sleeps on the view's sockets.
        for (int i = 0; i < 100 && client.embeds == embeds; ++i) {
            XSync(xserver->display(), False);
            frame.run(1);
            frame.wait_fds(30);
            client.pump();
        }
        ASSERT_GT(client.embeds, embeds) << "the editor is on the bus";
        EXPECT_GE(frame.handlers.size(), 2u) << "the X connection and the bus";
        if (frame_first) {
            EXPECT_EQ(view->setFrame(nullptr), sb::kResultOk);
            EXPECT_EQ(view->removed(), sb::kResultOk);
        } else {
            EXPECT_EQ(view->removed(), sb::kResultOk);
            EXPECT_EQ(view->setFrame(nullptr), sb::kResultOk);
        }
        EXPECT_TRUE(frame.handlers.empty());
        EXPECT_TRUE(frame.timers.empty());
        EXPECT_EQ(view->release(), 0u);
        XDestroyWindow(xserver->display(), parent);
    }
}

// Every key the editor's window gets goes to the registry's device-event controller before the
// face acts on it. A registry that never answers costs each key a short wait, never the editor;
// one that consumes every key (a reader taking them as its own commands) keeps them all off the
// face and away from the host.
TEST(Atspi, KeysGoToTheRegistryFirstWhichMayKeepThemAndNeverStallsTheEditor) {
    SKIP_WITHOUT_BUS();
    Display* dpy = xserver->display();
    ClapLibrary library;
    for (const std::optional<bool> verdict :
         {std::optional<bool>{false}, std::optional<bool>{}, std::optional<bool>{true}}) {
        SCOPED_TRACE(!verdict ? "the registry never answers" : *verdict ? "it consumes every key" : "it consumes none");
        client.key_verdict = verdict;
        client.key_events.clear();
        Editor e(library, dpy);
        ASSERT_TRUE(open_embedded(e, client));
        const Window child = e.child_window();
        ASSERT_NE(child, 0u);
        const auto* params = e.plugin.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
        ASSERT_NE(params, nullptr);
        auto distortion = [&] {
            double v = -1.0;
            params->get_value(e.plugin.get(), 67, &v);
            return v;
        };
        const double before = distortion();
        // Tab onto the first knob and Up, as a host passing keys on sends them.
        for (const KeySym sym : {XK_Tab, XK_Up}) {
            for (const bool press : {true, false}) {
                XEvent ev{};
                ev.xkey.type = press ? KeyPress : KeyRelease;
                ev.xkey.display = dpy;
                ev.xkey.window = child;
                ev.xkey.root = DefaultRootWindow(dpy);
                ev.xkey.keycode = XKeysymToKeycode(dpy, sym);
                ev.xkey.same_screen = True;
                XSendEvent(dpy, child, False, press ? KeyPressMask : KeyReleaseMask, &ev);
            }
        }
        XFlush(dpy);
        const auto start = std::chrono::steady_clock::now();
        auto elapsed = std::chrono::steady_clock::duration{};
        while (elapsed < std::chrono::milliseconds(1500)) {
            e.run(1);
            e.loop.run_fds(e.plugin.get(), 30);
            client.pump();
            elapsed = std::chrono::steady_clock::now() - start;
            if (distortion() != before) break;
        }
        const std::vector<std::pair<bool, unsigned>> told{{true, XKeysymToKeycode(dpy, XK_Tab)},
                                                          {false, XKeysymToKeycode(dpy, XK_Tab)},
                                                          {true, XKeysymToKeycode(dpy, XK_Up)},
                                                          {false, XKeysymToKeycode(dpy, XK_Up)}};
        EXPECT_EQ(client.key_events, told) << "each press and release, in order, with its code";
        if (verdict == true) {
            EXPECT_EQ(distortion(), before) << "a consumed key never reaches the face";
            OutputEvents out;
            params->flush(e.plugin.get(), nullptr, out.list());
            EXPECT_TRUE(out.events.empty()) << "nor the host";
        } else {
            EXPECT_NEAR(distortion(), before + 0.01, 1e-6) << "the keys went on to the face";
            if (!verdict) {
                EXPECT_LT(elapsed, std::chrono::milliseconds(1200)) << "after a short wait for each";
            }
        }
    }
}

}  // namespace
