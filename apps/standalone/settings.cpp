/*
 * Turns the settings into text lines of key=value and back, finds the folder they belong in, and
 * reads and writes whole files. format_settings() and parse_settings() are a pair: a key or word
 * changed in one must change in the other. Parsing does not fail as a whole; a bad line is
 * reported in `problems` and falls back to a default or is skipped. read_file() and write_file()
 * deal in plain bytes and know nothing of the format.
 */
#include "settings.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "host/text_paths.h"
#include "plugin/identity.h"

#ifdef _WIN32
#include <shlobj.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#endif

namespace skarnvel::standalone {

namespace fs = std::filesystem;
using host::utf8_of;

bool is_supported_rate(std::uint32_t rate) {
    return std::find(std::begin(plugin::supported_rates), std::end(plugin::supported_rates), rate) !=
           std::end(plugin::supported_rates);
}

// These words are the file format: format_settings() writes them and parse_settings() compares
// against them, so renaming one makes existing midi_map lines with it unreadable.
const char* kind_name(MidiMapKind kind) {
    switch (kind) {
        case MidiMapKind::Value:
            return "value";
        case MidiMapKind::Steps:
            return "steps";
        case MidiMapKind::Toggle:
            return "toggle";
        case MidiMapKind::Follow:
            return "follow";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new kind is not handled.
    return "value";
}

// Returns an empty path when no folder can be found. Callers need to check for that, because
// joining a file name to an empty path gives a path relative to the current directory.
fs::path config_folder() {
#ifdef _WIN32
    // In UTF-16 all the way: a profile folder such as "C:\Users\Ωmega Łukasz" has letters the
    // ANSI code page lacks. %APPDATA% first (what the user or a test points it to), else the
    // roaming application data folder Windows knows.
    if (fs::path appdata = host::environment_path("APPDATA"); !appdata.empty()) return appdata / "Skarnvel";
    wchar_t* known = nullptr;
    fs::path folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &known)) && known != nullptr) {
        folder = fs::path(known) / "Skarnvel";
    }
    // The buffer has to be released whether or not the call succeeded; a null pointer is accepted.
    CoTaskMemFree(known);
    return folder;
#else
    // The XDG rules: a relative XDG_CONFIG_HOME is invalid and is ignored.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
        return fs::path(xdg) / "skarnvel";
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return fs::path(home) / ".config" / "skarnvel";
    }
    return {};
#endif
}

fs::path settings_path(const fs::path& folder) { return folder / "standalone.conf"; }
fs::path state_path(const fs::path& folder) { return folder / "standalone.state"; }

std::string format_settings(const Settings& s) {
    std::ostringstream out;
    out << "# skarnvel-standalone settings (written on exit)\n";
    out << "api=" << s.api << "\n";
    out << "input=" << s.input_device << "\n";
    out << "output=" << s.output_device << "\n";
    out << "rate=" << s.rate << "\n";
    out << "buffer=" << s.buffer << "\n";
    // Channel 0 stands for stereo and is written as a word; the parser refuses a plain 0 here. The
    // MIDI channel below does the same with "any".
    if (s.input_channel == 0) {
        out << "channel=stereo\n";
    } else {
        out << "channel=" << s.input_channel << "\n";
    }
    out << "muted=" << (s.muted ? "yes" : "no") << "\n";
    out << "midi=" << s.midi_port << "\n";
    if (s.midi_channel == 0) {
        out << "midi_channel=any\n";
    } else {
        out << "midi_channel=" << s.midi_channel << "\n";
    }
    // One line per learned controller: its number, the parameter's id and how it moves it.
    for (const auto& m : s.midi_mappings) {
        out << "midi_map=" << m.controller << " " << m.param_id << " " << kind_name(m.kind) << "\n";
    }
    return out.str();
}

namespace {

// Accepts digits only, since strtoul alone would also take spaces and a sign. Nine digits at most,
// so the largest number, 999999999, fits even a 32-bit unsigned long and cannot overflow. `out` is
// left alone on failure.
bool parse_count(const std::string& text, std::uint32_t low, std::uint32_t high, std::uint32_t& out) {
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    const unsigned long n = std::strtoul(text.c_str(), nullptr, 10);
    if (n < low || n > high) return false;
    out = static_cast<std::uint32_t>(n);
    return true;
}

// Refuses control characters, tabs included, but lets bytes from 0x80 up pass, so device names in
// UTF-8 are kept.
bool printable(const std::string& text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
}

}  // namespace

