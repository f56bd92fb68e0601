// Real-time safety of process through the loaded module: every allocation in this process is
// counted while a window is open (the module, loaded later, binds its malloc calls to this
// executable's).
#include <gtest/gtest.h>

#include "counting_alloc.h"
#include "vst3_host_harness.h"

namespace {

using namespace vst3host;

using skarnvel::test::CountingWindow;

TEST(Vst3RealTime, CounterSeesTheModulesAllocations) {
    // Creating an instance allocates inside the module: the interposition must see it, or the
    // test below would prove nothing.
    ASSERT_TRUE(skarnvel::test::counting_allocator_ready());
    Module module;
    CountingWindow window;
    Plugin plugin(module);
    EXPECT_GT(window.close().allocations, 0);
}

TEST(Vst3RealTime, ProcessAllocatesNothing) {
    Module module;
    Plugin plugin(module);
    ASSERT_TRUE(plugin.activate(48000.0, 1024));
    for (auto& channel : plugin.in) std::fill(channel.begin(), channel.end(), 0.3f);

    ParameterChanges changes;
    for (sv::ParamID id = 66; id <= 82; ++id) {
        for (sb::int32 offset : {0, 17, 100, 511, 1023}) changes.add(id, offset, (offset % 7) / 7.0);
    }
    changes.add(9999, 3, 0.5);

    skarnvel::test::AllocationCounts seen;
    {
        CountingWindow window;
        plugin.process(1024, &changes);  // the first block after activation
        plugin.process(1024, &changes);
        plugin.process(0, &changes);  // a parameter flush
        plugin.process(33, nullptr);
        seen = window.close();
    }
    EXPECT_EQ(seen.allocations, 0);
    EXPECT_EQ(seen.releases, 0);
}

}  // namespace
