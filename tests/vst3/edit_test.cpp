// Edits made in the editor reach the host through the stored component handler. These calls are
// C++ (the editor lives in the same library), so the object is driven in-process here.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "framework/vst3/plugin.h"
#include "vst3_host_harness.h"

namespace {

using namespace vst3host;
using skarnvel::framework::vst3::Vst3Plugin;
using Kind = ComponentHandler::Kind;

struct Owned {
    Vst3Plugin* plugin = new Vst3Plugin();
    ~Owned() { plugin->release(); }
};

TEST(Vst3Edits, GesturesAreForwardedInOrder) {
    Owned owned;
    Vst3Plugin& plugin = *owned.plugin;
    ComponentHandler handler;

    // Without a handler nothing can be told.
    EXPECT_FALSE(plugin.begin_edit(67));
    EXPECT_FALSE(plugin.perform_edit(67, 0.5));

    ASSERT_EQ(plugin.setComponentHandler(&handler), sb::kResultTrue);
    EXPECT_TRUE(plugin.begin_edit(67));
    EXPECT_TRUE(plugin.perform_edit(67, 0.7));
    EXPECT_TRUE(plugin.perform_edit(67, 1.4));  // clamped into 0..1
    EXPECT_TRUE(plugin.end_edit(67));
    EXPECT_TRUE(plugin.restart_component(sv::kParamValuesChanged));

    // Unknown ids and non-finite values never reach the host.
    EXPECT_FALSE(plugin.begin_edit(9999));
    EXPECT_FALSE(plugin.perform_edit(67, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(plugin.end_edit(0));

    ASSERT_EQ(handler.calls.size(), 5u);
    EXPECT_EQ(handler.calls[0].kind, Kind::Begin);
    EXPECT_EQ(handler.calls[1].kind, Kind::Perform);
    EXPECT_DOUBLE_EQ(handler.calls[1].value, 0.7);
    EXPECT_DOUBLE_EQ(handler.calls[2].value, 1.0);
    EXPECT_EQ(handler.calls[3].kind, Kind::End);
    EXPECT_EQ(handler.calls[4].kind, Kind::Restart);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(handler.calls[static_cast<std::size_t>(i)].id, 67u);

    // Forwarding tells the host only; the editor writes the value itself.
    EXPECT_DOUBLE_EQ(*plugin.instance().params().normalized(67), static_cast<double>(0.35773465f));

    // Replacing the handler releases the old one; clearing it stops forwarding.
    ComponentHandler other;
    ASSERT_EQ(plugin.setComponentHandler(&other), sb::kResultTrue);
    EXPECT_EQ(handler.refs, 1);
    EXPECT_EQ(other.refs, 2);
    ASSERT_EQ(plugin.setComponentHandler(nullptr), sb::kResultTrue);
    EXPECT_EQ(other.refs, 1);
    EXPECT_FALSE(plugin.end_edit(67));
}

}  // namespace
