/*
 * Turns a state blob or a preset file into parameter writes on an instance and settles which of
 * two overlapping loads wins. Constructing a load draws a number from the instance's shared
 * counter; apply compares it with the counter before each write and once more at the end, so a
 * load started later cuts an earlier one short. A preset file is reduced to its state blob and
 * then takes the same path.
 */
#include "framework/state_load.h"

#include <bit>
#include <new>

#include "plugin/preset_file.h"

namespace skarnvel::framework {
namespace {

// ok stays false by default, so only the text needs building. That allocates, and apply calls this
// from its catch blocks: an exception escaping here would leave a noexcept function and end the
// process, so a failed allocation costs only the reason text.
StateLoadResult failure(std::string_view inner, const plugin::FrameCheck& frame = {}) {
    StateLoadResult result;
    result.frame = frame;
    try {
        result.reason = std::string(load_reason::malformed_prefix) + std::string(inner);
    } catch (...) {}
    return result;
}

std::string_view describe(const plugin::FrameCheck& frame) noexcept {
    switch (frame.status) {
        case plugin::FrameStatus::NotAFrame:
            return "not a state frame";
        case plugin::FrameStatus::Foreign:
            return "state of another plug-in";
        case plugin::FrameStatus::Failed:
            return plugin::to_string(frame.error);
        case plugin::FrameStatus::Valid:
            break;
    }
    return {};
}

}  // namespace

// fetch_add returns the old count, hence the + 1: a counter at 4 becomes 5 and this load holds 5,
// until another load makes it 6.
StateLoad::StateLoad(Instance& instance) noexcept
    : instance_(instance), generation_(instance.state_generation().fetch_add(1, std::memory_order_acq_rel) + 1) {}

bool StateLoad::superseded() const noexcept {
    return instance_.state_generation().load(std::memory_order_acquire) != generation_;
}

StateLoadResult StateLoad::apply(std::span<const std::uint8_t> blob) noexcept {
    const plugin::FrameCheck frame = plugin::check_frame(blob);
    if (!frame.valid()) {
        plugin::report_frame_failure(frame);
        return failure(describe(frame), frame);
    }
    try {
        const plugin::DecodedState state = plugin::decode_state(blob, frame);
        if (const auto reason = plugin::validate_state(state)) return failure(*reason, frame);

        StateLoadResult result;
        result.ok = true;
        result.frame = frame;
        plugin::SkarnvelParams& params = instance_.params();
        for (const plugin::StateEntry& entry : state.entries) {
            // A newer load owns the parameters now: stop writing so its values stand.
            if (superseded()) break;
            const auto before = params.plain(entry.id);
            if (!before) continue;  // not one of ours
            params.set_plain(entry.id, entry.plain);
            const auto after = params.plain(entry.id);
            // Comparing bits makes 0.0 and -0.0 differ and a NaN equal to itself, unlike !=. The
            // value is read back because set_plain may store something other than entry.plain.
            if (after && std::bit_cast<std::uint64_t>(*after) != std::bit_cast<std::uint64_t>(*before)) {
                result.changed = true;
            }
        }
        params.snap_smoothing();
        // The custom section belongs to the plug-in logic, which keeps nothing in it.
        if (superseded()) {
            result.newest = false;
            result.changed = false;
            result.reason = std::string(load_reason::superseded);
        }
        return result;
    } catch (const std::bad_alloc&) {
        return failure("out of memory", frame);
    } catch (...) {
        return failure("unexpected error", frame);
    }
}

StateLoadResult load_preset_file(Instance& instance, const std::filesystem::path& path) noexcept {
    try {
        // The generation is taken before the file is read, so a load that starts during a slow
        // read counts as the newer one.
        StateLoad load(instance);
        const auto bytes = plugin::read_small_file(path);
        if (!bytes) return failure("preset file unreadable");
        const plugin::PresetFileCheck check = plugin::check_preset_file(*bytes);
        if (check.error) return failure(plugin::to_string(*check.error));
        return load.apply(check.state);
    } catch (...) {
        return failure("preset file unreadable");
    }
}

}  // namespace skarnvel::framework
