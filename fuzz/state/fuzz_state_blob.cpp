// The state-blob reader on arbitrary bytes: the frame check, decoding and validation must never
// read out of bounds or over-allocate, a frame that passes must decode and re-encode to the very
// same bytes, and applying it must leave every parameter inside its range. Bytes that begin like
// a VST3 preset file (which hosts may hand to the component's setState whole) also go through the
// preset reader, and the component state it finds through the same checks.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "plugin/params.h"
#include "plugin/state.h"
#include "plugin/vst3_preset.h"

namespace {

using namespace skarnvel::plugin;

void require(bool condition) {
    if (!condition) std::abort();
}

void check_blob(std::span<const std::uint8_t> blob) {
    const std::uint8_t* data = blob.data();
    const std::size_t size = blob.size();
    // Accept any identity tag, so the fuzzer does not have to find ours before it goes deeper.
    const std::uint64_t tag = size >= 16 ? read_u64le(data + 8) : identity_tag;
    const FrameCheck check = check_frame(blob, tag);
    (void)diagnostic_line(check);
    if (!check.valid()) {
        require(decode_state(blob, check).entries.empty());
        return;
    }
    const DecodedState state = decode_state(blob, check);
    require(state.entries.size() == check.param_count);
    require(!validate_state(state).has_value());

    const auto persisted =
        state.persisted ? std::optional<std::span<const std::uint8_t>>(*state.persisted) : std::nullopt;
    const std::vector<std::uint8_t> again = encode_state(state.entries, state.custom, persisted, tag);
    require(again.size() == size && std::equal(again.begin(), again.end(), data));

    SkarnvelParams params;
    for (const StateEntry& entry : state.entries) params.set_plain(entry.id, entry.plain);
    for (const ParamInfo& info : param_infos()) {
        const double v = *params.plain(info.id);
        require(v >= info.min && v <= info.max);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    check_blob(bytes);
    if (const auto component = vst3_preset_component_state(bytes)) {
        require(starts_like_vst3_preset(bytes));
        require(component->data() >= data && component->data() + component->size() <= data + size);
        check_blob(*component);
    }
    return 0;
}
