// skarnvel-standalone.exe under Wine: it lists what the audio system offers (or says plainly
// that there is nothing), and it opens its window with the plug-in's face embedded, draws it,
// works its strip from the keyboard, and closes cleanly from the window's close request, saving
// its settings in %APPDATA%.
// The screenshot it takes (standalone-wine.png) is left in this build folder.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// The flat UI Automation client calls: their SAFEARRAY, BSTR and VARIANT.
#include <oleauto.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Program {
    PROCESS_INFORMATION process{};
    bool started = false;
    ~Program() {
        if (!started) return;
        if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process.hProcess, 99);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    // Starts the program with `arguments`, its standard output and error into `output`.
    // `program` is the standalone's by default, which is given the build's plug-in.
    bool start(const std::wstring& arguments, const fs::path& output, const wchar_t* program = nullptr) {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE file = CreateFileW(output.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = file;
        si.hStdError = file;
        si.hStdInput = nullptr;
        std::wstring command =
            program != nullptr ? L"\"" + std::wstring(program) + L"\" " + arguments
                               : L"\"" SKARNVEL_STANDALONE_EXE L"\" --plugin \"" SKARNVEL_CLAP_PATH L"\" " + arguments;
        started =
            CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &process) != 0;
        CloseHandle(file);
        return started;
    }
    // The exit code once it ended within `ms`, else -1.
    long wait(DWORD ms) const {
        if (WaitForSingleObject(process.hProcess, ms) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        return static_cast<long>(code);
    }
};

// The program's client area, from the screen, where Wine composes the face's OpenGL window with
// the program's own.
struct Shot {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
    [[nodiscard]] std::set<unsigned> strip_colours() const {
        std::set<unsigned> seen;
        for (std::size_t i = 0; i < static_cast<std::size_t>(width) * 60 && i * 3 + 2 < rgb.size(); ++i) {
            seen.insert(static_cast<unsigned>(rgb[i * 3] << 16 | rgb[i * 3 + 1] << 8 | rgb[i * 3 + 2]));
        }
        return seen;
    }
};

Shot grab(HWND window) {
    Shot shot;
    RECT client{};
    GetClientRect(window, &client);
    const int w = client.right, h = client.bottom;
    if (w <= 0 || h <= 0) return shot;
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, origin.x, origin.y, SRCCOPY);
    shot.width = w;
    shot.height = h;
    shot.rgb.resize(static_cast<std::size_t>(w) * h * 3);
    const auto* px = static_cast<const unsigned char*>(bits);
    for (int i = 0; i < w * h; ++i) {
        shot.rgb[i * 3] = px[i * 4 + 2];
        shot.rgb[i * 3 + 1] = px[i * 4 + 1];
        shot.rgb[i * 3 + 2] = px[i * 4];
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return shot;
}

// The DPI a window is drawn at, read by a process that sees physical pixels itself (set in main
// below), so sizes compare one to one.
UINT window_dpi(HWND window) {
    using ForWindow = UINT(WINAPI*)(HWND);
    const auto for_window = reinterpret_cast<ForWindow>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    const UINT dpi = for_window != nullptr ? for_window(window) : 0;
    return dpi != 0 ? dpi : 96;
}

struct DpiAware {
    DpiAware() {
        using SetContext = BOOL(WINAPI*)(HANDLE);
        if (const auto set = reinterpret_cast<SetContext>(reinterpret_cast<void*>(
                GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
            set != nullptr) {
            set(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-4)));  // per monitor, v2
        }
    }
} dpi_aware;

// The program's window once it is shown, with the face inside (it is created hidden).
HWND shown_window() {
    HWND window = FindWindowW(L"SkarnvelStandalone", L"Skarnvel");
    return window != nullptr && IsWindowVisible(window) ? window : nullptr;
}

