// Processing through the loaded bundle: block sizes, channel layouts, in-place buffers, broken
// buffers, and parameter events at every kind of offset.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "clap_host_harness.h"
#include "param_flood.h"

using skarnvel::test::AudioBuffers;
using skarnvel::test::ClapLibrary;
using skarnvel::test::ClapPluginHandle;
using skarnvel::test::InputEvents;
using skarnvel::test::OutputEvents;
using skarnvel::test::TestHost;

namespace {

// The block size promised at activation. Tests stay at or below it, except the one that
// deliberately sends max_frames + 1.
constexpr std::uint32_t max_frames = 512;

// googletest builds a new fixture for each test, so each loads the library and gets a host of its
// own. Plug-in handles are locals of the test body and are therefore destroyed before the library
// and host they were made from.
class ClapProcess : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(library.ok()) << library.error(); }

    // A started plug-in, with the mono layout selected first when `channels` is 1.
    void start(ClapPluginHandle& plugin, std::uint32_t channels, double rate = 48000.0) {
        // ASSERT macros need a void function and return from this one only, so a failure here is
        // recorded but does not end the calling test.
        ASSERT_TRUE(plugin && plugin.init());
        if (channels == 1) {
            // CLAP allows a port configuration to be selected only while the plug-in is
            // deactivated, so this has to come before activate.
            const auto* configs = plugin.extension<clap_plugin_audio_ports_config_t>(CLAP_EXT_AUDIO_PORTS_CONFIG);
            ASSERT_TRUE(configs->select(plugin.get(), 1));
        }
        ASSERT_TRUE(plugin.activate(rate, 1, max_frames));
        ASSERT_TRUE(plugin.start_processing());
    }

    static void fill_input(AudioBuffers& audio, std::uint32_t channels) {
        for (std::uint32_t c = 0; c < channels; ++c) {
            for (std::uint32_t i = 0; i < audio.frames(); ++i) {
                // The peak is 0.25, and the channel number shifts the phase by one radian, so the
                // channels differ: at frame 0, channel 0 holds 0 and channel 1 about 0.21.
                audio.in(c)[i] = 0.25f * std::sin(0.05f * static_cast<float>(i) + static_cast<float>(c));
            }
        }
    }

    ClapLibrary library;
    TestHost host;
};

}  // namespace

TEST_F(ClapProcess, EveryBlockSizeWritesEveryOutputSample) {
    for (const std::uint32_t channels : {1u, 2u}) {
        ClapPluginHandle plugin(library, host);
        start(plugin, channels);
        for (const std::uint32_t frames : {0u, 1u, 2u, 31u, 32u, 33u, 127u, 333u, max_frames}) {
            for (const bool in_place : {false, true}) {
                SCOPED_TRACE(std::to_string(channels) + " ch, " + std::to_string(frames) + " frames" +
                             (in_place ? ", in place" : ""));
                AudioBuffers audio(channels, channels, frames, in_place);
                fill_input(audio, channels);
                if (!in_place) audio.fill_outputs(AudioBuffers::sentinel());
                InputEvents in;
                // Changes at the start, inside the first 32 frames, in the middle, on the last
                // frame and past the end of the block.
                for (const std::uint32_t at : {0u, 1u, frames / 2, frames == 0 ? 0u : frames - 1, frames + 7}) {
                    in.add_param_value(at, 74, 0.25 + 0.001 * at);
                }
                in.add_param_value(frames + 7, 67, 0.75);
                EXPECT_EQ(plugin.process(&audio, &in, nullptr, frames), CLAP_PROCESS_CONTINUE);
                EXPECT_TRUE(audio.outputs_written());
                // Only a block of silent input can be flagged: here the mono one-frame block,
                // whose one input sample (the sine's first) is 0.
                EXPECT_EQ(audio.output_.constant_mask, channels == 1 && frames == 1 ? 1u : 0u);
                // Every change of the block took effect, the last one last.
                EXPECT_DOUBLE_EQ(plugin.value(74), 0.25 + 0.001 * (frames + 7));
                EXPECT_EQ(plugin.value(67), 0.75);
            }
        }
    }
}

