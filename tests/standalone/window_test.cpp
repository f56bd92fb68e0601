// The standalone program with its window, on a private X server and a private JACK server: it
// opens the plug-in's own face below its settings strip, starts muted when input and output are
// one device, outlives the audio server going away and plays again on a device picked from its
// strip, and closes cleanly from the window manager's close request; its strip works from the
// keyboard. A screenshot of the window is left in the build folder (standalone-window.png).
#include <gtest/gtest.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "jack_midi_out.h"
#include "jack_server.h"
#include "process.h"
// X11 last: its macros clash with names in the headers above.
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "x_server.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using skarnvel::test::Child;
using skarnvel::test::JackServer;
using skarnvel::test::slurp;

namespace {

// The program's top-level window, found by its title (0 until it is mapped).
Window find_window(Display* display, const char* title) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    for (unsigned i = 0; i < count && found == 0; ++i) {
        char* name = nullptr;
        XWindowAttributes attributes{};
        if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
            if (std::string(name) == title && XGetWindowAttributes(display, children[i], &attributes) != 0 &&
                attributes.map_state == IsViewable) {
                found = children[i];
            }
            XFree(name);
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

struct Shot {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
    [[nodiscard]] bool has(unsigned char r, unsigned char g, unsigned char b, int y1) const {
        for (std::size_t at = 0;
             at + 2 < rgb.size() && at / 3 / static_cast<std::size_t>(width) < static_cast<std::size_t>(y1); at += 3) {
            if (rgb[at] == r && rgb[at + 1] == g && rgb[at + 2] == b) return true;
        }
        return false;
    }
    [[nodiscard]] std::size_t colours(int x0, int y0, int x1, int y1) const {
        std::set<unsigned> seen;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
                seen.insert(rgb[at] << 16 | rgb[at + 1] << 8 | rgb[at + 2]);
            }
        }
        return seen.size();
    }
};

Shot grab(Display* display, Window window) {
    Shot shot;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0) return shot;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) return shot;
    shot.width = attributes.width;
    shot.height = attributes.height;
    shot.rgb.resize(static_cast<std::size_t>(shot.width) * shot.height * 3);
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            const std::size_t at = (static_cast<std::size_t>(y) * shot.width + x) * 3;
            shot.rgb[at] = static_cast<unsigned char>(pixel >> 16);
            shot.rgb[at + 1] = static_cast<unsigned char>(pixel >> 8);
            shot.rgb[at + 2] = static_cast<unsigned char>(pixel);
        }
    }
    XDestroyImage(image);
    return shot;
}