fs::path work_dir() {
    fs::path dir = fs::temp_directory_path() / ("skarnvel-standalone-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(dir);
    return dir;
}

TEST(WindowsStandalone, ListsTheDevicesOrSaysThereAreNone) {
    const fs::path dir = work_dir();
    Program run;
    ASSERT_TRUE(run.start(L"--list-devices", dir / "list.txt"));
    EXPECT_EQ(run.wait(60000), 0);
    const std::string out = slurp(dir / "list.txt");
    // Either a system with its devices, or the plain line that there are none.
    const bool listed = out.find("(--api wasapi)") != std::string::npos || out.find("(--api ds)") != std::string::npos;
    const bool none = out.find("no audio devices found (looked in: wasapi, ds)") != std::string::npos;
    EXPECT_TRUE(listed || none) << out;
    // Then the MIDI inputs of Windows' multimedia MIDI (Wine here has none).
    EXPECT_TRUE(out.find("MIDI inputs (winmm;") != std::string::npos ||
                out.find("no MIDI inputs found (winmm") != std::string::npos)
        << out;
    fs::remove_all(dir);
}

// Its help and its refusals name the audio systems this build has, never Linux's.
TEST(WindowsStandalone, NamesTheAudioSystemsOfThisBuild) {
    const fs::path dir = work_dir();
    struct Case {
        const wchar_t* arguments;
        long status;
        const char* says;
    };
    for (const Case& c :
         {Case{L"--help", 0, "the audio system: wasapi or ds (default"},
          Case{L"--api jack --list-devices", 1, "no audio system 'jack' in this build; it has wasapi, ds"}}) {
        Program run;
        ASSERT_TRUE(run.start(c.arguments, dir / "out.txt"));
        EXPECT_EQ(run.wait(60000), c.status);
        const std::string out = slurp(dir / "out.txt");
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        for (const char* other : {"jack,", "alsa", "pulse"}) EXPECT_EQ(out.find(other), std::string::npos) << out;
    }
    fs::remove_all(dir);
}

TEST(WindowsStandalone, OpensItsWindowWithTheFaceAndClosesCleanly) {
    const fs::path dir = work_dir();
    const fs::path config = dir / "appdata";
    fs::create_directories(config);
    SetEnvironmentVariableW(L"APPDATA", config.wstring().c_str());
    Program run;
    ASSERT_TRUE(run.start(L"", dir / "window.txt"));
    HWND window = nullptr;
    for (int i = 0; i < 600 && window == nullptr; ++i) {
        Sleep(50);
        window = shown_window();
        if (run.wait(0) >= 0) break;
    }
    ASSERT_NE(window, nullptr) << slurp(dir / "window.txt");
    // The face is the plug-in's editor window, embedded in the program's child area.
    HWND container = FindWindowExW(window, nullptr, L"STATIC", nullptr);
    ASSERT_NE(container, nullptr);
    Sleep(2000);
    HWND editor = GetWindow(container, GW_CHILD);
    ASSERT_NE(editor, nullptr) << "no editor window inside the program's window";
    EXPECT_TRUE(IsWindowVisible(editor));
    RECT face{};
    GetClientRect(editor, &face);
    // The face's own default size, and the strip above it, at the monitor's DPI (the
    // program is per-monitor aware: windows.standalone_hidpi runs this at 144 DPI).
    const UINT dpi = window_dpi(window);
    // Drawn at the screen's own DPI, never at 96 and stretched by the system.
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(static_cast<int>(dpi), GetDeviceCaps(screen, LOGPIXELSY));
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(face.right, MulDiv(1080, static_cast<int>(dpi), 96)) << dpi << " DPI";
    EXPECT_EQ(face.bottom, MulDiv(720, static_cast<int>(dpi), 96));
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, face.right);
    constexpr int strip_height = 124;  // at 96 DPI, as window_win32.cpp lays it out
    EXPECT_EQ(client.bottom, face.bottom + MulDiv(strip_height, static_cast<int>(dpi), 96));

    Shot shot = grab(window);
    ASSERT_GT(shot.width, 0);
    const std::string shot_name =
        dpi == 96 ? "/standalone-wine.png" : "/standalone-wine-" + std::to_string(dpi) + "dpi.png";
    stbi_write_png((SKARNVEL_SHOT_DIR + shot_name).c_str(), shot.width, shot.height, 3, shot.rgb.data(),
                   shot.width * 3);
    const std::set<unsigned> strip_colours = shot.strip_colours();
    EXPECT_GT(strip_colours.size(), 4U) << "the settings strip is not drawn";
    // The keyboard starts on the strip: its first button wears the focus ring.
    constexpr unsigned ring = 120u << 16 | 180u << 8 | 255u, muted_red = 150u << 16 | 40u << 8 | 30u;
    EXPECT_EQ(strip_colours.count(ring), 1U) << "no focus ring on the strip";
    // Tab five times reaches the mute button; Space flips it, as a click does (its face turns
    // red when muted, and back).
    for (int i = 0; i < 5; ++i) PostMessageW(window, WM_KEYDOWN, VK_TAB, 1);
    PostMessageW(window, WM_KEYDOWN, VK_SPACE, 1);
    Sleep(1000);
    const std::set<unsigned> after = grab(window).strip_colours();
    EXPECT_NE(after.count(muted_red), strip_colours.count(muted_red)) << "Space on the mute button did nothing";
    EXPECT_EQ(after.count(ring), 1U);

    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(run.wait(30000), 0) << slurp(dir / "window.txt");
    EXPECT_TRUE(fs::exists(config / "Skarnvel" / "standalone.conf")) << slurp(dir / "window.txt");
    EXPECT_TRUE(fs::exists(config / "Skarnvel" / "standalone.state"));
    fs::remove_all(dir);
}

