#include "framework/clap/entry.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "clap_abi/preset.h"
#include "framework/clap/factory.h"
#include "framework/clap/preset_discovery.h"

namespace skarnvel::framework::clap {
namespace {

// The remembered plug-in path: written once under the mutex, then published; readers only
// look after the flag says it is complete, and it never changes again. A lock, against the rule
// that threads meet through atomics and queues, because the entry's init must be safe to call
// from any thread, even from two at once; only init takes it, readers never do.
std::mutex path_mutex;
std::string path_storage;
std::atomic<bool> path_set{false};

void remember_path(const char* path) noexcept {
    if (path == nullptr || path_set.load(std::memory_order_acquire)) return;
    const std::string_view text(path);
    if (text.empty() || !is_valid_utf8(text)) return;
    try {
        std::lock_guard lock(path_mutex);
        // Two threads can both pass the unlocked test above, so the flag is read again under the
        // lock. Without this the second would reassign the string while views from
        // clap_plugin_path still point into it. Relaxed order is enough because the mutex orders
        // the writers.
        if (path_set.load(std::memory_order_relaxed)) return;
        path_storage.assign(text);
        path_set.store(true, std::memory_order_release);
    } catch (...) {
        // Out of memory: preset discovery then simply finds no factory folder.
    }
}

bool entry_init(const char* plugin_path) {
    (void)plugin_descriptor();  // build it now, off any later hot path
    remember_path(plugin_path);
    return true;
}

void entry_deinit() {}

const void* entry_get_factory(const char* factory_id) {
    if (factory_id == nullptr) return nullptr;
    if (std::strcmp(factory_id, CLAP_PLUGIN_FACTORY_ID) == 0) return &plugin_factory();
    if (std::strcmp(factory_id, CLAP_PRESET_DISCOVERY_FACTORY_ID) == 0 ||
        std::strcmp(factory_id, CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT) == 0) {
        return preset_discovery_factory();
    }
    return nullptr;
}

}  // namespace

std::string_view clap_plugin_path() noexcept {
    return path_set.load(std::memory_order_acquire) ? std::string_view(path_storage) : std::string_view();
}

bool is_valid_utf8(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t code = 0;
        std::uint32_t minimum = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, code = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, code = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, code = lead & 0x07, minimum = 0x10000;
        } else {
            return false;
        }
        // Checks the bytes left before text[i + k] is read, so a sequence cut off by the end of
        // the text fails here.
        if (text.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        // The bytes C0 AF decode to 0x2F, below the two-byte minimum 0x80, and are refused as
        // overlong; ED A0 80 decode to 0xD800, a surrogate, and are refused too.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

}  // namespace skarnvel::framework::clap

extern "C" {
const clap_plugin_entry_t clap_entry{
    CLAP_VERSION,
    skarnvel::framework::clap::entry_init,
    skarnvel::framework::clap::entry_deinit,
    skarnvel::framework::clap::entry_get_factory,
};
}