void ask_to_close(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

// The strip's height in the window, above the face.
constexpr int strip_height = 124;
// Its buttons: six for the audio, six for the presets, five for MIDI.
constexpr int strip_buttons = 17;

// Waits for the program's window and for its strip (buttons and a status line) and face (the
// face draws its first frames about thirty a second) to be drawn; the last picture taken.
Shot wait_until_drawn(Display* display, Child& app, Window& window) {
    const auto until = std::chrono::steady_clock::now() + 15s;
    while (window == 0 && app.running() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(50ms);
        window = find_window(display, "Skarnvel");
    }
    Shot shot;
    while (window != 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(200ms);
        shot = grab(display, window);
        if (shot.width > 0 && shot.colours(0, 0, shot.width, strip_height) > 8 &&
            shot.colours(0, strip_height, shot.width, shot.height) > 1000) {
            break;
        }
    }
    return shot;
}

// Presses and lets go of a key through XTest, with Shift or Ctrl held when asked, and gives the
// program (and the face, which reads keys once a frame) the time to act on it.
void press(Display* display, KeySym key, KeySym modifier = NoSymbol) {
    const KeyCode held = modifier != NoSymbol ? XKeysymToKeycode(display, modifier) : 0;
    const KeyCode code = XKeysymToKeycode(display, key);
    if (held != 0) XTestFakeKeyEvent(display, held, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (held != 0) XTestFakeKeyEvent(display, held, False, CurrentTime);
    XFlush(display);
    std::this_thread::sleep_for(250ms);
}

class StandaloneWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        jack_set_error_function([](const char*) {});
        jack_set_info_function([](const char*) {});
        dir_ = fs::temp_directory_path() / ("skarnvel-standalone-window-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "config");
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        // The player's presets go here, not into the user's own folder.
        ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(StandaloneWindow, ShowsTheFaceStartsMutedOnOneDeviceAndOutlivesTheServer) {
    SKIP_WITHOUT_X();
    Display* display = xserver->display();
    JackServer server(dir_, 48000);
    ASSERT_TRUE(server.ready()) << server.log();

    Child app;
    // Started from a preset: the strip's preset row names it (the screenshot shows both rows).
    ASSERT_TRUE(
        app.start({SKARNVEL_STANDALONE, "--api", "jack", "--plugin", SKARNVEL_BUILT_CLAP, "--preset", "Bone Saw"},
                  dir_ / "app.out", dir_ / "app.err"));
    Window window = 0;
    // The strip above (buttons and a warning line) and the face below are both drawn, once the
    // audio device is open and the face has drawn its first frames.
    const Shot shot = wait_until_drawn(display, app, window);
    ASSERT_NE(window, 0U) << app.err();
    constexpr int strip = strip_height;
    ASSERT_GT(shot.width, 0);
    stbi_write_png(SKARNVEL_SHOT_DIR "/standalone-window.png", shot.width, shot.height, 3, shot.rgb.data(),
                   shot.width * 3);
    EXPECT_GT(shot.colours(0, 0, shot.width, strip), 8U);
    EXPECT_GT(shot.colours(0, strip, shot.width, shot.height), 1000U);
    // Give the status line its time too: it names the feedback guard once the device is open.
    std::this_thread::sleep_for(500ms);

    // The server leaves: the program stays, says so in its window, and closes cleanly later.
    server.stop();
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(app.running()) << app.err();
    const Shot after = grab(display, window);
    stbi_write_png(SKARNVEL_SHOT_DIR "/standalone-window-stopped.png", after.width, after.height, 3, after.rgb.data(),
                   after.width * 3);

    // The server comes back; a click on the strip's first button (the input device) picks its
    // device and the sound starts again, without a restart of the program: its ports are there.
    JackServer again(dir_, 48000, server.name());
    ASSERT_TRUE(again.ready()) << again.log();
    if (guitest::has_xtest(display)) {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 20, 15, &x, &y, &child);
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XFlush(display);
        jack_status_t status{};
        jack_client_t* look = jack_client_open("skarnvel-look", JackNoStartServer, &status);
        ASSERT_NE(look, nullptr);
        bool back = false;
        for (int i = 0; i < 100 && !back; ++i) {
            std::this_thread::sleep_for(50ms);
            back = jack_port_by_name(look, "skarnvel-standalone:outport 0") != nullptr;
        }
        jack_client_close(look);
        EXPECT_TRUE(back) << "the program did not start again on the server that came back: " << app.err();
    }
    ask_to_close(display, window);
    ASSERT_TRUE(app.wait(10s)) << "the window did not close";
    EXPECT_TRUE(app.exited_with(0)) << app.status() << ": " << app.err();
    const std::string settings = slurp(dir_ / "config" / "skarnvel" / "standalone.conf");
    // One device for input and output ("system"): it started muted, and nobody unmuted it.
    EXPECT_NE(settings.find("muted=yes"), std::string::npos) << settings;
    EXPECT_NE(settings.find("input=system"), std::string::npos) << settings;
    EXPECT_GT(slurp(dir_ / "config" / "skarnvel" / "standalone.state").size(), 16U);
}

// The strip from the keyboard. It starts with the focus on its first button (the input device)
// and muted (one device for input and output); each case types its keys and reads what the
// program saved on closing. Tab runs through the buttons in order (input, output, channel, rate,
// buffer, mute, then the preset row: previous, preset, next, save, rename, delete) and from the
// last into the face, whose own keys then stay its own, and from the face's last control
// (Shift+Tab: its first) back to the strip; F6 goes between the strip and the face; Ctrl+M mutes
// from anywhere. Rate and buffer steps do not show here: the private server runs one rate and one
// period. Save as... takes a typed name and writes the player's preset file.
TEST_F(StandaloneWindow, TheStripWorksFromTheKeyboard) {
    SKIP_WITHOUT_X();
    Display* display = xserver->display();
    if (!guitest::has_xtest(display)) GTEST_SKIP() << "no XTest";
    struct Key {
        KeySym key;
        KeySym modifier = NoSymbol;
    };
    const Key tab{XK_Tab}, space{XK_space};
    const auto tabs = [&](int n, std::vector<Key> then) {
        std::vector<Key> keys(static_cast<std::size_t>(n), tab);
        keys.insert(keys.end(), then.begin(), then.end());
        return keys;
    };
    struct Case {
        const char* what;
        std::vector<Key> keys;
        const char* saved;
        bool ring_after = true;        // false: the face has the keyboard at the end
        const char* preset = nullptr;  // a preset file of the player's the keys write
        const char* loaded = nullptr;  // the preset the pedal holds at the end
    };
    // From the face's first control: Shift+Tab onto the strip's last button, then back to mute
    // (the sixth), and Space.
    std::vector<Key> back_to_mute = tabs(strip_buttons, {});
    back_to_mute.insert(back_to_mute.end(), static_cast<std::size_t>(strip_buttons - 5), {XK_Tab, XK_Shift_L});
    back_to_mute.push_back(space);
    const Case cases[] = {
        {"Tab to mute, Space", {tab, tab, tab, tab, tab, space}, "muted=no"},
        {"M on the strip", {{XK_m}}, "muted=no"},
        {"Tab into the face, Space is the face's", tabs(strip_buttons, {space}), "muted=yes", false},
        {"Save as..., a typed name (M and Space are text there), Enter",
         tabs(9,
              {space, {XK_l, XK_Shift_L}, {XK_i}, {XK_v}, {XK_e}, space, {XK_m}, {XK_BackSpace}, {XK_m}, {XK_Return}}),
         "muted=yes", true, "Live m.oastpreset"},
        {"Page Down twice and Page Up: the first preset",
         {{XK_Next}, {XK_Next}, {XK_Prior}},
         "muted=yes",
         true,
         nullptr,
         "Bass Crusher"},
        {"Save as... with a name that cannot be a file name stays typing, Escape cancels",
         tabs(9, {space, {XK_a}, {XK_slash}, {XK_b}, {XK_Return}, {XK_Escape}}), "muted=yes"},
        {"Shift+Tab from the first button into the face, M is the face's",
         {{XK_Tab, XK_Shift_L}, {XK_m}},
         "muted=yes",
         false},
        {"Ctrl+M while the face has the keyboard", tabs(strip_buttons, {{XK_m, XK_Control_L}}), "muted=no", false},
        // The window is the face's XEmbed embedder: Tab from the face's last control (Shift+Tab
        // from its first) comes back to the strip's first (last) button.
        {"Shift+Tab into the face's last control, Tab back onto the first button, on to mute, Space",
         {{XK_Tab, XK_Shift_L}, tab, tab, tab, tab, tab, tab, space},
         "muted=no"},
        {"Tab into the face's first control, Shift+Tab back onto the last button and on to mute, Space", back_to_mute,
         "muted=no"},
        {"F6 into the face and back to the button left",
         {tab, tab, tab, tab, tab, {XK_F6}, {XK_F6}, space},
         "muted=no"},
        {"Tab to the channel, Space: the second input", {tab, tab, space}, "channel=2"},
        {"Tab to the channel, Space and Enter: stereo", {tab, tab, space, {XK_Return}}, "channel=stereo"},
        {"Tab to the channel, Shift+Space: back round to stereo", {tab, tab, {XK_space, XK_Shift_L}}, "channel=stereo"},
        {"Tab to the channel and back to the input, Left",
         {tab, tab, {XK_Tab, XK_Shift_L}, {XK_Tab, XK_Shift_L}, {XK_Left}},
         "channel=1"},
    };
    JackServer server(dir_, 48000);
    ASSERT_TRUE(server.ready()) << server.log();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir_ / "config" / "skarnvel");
        Child app;
        ASSERT_TRUE(app.start({SKARNVEL_STANDALONE, "--api", "jack", "--plugin", SKARNVEL_BUILT_CLAP}, dir_ / "app.out",
                              dir_ / "app.err"));
        Window window = 0;
        const Shot shot = wait_until_drawn(display, app, window);
        ASSERT_NE(window, 0U) << app.err();
        ASSERT_GT(shot.width, 0);
        // No window manager here: the test gives the window the keyboard as one would.
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XSync(display, False);
        std::this_thread::sleep_for(200ms);
        // The focused button wears its ring; once the keys are typed it is gone exactly when
        // the face has the keyboard.
        EXPECT_TRUE(shot.has(120, 180, 255, strip_height));
        for (const Key& k : c.keys) press(display, k.key, k.modifier);
        EXPECT_EQ(grab(display, window).has(120, 180, 255, strip_height), c.ring_after);
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        // The strip's keyboard is the window's own or its focus window's (an input-only child).
        XWindowAttributes held{};
        const bool on_strip =
            focus == window || (XGetWindowAttributes(display, focus, &held) != 0 && held.c_class == InputOnly);
        EXPECT_EQ(on_strip, c.ring_after) << "the keyboard is not where the ring says";
        ask_to_close(display, window);
        ASSERT_TRUE(app.wait(10s)) << "the window did not close";
        EXPECT_TRUE(app.exited_with(0)) << app.status() << ": " << app.err();
        const std::string settings = slurp(dir_ / "config" / "skarnvel" / "standalone.conf");
        EXPECT_NE(settings.find(c.saved), std::string::npos) << settings;
        const fs::path presets = dir_ / "data" / "Oast" / "Grumvex Audio" / "Skarnvel" / "presets";
        std::vector<std::string> files;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(presets, ec)) files.push_back(e.path().filename().string());
        EXPECT_EQ(files, c.preset != nullptr ? std::vector<std::string>{c.preset} : std::vector<std::string>{});
        fs::remove_all(presets);
        if (c.loaded != nullptr) {
            // The saved pedal sounds as the preset does: the renderer plays the riff through both.
            const std::string render =
                std::string("'") + SKARNVEL_RENDER_TOOL + "' -q --float --plugin '" + SKARNVEL_BUILT_CLAP + "' -o '";
            const fs::path state = dir_ / "config" / "skarnvel" / "standalone.state";
            ASSERT_EQ(std::system((render + (dir_ / "a.wav").string() + "' --state '" + state.string() + "'").c_str()),
                      0);
            ASSERT_EQ(std::system((render + (dir_ / "b.wav").string() + "' --preset '" + c.loaded + "'").c_str()), 0);
            EXPECT_EQ(slurp(dir_ / "a.wav"), slurp(dir_ / "b.wav")) << "the pedal does not hold " << c.loaded;
        }
    }
}