// Tab across the face's edges: from the strip's last button into the face, through its controls
// (keys posted to the face's own window, as the keyboard sends them there), and from its last
// control the face asks its parent (the registered message "Skarnvel.FocusNext") to take the
// keyboard on: the strip's first button wears the ring again.
TEST(WindowsStandalone, TabLeavesTheFaceOntoTheStrip) {
    const fs::path dir = work_dir();
    const fs::path config = dir / "appdata";
    fs::create_directories(config);
    SetEnvironmentVariableW(L"APPDATA", config.wstring().c_str());
    Program run;
    ASSERT_TRUE(run.start(L"", dir / "window.txt"));
    HWND window = nullptr;
    for (int i = 0; i < 600 && window == nullptr; ++i) {
        Sleep(50);
        window = shown_window();
        if (run.wait(0) >= 0) break;
    }
    ASSERT_NE(window, nullptr) << slurp(dir / "window.txt");
    HWND container = FindWindowExW(window, nullptr, L"STATIC", nullptr);
    ASSERT_NE(container, nullptr);
    Sleep(2000);
    HWND editor = GetWindow(container, GW_CHILD);
    ASSERT_NE(editor, nullptr);
    constexpr unsigned ring = 120u << 16 | 180u << 8 | 255u;
    const auto ring_shown = [&] { return grab(window).strip_colours().count(ring) == 1; };
    // The ring on the first button: within its left edge (the strip's margin, at this DPI).
    const int first_button_edge = MulDiv(40, static_cast<int>(window_dpi(window)), 96);
    const auto ring_on_first = [&] {
        const Shot shot = grab(window);
        for (int y = 0; y < 60 && y < shot.height; ++y)
            for (int x = 0; x < first_button_edge && x < shot.width; ++x) {
                const std::size_t at =
                    (static_cast<std::size_t>(y) * static_cast<std::size_t>(shot.width) + static_cast<std::size_t>(x)) *
                    3;
                if ((static_cast<unsigned>(shot.rgb[at]) << 16 | static_cast<unsigned>(shot.rgb[at + 1]) << 8 |
                     shot.rgb[at + 2]) == ring)
                    return true;
            }
        return false;
    };
    ASSERT_TRUE(ring_on_first()) << "the keyboard does not start on the first button";
    // Tab through the strip until the ring goes: the face has the keyboard.
    int tabs = 0;
    for (; tabs < 40 && ring_shown(); ++tabs) {
        PostMessageW(window, WM_KEYDOWN, VK_TAB, 1);
        Sleep(150);
    }
    ASSERT_FALSE(ring_shown()) << "Tab never left the strip";
    // Tab through the face until the ring comes back: at most once round its controls.
    int in_face = 0;
    for (; in_face < 60 && !ring_shown(); ++in_face) {
        PostMessageW(editor, WM_KEYDOWN, VK_TAB, 1);
        PostMessageW(editor, WM_KEYUP, VK_TAB, 0xC0000001);
        Sleep(300);
    }
    EXPECT_TRUE(ring_shown()) << "Tab from the face's last control did not come back to the strip";
    EXPECT_TRUE(ring_on_first()) << "the keyboard came back, but not onto the first button";
    EXPECT_GT(in_face, 2) << "the face was left before its controls were gone through";
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(run.wait(30000), 0) << slurp(dir / "window.txt");
    fs::remove_all(dir);
}

// The strip through UI Automation, as a screen reader's client reads it: the program window's
// node (UiaNodeFromHandle), its children one after the other (UiaNavigate) and each one's name
// (UiaGetPropertyValue), among them the strip's buttons by their names. UI Automation's flat
// client functions come from uiautomationcore.dll at run time, their records declared here as
// the SDK declares them (MinGW's headers lack them).
namespace uia_flat {
struct Condition {
    int type = 0;  // ConditionType_True
};
struct CacheRequest {
    Condition* view = nullptr;
    int scope = 1;  // TreeScope_Element
    int* properties = nullptr;
    int property_count = 0;
    int* patterns = nullptr;
    int pattern_count = 0;
    int mode = 1;  // AutomationElementMode_Full
};
constexpr int first_child = 3, next_sibling = 1;  // NavigateDirection
constexpr int name_property = 30005;              // UIA_NamePropertyId
}  // namespace uia_flat

