// Real-time safety of the loaded module: process (with parameter events), params.flush on the
// audio thread and reset make no heap allocation. Every allocation in this process is counted
// while a window is open (the module, loaded later, binds its malloc calls to this executable's).
#include <gtest/gtest.h>

#include <cstdlib>

#include "clap_host_harness.h"
#include "counting_alloc.h"

using skarnvel::test::AudioBuffers;
using skarnvel::test::ClapLibrary;
using skarnvel::test::ClapPluginHandle;
using skarnvel::test::CountingWindow;
using skarnvel::test::InputEvents;
using skarnvel::test::OutputEvents;
using skarnvel::test::TestHost;

TEST(ClapRealTime, CountingSeesAllocations) {
    // The counter itself must work, or the test below proves nothing.
    ASSERT_TRUE(skarnvel::test::counting_allocator_ready());
    CountingWindow window;
    void* volatile p = std::malloc(64);
    std::free(p);
    auto* volatile q = new int(3);
    delete q;
    const auto seen = window.close();
    EXPECT_GE(seen.allocations, 2);
    EXPECT_GE(seen.releases, 2);
}

TEST(ClapRealTime, AudioThreadCallsDoNotAllocate) {
    ClapLibrary library;
    ASSERT_TRUE(library.ok()) << library.error();
    TestHost host;
    for (const std::uint32_t channels : {2u, 1u}) {
        ClapPluginHandle plugin(library, host);
        ASSERT_TRUE(plugin && plugin.init());
        if (channels == 1) {
            const auto* configs = plugin.extension<clap_plugin_audio_ports_config_t>(CLAP_EXT_AUDIO_PORTS_CONFIG);
            ASSERT_TRUE(configs->select(plugin.get(), 1));
        }
        ASSERT_TRUE(plugin.activate(48000.0, 1, 1024));
        const auto* params = plugin.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);

        // Everything the host side needs is prepared before the window opens.
        AudioBuffers audio(channels, channels, 1024);
        for (std::uint32_t c = 0; c < channels; ++c) {
            for (std::uint32_t i = 0; i < 1024; ++i) audio.in(c)[i] = (i % 64 < 32 ? 0.3f : -0.3f);
        }
        InputEvents in;
        for (std::uint32_t at = 0; at < 1024; at += 40) in.add_param_value(at, 66 + (at / 40) % 17, 0.1 * (at % 7));
        in.add_param_value(17, 4242, 0.5);
        InputEvents flush_in;
        flush_in.add_param_value(0, 74, 0.3);
        OutputEvents out;
        clap_process_t blocks[3] = {plugin.make_process(&audio, &in, &out, 1024),
                                    plugin.make_process(&audio, &in, &out, 333),
                                    plugin.make_process(&audio, nullptr, &out, 1)};

        skarnvel::test::AllocationCounts seen;
        {
            CountingWindow window;
            plugin.get()->start_processing(plugin.get());
            for (const clap_process_t& block : blocks) {
                EXPECT_EQ(plugin.get()->process(plugin.get(), &block), CLAP_PROCESS_CONTINUE);
            }
            plugin.get()->reset(plugin.get());
            EXPECT_EQ(plugin.get()->process(plugin.get(), &blocks[0]), CLAP_PROCESS_CONTINUE);
            plugin.get()->stop_processing(plugin.get());
            params->flush(plugin.get(), flush_in.list(), out.list());
            seen = window.close();
        }
        EXPECT_EQ(seen.allocations, 0) << channels << " channel(s)";
        EXPECT_EQ(seen.releases, 0) << channels << " channel(s)";
        EXPECT_TRUE(audio.outputs_written());
    }
}
