// skarnvel-standalone.exe under Wine: it lists what the audio system offers (or says plainly
// that there is nothing), and it opens its window with the plug-in's face embedded, draws it,
// and closes cleanly from the window's close request, saving its settings in %APPDATA%.
// The screenshot it takes (standalone-wine.png) is left in this build folder.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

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
    bool start(const std::wstring& arguments, const fs::path& output) {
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
        std::wstring command = L"\"" SKARNVEL_STANDALONE_EXE L"\" --plugin \"" SKARNVEL_CLAP_PATH L"\" " + arguments;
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
        window = FindWindowW(L"SkarnvelStandalone", L"Skarnvel");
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
    EXPECT_EQ(face.right, 1080);  // the face's own default size
    EXPECT_EQ(face.bottom, 720);

    RECT client{};
    GetClientRect(window, &client);
    const int w = client.right, h = client.bottom;
    ASSERT_GT(w, 0);
    // From the screen, where Wine composes the face's OpenGL window with the program's own.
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
    std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
    std::set<unsigned> strip_colours;
    const auto* px = static_cast<const unsigned char*>(bits);
    for (int i = 0; i < w * h; ++i) {
        rgb[i * 3] = px[i * 4 + 2];
        rgb[i * 3 + 1] = px[i * 4 + 1];
        rgb[i * 3 + 2] = px[i * 4];
        if (i < w * 60)
            strip_colours.insert(static_cast<unsigned>(px[i * 4] | px[i * 4 + 1] << 8 | px[i * 4 + 2] << 16));
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    stbi_write_png(SKARNVEL_SHOT_DIR "/standalone-wine.png", w, h, 3, rgb.data(), w * 3);
    EXPECT_GT(strip_colours.size(), 4U) << "the settings strip is not drawn";

    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(run.wait(30000), 0) << slurp(dir / "window.txt");
    EXPECT_TRUE(fs::exists(config / "Skarnvel" / "standalone.conf")) << slurp(dir / "window.txt");
    EXPECT_TRUE(fs::exists(config / "Skarnvel" / "standalone.state"));
    fs::remove_all(dir);
}

}  // namespace