TEST(WindowsStandalone, TheStripsButtonsAreUiAutomationElements) {
    const fs::path dir = work_dir();
    const fs::path config = dir / "appdata";
    fs::create_directories(config);
    SetEnvironmentVariableW(L"APPDATA", config.wstring().c_str());
    Program run;
    ASSERT_TRUE(run.start(L"", dir / "window.txt"));
    HWND window = nullptr;
    for (int i = 0; i < 600 && window == nullptr; ++i) {
        Sleep(50);
        window = shown_window();
        if (run.wait(0) >= 0) break;
    }
    ASSERT_NE(window, nullptr) << slurp(dir / "window.txt");
    Sleep(1500);
    HMODULE core = LoadLibraryW(L"uiautomationcore.dll");
    ASSERT_NE(core, nullptr);
    using FromHandle = HRESULT(WINAPI*)(HWND, void**);
    using Navigate = HRESULT(WINAPI*)(void*, int, uia_flat::Condition*, uia_flat::CacheRequest*, SAFEARRAY**, BSTR*);
    using Release = BOOL(WINAPI*)(void*);
    auto from_handle = reinterpret_cast<FromHandle>(reinterpret_cast<void*>(GetProcAddress(core, "UiaNodeFromHandle")));
    auto navigate = reinterpret_cast<Navigate>(reinterpret_cast<void*>(GetProcAddress(core, "UiaNavigate")));
    auto release = reinterpret_cast<Release>(reinterpret_cast<void*>(GetProcAddress(core, "UiaNodeRelease")));
    using GetProperty = HRESULT(WINAPI*)(void*, int, VARIANT*);
    auto get_property =
        reinterpret_cast<GetProperty>(reinterpret_cast<void*>(GetProcAddress(core, "UiaGetPropertyValue")));
    ASSERT_TRUE(from_handle != nullptr && navigate != nullptr && release != nullptr && get_property != nullptr);
    void* node = nullptr;
    ASSERT_EQ(from_handle(window, &node), S_OK);
    ASSERT_NE(node, nullptr);
    uia_flat::Condition all;
    int properties[] = {uia_flat::name_property};
    uia_flat::CacheRequest request;
    request.view = &all;
    request.properties = properties;
    request.property_count = 1;
    // Each child in turn: the node (column 0) and its name (column 1) of the cached data.
    std::vector<std::string> names;
    void* at = node;
    int direction = uia_flat::first_child;
    for (int i = 0; i < 60; ++i) {
        SAFEARRAY* data = nullptr;
        BSTR structure = nullptr;
        const HRESULT hr = navigate(at, direction, &all, &request, &data, &structure);
        if (structure != nullptr) SysFreeString(structure);
        if (hr != S_OK || data == nullptr) break;  // no further sibling
        LONG index[2] = {0, 0};
        VARIANT v;
        VariantInit(&v);
        // The node the step reached: Wine hands it over as an integer (VT_I8), Windows as an
        // interface; its name is asked of it.
        void* next = nullptr;
        if (SafeArrayGetElement(data, index, &v) == S_OK) {
            // NOLINTNEXTLINE(performance-no-int-to-ptr): the node comes as an integer
            if (v.vt == VT_I8) next = reinterpret_cast<void*>(static_cast<std::intptr_t>(v.llVal));
            if (v.vt == VT_UNKNOWN && v.punkVal != nullptr) {
                next = v.punkVal;
                v.punkVal->AddRef();
            }
        }
        VariantClear(&v);
        if (next != nullptr && get_property(next, uia_flat::name_property, &v) == S_OK && v.vt == VT_BSTR) {
            const int size = WideCharToMultiByte(CP_UTF8, 0, v.bstrVal, -1, nullptr, 0, nullptr, nullptr);
            std::string name(static_cast<std::size_t>(std::max(size, 1)) - 1, '\0');
            WideCharToMultiByte(CP_UTF8, 0, v.bstrVal, -1, name.data(), size, nullptr, nullptr);
            names.push_back(name);
        }
        VariantClear(&v);
        SafeArrayDestroy(data);
        if (at != node) release(at);
        if (next == nullptr) break;
        at = next;
        direction = uia_flat::next_sibling;
    }
    if (at != node) release(at);
    release(node);
    std::string listed;
    for (const auto& n : names) listed += "\"" + n + "\" ";
    std::printf("[ UIA client ] the window's elements: %s\n", listed.c_str());
    for (const char* expected : {"Input", "Output", "Channel", "Rate", "Buffer", "Mute", "Preset"})
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end())
            << expected << " is not among the window's elements: " << listed;
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(run.wait(30000), 0) << slurp(dir / "window.txt");
    fs::remove_all(dir);
}