// MIDI learn from the strip (Tab to Learn, Space, then a controller moves) and from the face's
// context menu (Shift+F10 on the face's first control opens the program's menu over it; Enter
// picks "MIDI learn"), with the controllers sent from a JACK MIDI client on the private server;
// the mappings are saved on closing. Then the strip's list offers to forget them all.
TEST_F(StandaloneWindow, MidiLearnFromTheStripAndFromTheFacesMenu) {
    SKIP_WITHOUT_X();
    Display* display = xserver->display();
    if (!guitest::has_xtest(display)) GTEST_SKIP() << "no XTest";
    JackServer server(dir_, 48000);
    ASSERT_TRUE(server.ready()) << server.log();
    skarnvel::test::JackMidiOut pedalboard;  // there before the program: it joins it
    ASSERT_TRUE(pedalboard.ok());
    const auto wait_sent = [&] {
        for (int i = 0; i < 100 && !pedalboard.all_sent(); ++i) std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(150ms);  // the program's loop takes it up
    };
    const auto run = [&](const std::function<void(Window)>& play) {
        Child app;
        ASSERT_TRUE(app.start({SKARNVEL_STANDALONE, "--api", "jack", "--plugin", SKARNVEL_BUILT_CLAP}, dir_ / "app.out",
                              dir_ / "app.err"));
        Window window = 0;
        const Shot shot = wait_until_drawn(display, app, window);
        ASSERT_NE(window, 0U) << app.err();
        for (int i = 0; i < 100 && !pedalboard.connected_to("skarnvel-standalone-midi:in"); ++i) {
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_TRUE(pedalboard.connected_to("skarnvel-standalone-midi:in")) << app.err();
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XSync(display, False);
        std::this_thread::sleep_for(200ms);
        play(window);
        ask_to_close(display, window);
        ASSERT_TRUE(app.wait(10s)) << "the window did not close";
        EXPECT_TRUE(app.exited_with(0)) << app.status() << ": " << app.err();
    };
    const fs::path conf = dir_ / "config" / "skarnvel" / "standalone.conf";

    run([&](Window) {
        // The strip: Tab to Learn (the fifteenth button; its control is the first parameter),
        // Space, and the next controller is taken.
        for (int i = 0; i < 14; ++i) press(display, XK_Tab);
        press(display, XK_space);
        pedalboard.send({0xb0, 20, 5}, 3);
        wait_sent();
        // Into the face (F6, Tab to its first control), that control's menu (Shift+F10), "MIDI
        // learn" (Enter), and a second controller.
        press(display, XK_F6);
        press(display, XK_Tab);
        press(display, XK_F10, XK_Shift_L);
        press(display, XK_Return);
        pedalboard.send({0xb1, 21, 64}, 3);
        wait_sent();
    });
    const std::string learned = slurp(conf);
    EXPECT_NE(learned.find("midi_map=20 66 steps\n"), std::string::npos) << learned;  // "Mode", the first
    EXPECT_NE(learned.find("midi_map=21 "), std::string::npos) << learned;

    run([&](Window) {
        // The list (the last button: Shift+Tab leaves the strip from the first, F6 comes back
        // to the last): Space asks, Enter forgets them all.
        press(display, XK_Tab, XK_Shift_L);
        press(display, XK_F6);
        press(display, XK_space);
        press(display, XK_Return);
    });
    const std::string forgotten = slurp(conf);
    EXPECT_EQ(forgotten.find("midi_map="), std::string::npos) << forgotten;
}

}  // namespace