TEST_F(ClapProcess, OddLayoutsAndBrokenBuffersBecomeSilence) {
    ClapPluginHandle plugin(library, host);
    // The instance runs in its two-channel layout throughout, so each case below has a channel
    // count that disagrees with it on at least one side.
    start(plugin, 2);
    constexpr std::uint32_t frames = 100;
    struct Case {
        const char* what;
        std::uint32_t in_channels;
        std::uint32_t out_channels;
    };
    for (const Case& c :
         {Case{"1 in, 2 out", 1, 2}, Case{"2 in, 1 out", 2, 1}, Case{"3 in, 3 out", 3, 3}, Case{"0 in, 2 out", 0, 2}}) {
        SCOPED_TRACE(c.what);
        AudioBuffers audio(c.in_channels, c.out_channels, frames);
        // The input is not silent, so zeros at the output cannot be input passed straight through.
        fill_input(audio, c.in_channels);
        InputEvents in;
        in.add_param_value(10, 74, 0.6);
        EXPECT_EQ(plugin.process(&audio, &in, nullptr, frames), CLAP_PROCESS_CONTINUE);
        ASSERT_TRUE(audio.outputs_written());
        for (std::uint32_t ch = 0; ch < c.out_channels; ++ch) {
            for (std::uint32_t i = 0; i < frames; ++i) ASSERT_EQ(audio.out(ch)[i], 0.0f) << ch << ":" << i;
        }
        EXPECT_EQ(plugin.value(74), 0.6) << "parameter changes still apply";
    }

    // More frames than the host promised at activation: silence, not an overrun.
    {
        // The buffers really hold 513 frames, one more than promised, so the whole block can be
        // written and checked.
        AudioBuffers audio(2, 2, max_frames + 1);
        fill_input(audio, 2);
        EXPECT_EQ(plugin.process(&audio, nullptr, nullptr, max_frames + 1), CLAP_PROCESS_CONTINUE);
        EXPECT_TRUE(audio.outputs_written());
    }

    // No audio ports at all (a host only flushing events through process).
    {
        InputEvents in;
        in.add_param_value(0, 74, 0.45);
        EXPECT_EQ(plugin.process(nullptr, &in, nullptr, 64), CLAP_PROCESS_CONTINUE);
        EXPECT_EQ(plugin.value(74), 0.45);
    }

    // Null channel arrays and null channel pointers: nothing is dereferenced, what can be
    // written is silent, and the block's changes apply.
    {
        AudioBuffers audio(2, 2, frames);
        // The real pointer is kept and put back afterwards, since the later steps use the same
        // buffers.
        float** outputs = audio.output_.data32;
        audio.output_.data32 = nullptr;
        InputEvents in;
        in.add_param_value(0, 74, 0.55);
        EXPECT_EQ(plugin.process(&audio, &in, nullptr, frames), CLAP_PROCESS_CONTINUE);
        EXPECT_EQ(plugin.value(74), 0.55);
        audio.output_.data32 = outputs;

        float* second = outputs[1];
        // Only the second channel is missing here, so the first must still be written with
        // silence.
        outputs[1] = nullptr;
        EXPECT_EQ(plugin.process(&audio, nullptr, nullptr, frames), CLAP_PROCESS_CONTINUE);
        for (std::uint32_t i = 0; i < frames; ++i) ASSERT_EQ(audio.out(0)[i], 0.0f);
        outputs[1] = second;

        float** inputs = audio.input_.data32;
        audio.input_.data32 = nullptr;
        // The earlier calls already wrote to these buffers. Without a new sentinel,
        // outputs_written could pass on their old samples.
        audio.fill_outputs(AudioBuffers::sentinel());
        EXPECT_EQ(plugin.process(&audio, nullptr, nullptr, frames), CLAP_PROCESS_CONTINUE);
        EXPECT_TRUE(audio.outputs_written());
        audio.input_.data32 = inputs;
    }

    // A null event list and a list whose callbacks are missing.
    {
        AudioBuffers audio(2, 2, frames);
        // The process struct is built by hand and passed straight to the plug-in, so that the
        // event list pointers can be replaced before the call.
        clap_process_t p = plugin.make_process(&audio, nullptr, nullptr, frames);
        p.in_events = nullptr;
        p.out_events = nullptr;
        EXPECT_EQ(plugin.get()->process(plugin.get(), &p), CLAP_PROCESS_CONTINUE);
        // The list itself is not null but its size and get callbacks are, so checking the list
        // pointer alone would not be enough.
        const clap_input_events_t hollow{nullptr, nullptr, nullptr};
        p.in_events = &hollow;
        EXPECT_EQ(plugin.get()->process(plugin.get(), &p), CLAP_PROCESS_CONTINUE);
        EXPECT_TRUE(audio.outputs_written());
    }
}

