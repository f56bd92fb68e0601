// Applying a saved state or a preset file to an instance. Every check runs before the first value
// is written, so a failed load leaves the parameters exactly as they were. Values are written one
// by one through set_plain, exactly as host automation writes them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "framework/instance.h"
#include "plugin/state.h"

namespace skarnvel::framework {

// Reasons that stay inside the plug-in (hosts only ever see success or failure).
namespace load_reason {
inline constexpr std::string_view superseded = "a newer state superseded this operation";
inline constexpr std::string_view malformed_prefix = "malformed state: ";
}  // namespace load_reason

struct StateLoadResult {
    bool ok = false;
    // Some parameter value differs from what it was before the load (CLAP: one value rescan).
    bool changed = false;
    // False when a newer load started meanwhile: the load still reports success, but its host
    // notices (rescan request, preset-loaded notice) are skipped and the newer values stand.
    bool newest = true;
    std::string reason;  // empty on success
    plugin::FrameCheck frame;

    [[nodiscard]] bool notify() const noexcept { return ok && newest; }
};

// [main-thread] One load. Constructing it takes the instance's next load generation, so two
// loads are ordered by when they started, not by when they finish.
class StateLoad {
  public:
    explicit StateLoad(Instance& instance) noexcept;

    // Frame check (a failed one writes its diagnostic line), decode, validate, then apply every
    // entry in stored order (unknown ids skipped, later duplicates win, parameters without an
    // entry keep their value) and snap smoothing.
    StateLoadResult apply(std::span<const std::uint8_t> blob) noexcept;

  private:
    [[nodiscard]] bool superseded() const noexcept;

    Instance& instance_;
    std::uint64_t generation_;
};

// [main-thread] A whole state load.
inline StateLoadResult load_state(Instance& instance, std::span<const std::uint8_t> blob) noexcept {
    return StateLoad(instance).apply(blob);
}

// [main-thread] Reads the preset file at `path` (never more than the largest valid file), runs the
// strict preset-file check against this plug-in's identity, then loads its blob like a state.
StateLoadResult load_preset_file(Instance& instance, const std::filesystem::path& path) noexcept;

// Host streams are read in pieces of at most this many bytes.
inline constexpr std::size_t stream_piece = 4096;

enum class StreamRead : std::uint8_t { Ok, Failed, TooLarge };

// Reads a host stream to its end into `out`. `read(buffer, max)` returns the number of bytes it
// read (0 at the end of the stream) or a negative number on error; a result larger than asked is
// an error too. More than the largest state blob fails without reading further.
template <typename Read>
StreamRead read_stream(Read&& read, std::vector<std::uint8_t>& out) {
    while (true) {
        const std::size_t at = out.size();
        out.resize(at + stream_piece);
        const std::int64_t got = read(out.data() + at, static_cast<std::int64_t>(stream_piece));
        if (got < 0 || got > static_cast<std::int64_t>(stream_piece)) {
            out.resize(at);
            return StreamRead::Failed;
        }
        out.resize(at + static_cast<std::size_t>(got));
        if (got == 0) return StreamRead::Ok;
        if (out.size() > plugin::max_state_size) return StreamRead::TooLarge;
    }
}

}  // namespace skarnvel::framework
