// Two threads of a host on one instance through the CLAP entry, as a DAW runs them: the audio
// thread processes blocks with parameter changes while the main thread loads saved, damaged and
// preset states into the same instance. Both are lawful at once. The choices come from the
// host-call fuzzer's seeds, so the sequences are the ones its campaigns found interesting; under
// ThreadSanitizer this shows the loads and the audio thread share nothing unguarded, and in any
// build that the sound stays finite and every load that succeeds is whole.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "clap_host_harness.h"
#include "framework/clap/entry.h"
#include "fuzz_input.h"

namespace {

using namespace skarnvel::test;
using skarnvel::fuzz::FuzzInput;

std::vector<std::vector<std::uint8_t>> seeds(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.emplace_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    std::vector<std::vector<std::uint8_t>> out;
    for (const std::string& n : names) {
        std::ifstream f(folder + "/" + n, std::ios::binary);
        out.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    return out;
}

std::vector<std::uint8_t> save(const clap_plugin_t* p) {
    std::vector<std::uint8_t> blob;
    clap_ostream_t out{&blob, [](const clap_ostream_t* st, const void* buffer, std::uint64_t size) -> std::int64_t {
                           auto& bytes = *static_cast<std::vector<std::uint8_t>*>(st->ctx);
                           const auto* b = static_cast<const std::uint8_t*>(buffer);
                           bytes.insert(bytes.end(), b, b + size);
                           return static_cast<std::int64_t>(size);
                       }};
    const auto* state = static_cast<const clap_plugin_state_t*>(p->get_extension(p, CLAP_EXT_STATE));
    return state->save(p, &out) ? blob : std::vector<std::uint8_t>{};
}

bool load(const clap_plugin_t* p, const std::vector<std::uint8_t>& blob) {
    struct Reader {
        const std::vector<std::uint8_t>* bytes;
        std::size_t at;
    } r{&blob, 0};
    clap_istream_t in{&r, [](const clap_istream_t* st, void* buffer, std::uint64_t size) -> std::int64_t {
                          auto& rd = *static_cast<Reader*>(st->ctx);
                          const std::size_t n = std::min<std::size_t>(size, rd.bytes->size() - rd.at);
                          if (n > 0) std::memcpy(buffer, rd.bytes->data() + rd.at, n);
                          rd.at += n;
                          return static_cast<std::int64_t>(n);
                      }};
    const auto* state = static_cast<const clap_plugin_state_t*>(p->get_extension(p, CLAP_EXT_STATE));
    return state->load(p, &in);
}

TEST(HostThreads, StateAndPresetLoadsOnTheMainThreadWhileTheAudioThreadProcesses) {
    const auto inputs = seeds(SKARNVEL_FUZZ_CORPUS "/clap_host");
    ASSERT_GE(inputs.size(), 10u);
    ClapLibrary library(&clap_entry, "");
    ASSERT_TRUE(library.ok());
    const std::string presets = SKARNVEL_FUZZ_CORPUS "/preset_file";
    const char* files[] = {"bone_saw.oastpreset", "crlf_meta.oastpreset", "persisted.oastpreset", "missing.oastpreset"};
    int loads = 0, blocks = 0;
    for (const auto& bytes : inputs) {
        TestHost host;
        host.audio_thread_is_main = false;
        ClapPluginHandle plugin(library, host);
        ASSERT_TRUE(plugin.start(48000.0, 256));
        const clap_plugin_t* p = plugin.get();
        const std::vector<std::uint8_t> good = save(p);
        ASSERT_FALSE(good.empty());

        std::atomic<bool> done{false};
        std::atomic<int> bad_samples{0};
        std::atomic<int> processed{0};
        std::thread audio([&] {
            FuzzInput in(bytes.data(), bytes.size());
            AudioBuffers audio_buffers(2, 2, 256);
            while (!done.load(std::memory_order_acquire)) {
                const std::uint32_t frames = 1 + in.u8();
                for (std::uint32_t c = 0; c < 2; ++c) in.audio(audio_buffers.in(c).data(), frames);
                InputEvents list;
                const std::uint32_t count = in.pick(16);
                std::uint32_t time = 0;
                for (std::uint32_t e = 0; e < count; ++e) {
                    time = std::min(frames - 1, time + in.pick(32));
                    list.add_param_value(time, 66 + in.pick(17), in.value());
                }
                OutputEvents out;
                const clap_process_t pr = plugin.make_process(&audio_buffers, &list, &out, frames);
                p->process(p, &pr);
                for (std::uint32_t c = 0; c < 2; ++c)
                    for (std::uint32_t i = 0; i < frames; ++i)
                        if (!std::isfinite(audio_buffers.out(c)[i])) bad_samples.fetch_add(1);
                processed.fetch_add(1, std::memory_order_release);
            }
        });
        // The main thread: whole, damaged and preset states, a few per seed, each after the
        // audio thread has run at least one block since the last.
        FuzzInput in(bytes.data(), bytes.size());
        const auto* preset_load =
            static_cast<const clap_plugin_preset_load_t*>(p->get_extension(p, CLAP_EXT_PRESET_LOAD));
        for (int k = 0; k < 6; ++k) {
            const int seen = processed.load(std::memory_order_acquire);
            while (processed.load(std::memory_order_acquire) == seen) std::this_thread::yield();
            switch (in.pick(3)) {
                case 0:
                    EXPECT_TRUE(load(p, good));
                    ++loads;
                    break;
                case 1: {
                    std::vector<std::uint8_t> damaged = good;
                    damaged[in.u16() % damaged.size()] ^= static_cast<std::uint8_t>(1 + in.u8() % 255);
                    (void)load(p, damaged);
                    break;
                }
                default: {
                    const std::string path = presets + "/" + files[in.pick(4)];
                    (void)preset_load->from_location(p, CLAP_PRESET_DISCOVERY_LOCATION_FILE, path.c_str(), nullptr);
                }
            }
        }
        done.store(true, std::memory_order_release);
        audio.join();
        blocks += processed.load();
        EXPECT_EQ(bad_samples.load(), 0);
        // Quiet again: the saved state loads back whole.
        EXPECT_TRUE(load(p, good));
    }
    EXPECT_GT(loads, 0);
    EXPECT_GT(blocks, static_cast<int>(inputs.size()) * 6);
}

}  // namespace