// Without Media Foundation (Windows N and KN editions; here Wine's mfplat.dll switched off by
// the test's WINEDLLOVERRIDES, windows.standalone_without_mf), the program still starts, lists WASAPI as unavailable
// with the reason, refuses it in one line when asked for, and offers DirectSound.
TEST(WindowsStandalone, RunsWithoutMediaFoundation) {
    const fs::path dir = work_dir();
    struct Case {
        const wchar_t* arguments;
        long status;
        std::vector<const char*> says;
    };
    const std::vector<Case> cases{
        {L"--version", 0, {"skarnvel-standalone "}},
        {L"--list-devices", 0, {"wasapi: unavailable (Media Foundation (mfplat.dll) is missing; Windows N editions"}},
        {L"--api wasapi --list-devices", 1, {"WASAPI is unavailable: Media Foundation (mfplat.dll) is missing"}},
    };
    for (const Case& c : cases) {
        Program run;
        ASSERT_TRUE(run.start(c.arguments, dir / "out.txt"));
        EXPECT_EQ(run.wait(60000), c.status);
        const std::string out = slurp(dir / "out.txt");
        for (const char* text : c.says) EXPECT_NE(out.find(text), std::string::npos) << out;
    }
    // DirectSound is still there: its devices, or the line that it has none.
    Program run;
    ASSERT_TRUE(run.start(L"--list-devices", dir / "out.txt"));
    EXPECT_EQ(run.wait(60000), 0);
    const std::string out = slurp(dir / "out.txt");
    EXPECT_TRUE(out.find("(--api ds)") != std::string::npos ||
                out.find("no audio devices found (looked in: wasapi, ds)") != std::string::npos)
        << out;
    fs::remove_all(dir);
}

// A user whose profile folder has letters outside the ANSI code page (Greek, Polish, CJK): the
// settings folder (%APPDATA%), the plug-in, the state file given on the command line and the
// renderer's output all live under it, and every one of them is found, read and written there.
TEST(WindowsStandalone, KeepsPathsWithLettersOutsideTheCodePage) {
    const fs::path dir = work_dir() / L"Ωmega Łukasz 吉他";
    const fs::path appdata = dir / L"AppData Ώρα";
    const fs::path plugin = dir / L"Wtyczki żółć" / L"Skarnvel.clap";
    const fs::path state = dir / L"Brzmienie 音色.oastpreset";
    fs::create_directories(appdata);
    fs::create_directories(plugin.parent_path());
    const std::wstring built_clap = SKARNVEL_CLAP_PATH;
    fs::copy_file(fs::path(built_clap), plugin);
    fs::copy_file(fs::path(built_clap).parent_path() / L"Skarnvel.presets" / L"Bone Saw.oastpreset", state);
    SetEnvironmentVariableW(L"APPDATA", appdata.wstring().c_str());
    const std::wstring options = L"--plugin \"" + plugin.wstring() + L"\" --state \"" + state.wstring() + L"\"";

    {
        Program run;
        ASSERT_TRUE(run.start(options, dir / "window.txt", SKARNVEL_STANDALONE_EXE));
        HWND window = nullptr;
        for (int i = 0; i < 600 && window == nullptr && run.wait(0) < 0; ++i) {
            Sleep(50);
            window = shown_window();
        }
        ASSERT_NE(window, nullptr) << slurp(dir / "window.txt");
        PostMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(run.wait(30000), 0) << slurp(dir / "window.txt");
        EXPECT_TRUE(fs::exists(appdata / "Skarnvel" / "standalone.conf")) << slurp(dir / "window.txt");
        EXPECT_TRUE(fs::exists(appdata / "Skarnvel" / "standalone.state"));
    }
    {
        const fs::path wav = dir / L"Wynik 出力.wav";
        Program run;
        ASSERT_TRUE(run.start(options + L" -q -o \"" + wav.wstring() + L"\"", dir / "render.txt", SKARNVEL_RENDER_EXE));
        EXPECT_EQ(run.wait(120000), 0) << slurp(dir / "render.txt");
        EXPECT_GT(fs::exists(wav) ? fs::file_size(wav) : 0, 44U) << slurp(dir / "render.txt");
    }
    fs::remove_all(dir.parent_path());
}

}  // namespace
