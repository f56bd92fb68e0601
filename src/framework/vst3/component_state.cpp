// The component state that hosts keep in their projects: the state blob, written in one piece
// and read back in pieces of at most 4096 bytes. Some hosts load a VST3 preset file by handing
// the whole file to setState; its component state chunk is then the blob.
#include <limits>
#include <span>
#include <vector>

#include "framework/state_load.h"
#include "framework/vst3/plugin.h"
#include "plugin/state.h"
#include "plugin/vst3_preset.h"
#include "pluginterfaces/base/ibstream.h"

namespace skarnvel::framework::vst3 {

// [main-thread] One write call; the save counts only if the stream took the whole blob.
sb::tresult Vst3Plugin::save_component_state(sb::IBStream& stream) noexcept {
    try {
        std::vector<std::uint8_t> blob = plugin::save_state(instance_->params());
        sb::int32 written = 0;
        const sb::tresult result = stream.write(blob.data(), static_cast<sb::int32>(blob.size()), &written);
        return result == sb::kResultOk && written == static_cast<sb::int32>(blob.size()) ? sb::kResultOk
                                                                                         : sb::kResultFalse;
    } catch (...) {
        return sb::kResultFalse;
    }
}

// [main-thread] An empty stream is accepted and changes nothing (hosts hand one to a plug-in
// whose project entry holds no data). Anything else must be a complete, valid blob of ours, or a
// well-formed VST3 preset file of this plug-in whose component state is one.
sb::tresult Vst3Plugin::load_component_state(sb::IBStream& stream) noexcept {
    try {
        std::vector<std::uint8_t> blob;
        const StreamRead read = read_stream(
            [&stream](void* buffer, std::int64_t max) -> std::int64_t {
                sb::int32 got = 0;
                const sb::tresult result = stream.read(buffer, static_cast<sb::int32>(max), &got);
                // Streams differ in how they report their end: nothing read is the end either way.
                if (result != sb::kResultOk && got == 0) return 0;
                return got;
            },
            blob);
        if (read != StreamRead::Ok) return sb::kResultFalse;
        if (blob.empty()) return sb::kResultOk;
        std::span<const std::uint8_t> state(blob);
        if (plugin::starts_like_vst3_preset(state)) {
            const auto component = plugin::vst3_preset_component_state(state);
            if (!component) return sb::kResultFalse;
            state = *component;
        }
        return load_state(*instance_, state).ok ? sb::kResultOk : sb::kResultFalse;
    } catch (...) {
        return sb::kResultFalse;
    }
}

}  // namespace skarnvel::framework::vst3
