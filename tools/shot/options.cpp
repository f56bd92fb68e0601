/*
 * Turns the command line into an Options value or a single error message. parse walks the
 * arguments once and stops at the first failure, while the --set, --size and --meters helpers
 * check one value each, write into the shared Options and return an empty string on success.
 * Options may come in any order, so the checks that need the complete set, the output name and the
 * scaled image size, wait until the loop has ended.
 */
#include "options.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "plugin/factory_presets.h"
#include "plugin/params.h"

namespace skarnvel::shot {

namespace {

// Accepts the text only if all of it is a number: "0.8x" stops before the end and empty text fails
// outright. from_chars also parses "inf" and "nan", hence the isfinite test.
std::optional<double> to_number(std::string_view text) {
    double v = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Fractions are refused because parsing stops at the point, and a number too large for int comes
// back as an error code.
std::optional<int> to_int(std::string_view text) {
    int v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// "Name=Value" by the parameter's host name. Mode also takes a voicing name, Bypass also
// On/Off; every other value is a plain number inside the parameter's range.
std::string parse_set(std::string_view text, Options& options) {
    // Splits at the first '=', so any later one belongs to the value.
    const auto eq = text.find('=');
    if (eq == std::string_view::npos) return "--set needs Name=Value, got '" + std::string(text) + "'";
    const std::string_view name = text.substr(0, eq);
    const std::string_view value = text.substr(eq + 1);
    const plugin::ParamInfo* info = nullptr;
    for (const auto& p : plugin::param_infos()) {
        if (p.name == name) info = &p;
    }
    if (info == nullptr) return "unknown parameter '" + std::string(name) + "'";
    std::optional<double> plain;
    if (info->id == plugin::param_id::mode) {
        // A voicing's position in the list is its plain value, so the third name gives 2.0.
        for (std::size_t i = 0; i < plugin::voice_names.size(); ++i) {
            if (plugin::voice_names[i] == value) plain = static_cast<double>(i);
        }
    } else if (info->id == plugin::param_id::bypass) {
        if (value == "On") plain = 1.0;
        if (value == "Off") plain = 0.0;
    }
    // Mode and Bypass fall through to here when no word matched, so "Bypass=1" works as well as
    // "Bypass=On".
    if (!plain) plain = to_number(value);
    // Both bounds are inclusive. NaN would slip through these comparisons, but to_number has
    // already refused it.
    if (!plain || *plain < info->min || *plain > info->max) {
        return "bad value '" + std::string(value) + "' for " + std::string(name) + " (range " +
               std::to_string(info->min) + " to " + std::to_string(info->max) + ")";
    }
    if (info->stepped() && *plain != std::floor(*plain)) {
        return "bad value '" + std::string(value) + "' for " + std::string(name) + " (a whole number)";
    }
    // Repeated settings of one parameter are all kept, in command-line order.
    options.values.emplace_back(info->id, *plain);
    return {};
}

std::string parse_size(std::string_view text, Options& options) {
    // For "10x20x30" the height text is "20x30", which to_int refuses.
    const auto x = text.find('x');
    if (x == std::string_view::npos) return "--size needs WIDTHxHEIGHT, got '" + std::string(text) + "'";
    const auto w = to_int(text.substr(0, x));
    const auto h = to_int(text.substr(x + 1));
    if (!w || !h || *w < 1 || *h < 1 || *w > 8192 || *h > 8192) {
        return "bad size '" + std::string(text) + "' (1..8192 points a side)";
    }
    options.width = *w;
    options.height = *h;
    return {};
}

std::string parse_meters(std::string_view text, Options& options) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const auto comma = text.find(',', start);
        const bool last = i == 3;
        // One comparison catches both wrong counts: a missing comma before the fourth level, or an
        // extra one after it.
        if ((comma == std::string_view::npos) != last) {
            return "--meters needs four levels inL,inR,outL,outR, got '" + std::string(text) + "'";
        }
        const auto level = to_number(text.substr(start, last ? std::string_view::npos : comma - start));
        if (!level || *level < 0.0 || *level > 16.0) {
            return "bad meter level in '" + std::string(text) + "' (linear peak 0..16)";
        }
        // Levels are stored as they pass, so an error in the third leaves the first two changed.
        options.meters[i] = static_cast<float>(*level);
        start = comma + 1;
    }
    return {};
}

}  // namespace

const char* usage() {
    return "usage: skarnvel-shot -o OUT.png [--size WIDTHxHEIGHT] [--scale S] [--set Name=Value]...\n"
           "                     [--preset NAME] [--bypass] [--high-contrast] [--reduced-motion]\n"
           "                     [--preset-menu] [--meters inL,inR,outL,outR]\n"
           "Renders the editor off-screen (no display needed) and writes a PNG.\n"
           "  --size      window size in logical points (default 1080x720)\n"
           "  --scale     physical pixels per point (default 1)\n"
           "  --set       a parameter by its host name, e.g. --set Distortion=0.8 --set Mode=Swedish\n"
           "  --preset    a factory preset by name (applied before --set values)\n"
           "  --meters    linear peak levels shown on the meters\n";
}

// Check error before using options: after a failure they hold whatever was parsed up to that
// point. Help does not end the loop, so later arguments are still checked.
Parsed parse(std::span<const std::string> args) {
    Parsed parsed;
    Options& o = parsed.options;
    auto fail = [&](std::string message) {
        parsed.error = std::move(message);
        return parsed;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        // This reference stays on the option's name even after value() moves i forward.
        const std::string& a = args[i];
        // Consumes the next argument whatever it looks like, even one starting with a dash; null
        // means the list has ended.
        auto value = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
        if (a == "-h" || a == "--help") {
            o.help = true;
        } else if (a == "--bypass") {
            o.bypass = true;
        } else if (a == "--high-contrast") {
            o.high_contrast = true;
        } else if (a == "--reduced-motion") {
            o.reduced_motion = true;
        } else if (a == "--preset-menu") {
            o.preset_menu = true;
        } else if (a == "-o" || a == "--size" || a == "--scale" || a == "--set" || a == "--preset" || a == "--meters") {
            const std::string* v = value();
            if (v == nullptr) return fail(a + " needs a value");
            std::string error;
            if (a == "-o") {
                if (v->empty()) return fail("-o needs a file name");
                o.output = *v;
            } else if (a == "--size") {
                error = parse_size(*v, o);
            } else if (a == "--scale") {
                const auto s = to_number(*v);
                if (!s || *s < 0.25 || *s > 8.0)
                    error = "bad scale '" + *v + "' (0.25..8)";
                else
                    o.scale = static_cast<float>(*s);
            } else if (a == "--set") {
                error = parse_set(*v, o);
            } else if (a == "--preset") {
                // A negative index means no preset has that name.
                const int index = plugin::find_factory_preset(*v);
                if (index < 0)
                    error = "unknown factory preset '" + *v + "'";
                else
                    o.preset = index;
            } else {
                error = parse_meters(*v, o);
            }
            if (!error.empty()) return fail(error);
        } else {
            return fail("unknown argument '" + a + "'");
        }
    }
    if (!o.help && o.output.empty()) return fail("missing -o OUT.png");
    const double scale = o.scale;
    // With scale 2, a side of 4096 points gives exactly 8192 pixels and passes, while 4097 gives
    // 8194 and fails.
    if (static_cast<double>(o.width) * scale > 8192.0 || static_cast<double>(o.height) * scale > 8192.0) {
        return fail("image larger than 8192 pixels a side");
    }
    return parsed;
}

}  // namespace skarnvel::shot
