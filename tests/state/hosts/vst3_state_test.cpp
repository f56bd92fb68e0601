// The component state through the loaded VST3 module.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "vst3_host_harness.h"

namespace {

using namespace vst3host;
using skarnvel::test::Bytes;
namespace plugin = skarnvel::plugin;

// A stream that takes at most `limit` bytes per write. Lives on the stack (COM-style, no
// virtual destructor by design).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class ShortStream : public MemoryStream {
  public:
    explicit ShortStream(sb::int32 limit) : limit_(limit) {}
    sb::tresult PLUGIN_API write(void* buffer, sb::int32 bytes, sb::int32* done) override {
        // With a limit of 100, a request for 240 bytes reaches the base class as 100, so the
        // caller has to look at `done` to learn that bytes were left over.
        return MemoryStream::write(buffer, std::min(bytes, limit_), done);
    }

  private:
    sb::int32 limit_;
};
#pragma GCC diagnostic pop

// The values come in the order of param_infos(), so two results, even from two plug-in instances,
// can be compared element by element.
std::vector<double> values(Plugin& p) {
    std::vector<double> out;
    for (const plugin::ParamInfo& info : plugin::param_infos())
        out.push_back(p.controller->getParamNormalized(info.id));
    return out;
}

TEST(Vst3State, DefaultStateIsTheFixedBlob) {
    Module module;
    Plugin p(module);
    MemoryStream stream;
    ASSERT_EQ(p.component->getState(&stream), sb::kResultOk);
    EXPECT_EQ(stream.data, skarnvel::test::default_blob());
    EXPECT_EQ(stream.data.size(), 240u);

    ShortStream short_stream(100);
    // The state has 240 bytes and the stream takes 100 per write. getState has to report this as a
    // failure, or a host would keep a cut state as if it were saved.
    EXPECT_NE(p.component->getState(&short_stream), sb::kResultOk);
}

TEST(Vst3State, LoadAppliesValidBlobsOnly) {
    Module module;
    Plugin p(module);
    p.arrange(sv::SpeakerArr::kStereo);
    ASSERT_TRUE(p.activate(48000.0, 256));
    const std::vector<double> defaults = values(p);

    MemoryStream changed(skarnvel::test::changed_blob());
    ASSERT_EQ(p.component->setState(&changed), sb::kResultOk);
    const std::vector<double> after = values(p);
    EXPECT_NE(after, defaults);
    EXPECT_EQ(p.controller->getParamNormalized(plugin::param_id::low_cut), 0.125);
    EXPECT_EQ(p.process(128), sb::kResultOk);

    MemoryStream empty;
    // An empty stream is a success with nothing to load, although framework::load_state reports an
    // empty blob as not ok.
    EXPECT_EQ(p.component->setState(&empty), sb::kResultOk);
    EXPECT_EQ(values(p), after);

    Bytes broken = skarnvel::test::default_blob();
    broken.push_back(0);
    MemoryStream trailing(broken);
    EXPECT_NE(p.component->setState(&trailing), sb::kResultOk);
    MemoryStream foreign(plugin::encode_state({}, {}, std::span<const std::uint8_t>{}, 7));
    EXPECT_NE(p.component->setState(&foreign), sb::kResultOk);
    EXPECT_EQ(values(p), after);

    // Save what is there and load it into a second instance.
    MemoryStream saved;
    ASSERT_EQ(p.component->getState(&saved), sb::kResultOk);
    Plugin q(module);
    // The load has to start at the first byte again. A stream left at its end could look empty,
    // which setState accepts, and then just the comparison of values below would notice.
    saved.position = 0;
    ASSERT_EQ(q.component->setState(&saved), sb::kResultOk);
    EXPECT_EQ(values(q), after);
}

}  // namespace