TEST_F(ClapProcess, OnlyCoreParameterValueEventsOfKnownIdsApply) {
    ClapPluginHandle plugin(library, host);
    start(plugin, 2);
    InputEvents in;
    in.add_param_value(0, 4242, 0.3);       // unknown id
    in.add_param_value(0, 0x1000002, 0.3);  // a meter slot, not a parameter
    auto foreign = InputEvents::param_value(0, 74, 0.3);
    // An event type has a meaning only within its space, so a matching type number must not be
    // enough for the change to apply.
    foreign.header.space_id = 7;  // another event space
    in.add(foreign);
    auto short_event = InputEvents::param_value(0, 74, 0.3);
    // The declared size ends before the parameter id and value, so those fields must not be read.
    short_event.header.size = sizeof(clap_event_header_t);  // claims to be only a header
    in.add(short_event);
    clap_event_note_t note{};
    note.header = {sizeof note, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON, 0};
    note.key = 60;
    note.velocity = 1.0;
    in.add(note);
    clap_event_midi_t midi{};
    // Time 3 keeps the list in time order, between the events at 0 and the change at 5.
    midi.header = {sizeof midi, 3, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
    midi.data[0] = 0xB0;
    midi.data[1] = 7;
    midi.data[2] = 100;
    in.add(midi);
    clap_event_transport_t transport{};
    transport.header = {sizeof transport, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
    in.add(transport);
    // Coming last, it also shows that the ignored events do not stop the rest of the list from
    // being handled.
    in.add_param_value(5, 75, 1.0);  // the one real change

    AudioBuffers audio(2, 2, 64);
    OutputEvents out;
    EXPECT_EQ(plugin.process(&audio, &in, &out, 64), CLAP_PROCESS_CONTINUE);
    EXPECT_TRUE(audio.outputs_written());
    // Still the value of an untouched instance; had one of the malformed events been applied, it
    // would read 0.3.
    EXPECT_EQ(plugin.value(74), 0.5);
    EXPECT_EQ(plugin.value(75), 1.0);
    // A change sent by the host is not echoed back to it as an output event.
    EXPECT_TRUE(out.events.empty());
}

TEST_F(ClapProcess, UnsupportedRatesAreSilentButAlive) {
    // 44100.5 is only half a hertz from a common rate, which shows that a near match does not
    // count as supported.
    for (const double rate : {22050.0, 44100.5, 192000.0}) {
        ClapPluginHandle plugin(library, host);
        // start asserts that activate succeeds, so an unsupported rate is accepted at activation
        // and only shows up as silence.
        start(plugin, 2, rate);
        AudioBuffers audio(2, 2, 256);
        fill_input(audio, 2);
        InputEvents in;
        in.add_param_value(3, 74, 0.7);
        EXPECT_EQ(plugin.process(&audio, &in, nullptr, 256), CLAP_PROCESS_CONTINUE) << rate;
        for (std::uint32_t c = 0; c < 2; ++c) {
            for (std::uint32_t i = 0; i < 256; ++i) ASSERT_EQ(audio.out(c)[i], 0.0f) << rate;
        }
        // The event is applied although no audio is produced, so the host and the plug-in still
        // agree on the value.
        EXPECT_EQ(plugin.value(74), 0.7);
    }
}

// However many changes a block brings and in whatever order, every parameter ends on its newest
// one: the latest in time, and among changes at one time the last one sent. Past the change
// list's room (4,096) as well, and with changes beyond the block's end.
TEST_F(ClapProcess, EveryParameterEndsOnItsNewestChange) {
    using skarnvel::test::FloodOrder;
    constexpr std::uint32_t frames = 256;
    ClapPluginHandle plugin(library, host);
    start(plugin, 2);
    AudioBuffers audio(2, 2, frames);
    fill_input(audio, 2);
    OutputEvents out;
    for (const std::size_t count : {std::size_t{64}, std::size_t{4096}, std::size_t{4097}, std::size_t{30000}}) {
        for (const FloodOrder order : {FloodOrder::InOrder, FloodOrder::Reversed, FloodOrder::Shuffled}) {
            for (const std::uint32_t past : {0u, 40u}) {
                SCOPED_TRACE(testing::Message()
                             << count << " changes " << name_of(order) << ", " << past << " frames past the end");
                const auto flood = skarnvel::test::param_flood(count, frames, order, past, count + past);
                InputEvents in;
                for (const auto& c : flood) in.add_param_value(c.time, c.id, c.plain);
                audio.fill_outputs(AudioBuffers::sentinel());
                ASSERT_EQ(plugin.process(&audio, &in, &out, frames), CLAP_PROCESS_CONTINUE);
                EXPECT_TRUE(audio.outputs_written());
                for (const auto& [id, value] : skarnvel::test::newest_plain(flood)) {
                    EXPECT_EQ(plugin.value(id), value) << "parameter " << id;
                }
            }
        }
    }
}