// Lines are taken in order and a later one for the same key wins, even a bad one: buffer=256
// followed by buffer=8 ends at the default, not at 256. Unknown keys are passed over without a
// report.
Settings parse_settings(const std::string& text, std::vector<std::string>& problems) {
    const Settings defaults;
    Settings s;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    // An empty `fallback` means the line is dropped; otherwise it names the default now in use.
    auto bad = [&](const std::string& why, const std::string& fallback) {
        problems.push_back("line " + std::to_string(number) + ": " + why +
                           (fallback.empty() ? "; skipped" : "; using the default, " + fallback));
    };
    while (std::getline(in, line)) {
        // Comments and blank lines count too, so the number in a report matches what a text editor
        // shows.
        ++number;
        // getline leaves the carriage return of a Windows line ending in place.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (!printable(line)) {
            bad("not text", "");
            continue;
        }
        // Splits at the first '=', so a value may contain more of them: "input=A=B" gives the
        // value "A=B". Spaces around it are not trimmed.
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            bad("no '=' in '" + line + "'", "");
            continue;
        }
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "api") {
            s.api = value;
        } else if (key == "input") {
            s.input_device = value;
        } else if (key == "output") {
            s.output_device = value;
        } else if (key == "rate") {
            // Zero is allowed without being a supported rate. A number in range but unsupported
            // has already been stored by parse_count(), so the default must be put back.
            if (!parse_count(value, 0, 1000000, s.rate) || (s.rate != 0 && !is_supported_rate(s.rate))) {
                s.rate = defaults.rate;
                bad("rate '" + value + "' is not one the engine runs", "the device's own rate");
            }
        } else if (key == "buffer") {
            if (!parse_count(value, 16, 8192, s.buffer)) {
                s.buffer = defaults.buffer;
                bad("buffer '" + value + "' is not 16 to 8192 frames", std::to_string(defaults.buffer));
            }
        } else if (key == "channel") {
            if (value == "stereo") {
                s.input_channel = 0;
            } else if (!parse_count(value, 1, 256, s.input_channel)) {
                s.input_channel = defaults.input_channel;
                bad("channel '" + value + "' is neither 'stereo' nor 1 to 256", std::to_string(defaults.input_channel));
            }
        } else if (key == "midi") {
            s.midi_port = value;
        } else if (key == "midi_channel") {
            if (value == "any") {
                s.midi_channel = 0;
            } else if (!parse_count(value, 1, 16, s.midi_channel)) {
                s.midi_channel = defaults.midi_channel;
                bad("midi_channel '" + value + "' is neither 'any' nor 1 to 16", "any");
            }
        } else if (key == "midi_map") {
            // "<controller> <parameter id> <kind>"
            std::istringstream fields(value);
            std::string controller, id, kind, extra;
            // A missing field stays empty and fails its check, and a fourth one lands in `extra`:
            // "11 7 toggle" is accepted, "11 7 toggle 2" is not.
            fields >> controller >> id >> kind >> extra;
            MidiMapping m;
            bool known_kind = false;
            for (const MidiMapKind k :
                 {MidiMapKind::Value, MidiMapKind::Steps, MidiMapKind::Toggle, MidiMapKind::Follow}) {
                if (kind == kind_name(k)) {
                    m.kind = k;
                    known_kind = true;
                }
            }
            if (!parse_count(controller, 0, 127, m.controller) || !parse_count(id, 0, 999999999, m.param_id) ||
                !known_kind || !extra.empty()) {
                bad("midi_map '" + value +
                        "' is not a controller 0 to 127, a parameter id and one of value, steps, "
                        "toggle or follow",
                    "");
            } else {
                // A controller drives one parameter: a later line for it wins.
                std::erase_if(s.midi_mappings, [&](const MidiMapping& o) { return o.controller == m.controller; });
                // "7 3 value" followed by "7 9 steps" leaves only controller 7 on parameter 9.
                s.midi_mappings.push_back(m);
            }
        } else if (key == "muted") {
            if (value == "yes" || value == "no") {
                s.muted = value == "yes";
            } else {
                s.muted = defaults.muted;
                bad("muted '" + value + "' is neither 'yes' nor 'no'", defaults.muted ? "yes" : "no");
            }
        }
    }
    return s;
}

