// Editor gestures reach the host as output events, through the binding's own object (the
// editor's edit calls are C++, not part of the C ABI), driven by the harness host.
#include <gtest/gtest.h>

#include <cmath>

#include "clap_host_harness.h"
#include "framework/clap/entry.h"
#include "framework/clap/plugin.h"

using skarnvel::framework::clap::ClapPlugin;
using skarnvel::test::AudioBuffers;
using skarnvel::test::ClapLibrary;
using skarnvel::test::ClapPluginHandle;
using skarnvel::test::OutputEvent;
using skarnvel::test::OutputEvents;
using skarnvel::test::TestHost;

namespace {

class ClapGestures : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(library.ok());
        ASSERT_TRUE(plugin && plugin.init());
        self = ClapPlugin::from(plugin.get());
        ASSERT_NE(self, nullptr);
        params = plugin.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    }

    // The host's view of one edit: begin, value, end.
    static void expect_gesture(const std::vector<OutputEvent>& events, std::size_t at, clap_id id, double plain) {
        ASSERT_GE(events.size(), at + 3);
        EXPECT_EQ(events[at].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
        EXPECT_EQ(events[at].size, sizeof(clap_event_param_gesture_t));
        EXPECT_EQ(events[at + 1].type, CLAP_EVENT_PARAM_VALUE);
        EXPECT_EQ(events[at + 1].size, sizeof(clap_event_param_value_t));
        EXPECT_EQ(events[at + 1].value, plain);
        EXPECT_EQ(events[at + 2].type, CLAP_EVENT_PARAM_GESTURE_END);
        for (std::size_t i = at; i < at + 3; ++i) {
            EXPECT_EQ(events[i].param_id, id);
            EXPECT_EQ(events[i].space_id, CLAP_CORE_EVENT_SPACE_ID);
            EXPECT_EQ(events[i].time, 0u);
        }
    }

    ClapLibrary library{&clap_entry, "/tmp/Skarnvel.clap"};
    TestHost host;
    ClapPluginHandle plugin{library, host};
    ClapPlugin* self = nullptr;
    const clap_plugin_params_t* params = nullptr;
};

}  // namespace

TEST_F(ClapGestures, IdleHostIsAskedToFlushAndGetsTheGesture) {
    // The editor writes the value itself, then reports the edit.
    self->begin_edit(67);
    self->params().set_normalized(67, 0.9);
    self->perform_edit(67, 0.9);
    self->end_edit(67);
    EXPECT_GE(host.flush_requests, 1);

    // Mode arrives as its plain index: 0.74 of the list is Swedish.
    self->begin_edit(66);
    self->perform_edit(66, 0.74);
    self->end_edit(66);

    OutputEvents out;
    params->flush(plugin.get(), nullptr, out.list());
    ASSERT_EQ(out.events.size(), 6u);
    expect_gesture(out.events, 0, 67, 0.9);
    expect_gesture(out.events, 3, 66, 1.0);
    EXPECT_EQ(self->pending_gestures(), 0u);

    out.events.clear();
    params->flush(plugin.get(), nullptr, out.list());
    EXPECT_TRUE(out.events.empty()) << "each message goes out once";
}

TEST_F(ClapGestures, ProcessingHostGetsThemFromProcess) {
    ASSERT_TRUE(plugin.activate(48000.0, 1, 256));
    ASSERT_TRUE(plugin.start_processing());
    const int requests = host.flush_requests;
    self->begin_edit(75);
    self->perform_edit(75, 1.0);
    self->end_edit(75);
    EXPECT_EQ(host.flush_requests, requests) << "a processing host needs no flush request";

    AudioBuffers audio(2, 2, 256);
    OutputEvents out;
    EXPECT_EQ(plugin.process(&audio, nullptr, &out, 256), CLAP_PROCESS_CONTINUE);
    ASSERT_EQ(out.events.size(), 3u);
    expect_gesture(out.events, 0, 75, 1.0);
}

TEST_F(ClapGestures, FullHostQueueKeepsTheRestForLater) {
    for (clap_id id = 67; id <= 74; ++id) {
        self->begin_edit(id);
        self->perform_edit(id, 0.5);
        self->end_edit(id);
    }
    OutputEvents out(4);
    params->flush(plugin.get(), nullptr, out.list());
    EXPECT_EQ(out.events.size(), 4u);
    EXPECT_EQ(self->pending_gestures(), 20u);
    out.set_limit(100);
    params->flush(plugin.get(), nullptr, out.list());
    ASSERT_EQ(out.events.size(), 24u);
    for (std::size_t g = 0; g < 8; ++g) expect_gesture(out.events, 3 * g, static_cast<clap_id>(67 + g), 0.5);
}

TEST_F(ClapGestures, JunkEditsAreIgnored) {
    self->begin_edit(4242);
    self->perform_edit(4242, 0.5);
    self->end_edit(4242);
    self->perform_edit(74, std::nan(""));
    self->perform_edit(74, INFINITY);
    EXPECT_EQ(self->pending_gestures(), 0u);
    // Out-of-range normalized values are clamped to the range.
    self->perform_edit(74, 1.5);
    self->perform_edit(66, -1.0);
    OutputEvents out;
    params->flush(plugin.get(), nullptr, out.list());
    ASSERT_EQ(out.events.size(), 2u);
    EXPECT_EQ(out.events[0].value, 1.0);
    EXPECT_EQ(out.events[1].value, 0.0);
}

TEST_F(ClapGestures, AnOverflowingQueueKeepsGesturesBalanced) {
    // Nobody drains: fill the queue until two slots are left.
    std::size_t sent = 0;
    while (self->pending_gestures() + 2 < skarnvel::framework::clap::GestureQueue::capacity()) {
        self->perform_edit(74, 0.5);
        ++sent;
    }
    self->begin_edit(67);         // fits, with room kept for its end
    self->perform_edit(67, 0.1);  // would take the end's room: dropped
    self->end_edit(67);           // always fits
    self->begin_edit(68);         // no room: the whole gesture goes
    self->perform_edit(68, 0.2);
    self->end_edit(68);

    OutputEvents out(1 << 14);
    params->flush(plugin.get(), nullptr, out.list());
    ASSERT_EQ(out.events.size(), sent + 2);
    EXPECT_EQ(out.events[sent].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(out.events[sent].param_id, 67u);
    EXPECT_EQ(out.events[sent + 1].type, CLAP_EVENT_PARAM_GESTURE_END);
    EXPECT_EQ(out.events[sent + 1].param_id, 67u);
    for (const OutputEvent& e : out.events) EXPECT_NE(e.param_id, 68u);

    // With room again, the next gesture on 68 goes through whole.
    out.events.clear();
    self->begin_edit(68);
    self->perform_edit(68, 0.2);
    self->end_edit(68);
    params->flush(plugin.get(), nullptr, out.list());
    ASSERT_EQ(out.events.size(), 3u);
    expect_gesture(out.events, 0, 68, 0.2);
}

TEST_F(ClapGestures, UnbalancedCallsAreNotPassedOn) {
    self->end_edit(70);  // an end without a begin
    self->begin_edit(70);
    self->begin_edit(70);  // a second begin while open
    self->perform_edit(70, 0.3);
    self->end_edit(70);
    self->end_edit(70);  // a second end
    OutputEvents out;
    params->flush(plugin.get(), nullptr, out.list());
    ASSERT_EQ(out.events.size(), 3u);
    expect_gesture(out.events, 0, 70, 0.3);
}
