// The preset-file reader on arbitrary bytes: the strict check, the lenient listing check and the
// metadata parser must stay in bounds, and the two checks must agree where their rules overlap.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "plugin/preset_file.h"

namespace {

using namespace skarnvel::plugin;

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const PresetFileCheck check = check_preset_file(bytes);
    const auto listed = listable_preset(bytes);
    if (check.valid()) {
        // Everything the strict check loads, the folder search lists.
        require(listed.has_value());
        require(check.state.data() >= data && check.state.data() + check.state.size() == data + size);
        const DecodedState state = decode_state(check.state, check.frame);
        require(!validate_state(state).has_value());
    }
    if (listed) {
        require(valid_utf8(*listed));
        const PresetMetadata meta = parse_preset_metadata(*listed);
        for (const std::string& tag : meta.tags) require(!tag.empty());
        if (meta.name) (void)sanitize_file_name(*meta.name);
    }
    return 0;
}