// A file of exactly `cap` bytes is accepted. On failure `out` may hold part of the file, so use it
// only when the result is true.
bool read_file(const fs::path& path, std::size_t cap, std::vector<std::uint8_t>& out, std::string& error) {
    out.clear();
#ifdef _WIN32
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        error = fs::exists(path, ec) ? "'" + utf8_of(path) + "' is not a regular file"
                                     : "cannot read '" + utf8_of(path) + "'";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read '" + utf8_of(path) + "'";
        return false;
    }
    char chunk[16384];
    while (in) {
        in.read(chunk, sizeof chunk);
        // The last read usually comes up short and ends the loop, but its bytes still count: 20000
        // bytes arrive as 16384 and then 3616.
        out.insert(out.end(), chunk, chunk + in.gcount());
        if (out.size() > cap) {
            error = "'" + utf8_of(path) + "' is larger than such a file can be";
            return false;
        }
    }
    // Reaching the end also sets the stream's fail state, so only bad() tells a real read error
    // apart.
    if (in.bad()) {
        error = "cannot read '" + utf8_of(path) + "'";
        return false;
    }
    return true;
#else
    // Opened without blocking, then asked what it is: opening a FIFO for reading waits for a
    // writer, and a device may never end, so only a regular file is read. Testing the path
    // before opening it would leave a moment in which it could be swapped.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = "cannot read '" + utf8_of(path) + "': " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = "'" + utf8_of(path) + "' is not a regular file";
        return false;
    }
    // Refuses an oversized file before reading any of it; the check in the loop covers growth
    // after this point.
    if (static_cast<std::uint64_t>(st.st_size) > cap) {
        ::close(fd);
        error = "'" + utf8_of(path) + "' is larger than such a file can be";
        return false;
    }
    char chunk[16384];
    while (true) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        // A signal interrupted the read before any data came, so it is simply tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // The message is built before the close, which may change errno.
            error = "cannot read '" + utf8_of(path) + "': " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (got == 0) break;
        out.insert(out.end(), chunk, chunk + got);
        // The file may grow while it is read.
        if (out.size() > cap) {
            ::close(fd);
            error = "'" + utf8_of(path) + "' is larger than such a file can be";
            return false;
        }
    }
    ::close(fd);
    return true;
#endif
}

// Writes a neighbouring ".new" file and renames it over the real one, so a failed write leaves the
// old contents in place. Missing folders are created first.
bool write_file(const fs::path& given, const void* data, std::size_t size, std::string& error) {
    std::error_code ec;
    // A file kept elsewhere behind a symbolic link (a folder of dotfiles) is written where the
    // link leads, and the link stays.
    fs::path path = given;
    if (fs::is_symlink(fs::symlink_status(given, ec))) {
        if (const fs::path target = fs::canonical(given, ec); !ec) path = target;
    }
    fs::create_directories(path.parent_path(), ec);
    if (ec) {
        error = "cannot create folder '" + utf8_of(path.parent_path()) + "': " + ec.message();
        return false;
    }
    // Kept in the same folder so that the rename stays within one file system. It is built from
    // the resolved path, not from the link.
    fs::path temporary = path;
    temporary += ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        // Buffered data may fail only when it is pushed out, so the flush has to come before the
        // check.
        out.flush();
        if (!out) {
            error = "cannot write '" + utf8_of(temporary) + "'";
            // Closed first because Windows does not remove a file that is still open this way. The
            // block's end does the same for the rename below.
            out.close();
            fs::remove(temporary, ec);
            return false;
        }
    }
    fs::rename(temporary, path, ec);
    if (ec) {
        // The message takes its reason from `ec` before the removal overwrites it.
        error = "cannot replace '" + utf8_of(path) + "': " + ec.message();
        fs::remove(temporary, ec);
        return false;
    }
    return true;
}

}  // namespace skarnvel::standalone
