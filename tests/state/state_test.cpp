/*
 * Checks the binary state frame and how it is loaded into an instance. A fixed default blob pins
 * the layout, and a table of damaged blobs pins which failure is reported, what goes to stderr and
 * that no parameter moves. Further tests cover how single entries are applied, which optional
 * sections may be absent, and what happens when a newer load overtakes an older one. The last ones
 * cover the two helpers around this path, the bounded stream reader and the strict UTF-8 check.
 * Offsets written as numbers here follow from the layout of the 17-parameter blob.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "fixtures.h"
#include "framework/state_load.h"

namespace {

using namespace skarnvel;
using plugin::FrameStatus;
using plugin::StateFrameError;
using test::Bytes;

// The layout adds up to the size: 4 bytes of magic, 4 of version, 8 of tag and 4 of count make 20;
// 17 entries of 12 bytes end at 224; two 8-byte lengths with empty sections end at 240.
TEST(StateBlob, DefaultSaveIsTheFixedFrame) {
    const Bytes blob = test::default_blob();
    ASSERT_EQ(blob.size(), 240u);
    EXPECT_EQ(std::string(blob.begin(), blob.begin() + 4), "OAST");
    EXPECT_EQ(plugin::read_u32le(&blob[4]), 1u);
    EXPECT_EQ(plugin::read_u64le(&blob[8]), plugin::fnv1a64("com.grumvexaudio.skarnvel"));
    EXPECT_EQ(plugin::read_u32le(&blob[16]), 17u);
    // An entry is a 4-byte parameter id and an 8-byte value, so the first value lies at 24. It is
    // stored as the bit pattern of the double.
    EXPECT_EQ(plugin::read_u32le(&blob[20]), 66u);
    EXPECT_EQ(std::bit_cast<double>(plugin::read_u64le(&blob[24])), 2.0);
    // The last of the 17 entries starts at 20 + 12 * 16 = 212, so this also shows that the ids are
    // written in table order up to the end.
    EXPECT_EQ(plugin::read_u32le(&blob[20 + 12 * 16]), 82u);
    EXPECT_EQ(plugin::read_u64le(&blob[224]), 0u);  // custom length
    EXPECT_EQ(plugin::read_u64le(&blob[232]), 0u);  // persisted length
    // FNV-1a reference values.
    EXPECT_EQ(plugin::fnv1a64(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(plugin::fnv1a64("a"), 0xaf63dc4c8601ec8cull);
}

// The error matters just for the status Failed; for the other statuses the default stays in place
// and is not compared.
struct Malformed {
    std::string label;
    Bytes blob;
    FrameStatus status;
    StateFrameError error = StateFrameError::Truncated;
};

std::vector<Malformed> malformed_blobs() {
    const Bytes good = test::changed_blob();  // 240 bytes
    std::vector<Malformed> cases;
    // Works on a fresh copy of the good blob, so a case has one defect and the reported kind can
    // come from nothing else.
    auto with = [&](auto&& edit) {
        Bytes b = good;
        edit(b);
        return b;
    };
    // Puts the given bytes into a correctly framed blob, so the fault lies inside the persisted
    // section. The blob also carries a valid parameter value, which must not be applied before the
    // section has been checked.
    auto with_persisted = [](Bytes section) {
        std::vector<plugin::StateEntry> entries{{plugin::param_id::level, 0.9}};
        return plugin::encode_state(entries, {}, std::span<const std::uint8_t>(section));
    };
    // Only the magic is filled in and the version stays 0. The expected TooLarge therefore also
    // shows that the size is checked before the version.
    Bytes huge(plugin::max_state_size + 1, 0);
    std::memcpy(huge.data(), "OAST", 4);
    cases.push_back({"64 MiB + 1", std::move(huge), FrameStatus::Failed, StateFrameError::TooLarge});
    cases.push_back({"empty", {}, FrameStatus::NotAFrame});
    cases.push_back({"three bytes", {'O', 'A', 'S'}, FrameStatus::NotAFrame});
    cases.push_back({"wrong magic", with([](Bytes& b) { b[0] = 'X'; }), FrameStatus::NotAFrame});
    cases.push_back({"version 2", with([](Bytes& b) { test::put_u32(b, 4, 2); }), FrameStatus::Failed,
                     StateFrameError::UnknownVersion});
    // This case and the next flip the lowest and the highest bit of the 64-bit tag, so a
    // comparison of just one half of it would fail one of them.
    cases.push_back({"tag one bit off", with([](Bytes& b) { b[8] ^= 1; }), FrameStatus::Foreign});
    cases.push_back({"tag high bit off", with([](Bytes& b) { b[15] ^= 0x80; }), FrameStatus::Foreign});
    cases.push_back({"count 65537", with([](Bytes& b) { test::put_u32(b, 16, 65537); }), FrameStatus::Failed,
                     StateFrameError::TooManyParameters});
    // 65536 is still an allowed count, but its entries would need 786432 bytes, far more than the
    // blob has, so the answer is Truncated and not TooManyParameters.
    cases.push_back({"lying count 65536", with([](Bytes& b) { test::put_u32(b, 16, 65536); }), FrameStatus::Failed,
                     StateFrameError::Truncated});
    // 18 entries would end at 20 + 18 * 12 = 236, which leaves 4 bytes for the 8-byte custom
    // length.
    cases.push_back({"count 18", with([](Bytes& b) { test::put_u32(b, 16, 18); }), FrameStatus::Failed,
                     StateFrameError::Truncated});
    cases.push_back({"custom above 64 MiB", with([](Bytes& b) { test::put_u64(b, 224, plugin::max_state_size + 1); }),
                     FrameStatus::Failed, StateFrameError::CustomTooLarge});
    // The custom section would start at 232, where 8 bytes are left, so 9 is the smallest length
    // that runs past the end.
    cases.push_back({"custom runs past end", with([](Bytes& b) { test::put_u64(b, 224, 9); }), FrameStatus::Failed,
                     StateFrameError::Truncated});
    cases.push_back({"persisted above 64 MiB",
                     with([](Bytes& b) { test::put_u64(b, 232, plugin::max_state_size + 1); }), FrameStatus::Failed,
                     StateFrameError::PersistTooLarge});
    cases.push_back({"persisted runs past end", with([](Bytes& b) { test::put_u64(b, 232, 1); }), FrameStatus::Failed,
                     StateFrameError::Truncated});
    cases.push_back(
        {"trailing byte", with([](Bytes& b) { b.push_back(0); }), FrameStatus::Failed, StateFrameError::TrailingBytes});
    cases.push_back(
        {"persisted 3 bytes", with_persisted({1, 0, 0}), FrameStatus::Failed, StateFrameError::InvalidPersist});
    // The four bytes are a little-endian count: 01 00 01 00 is 0x00010001, or 65537, one above the
    // limit. The limit is reported although no entry follows, so the count is judged before the
    // entries are read.
    cases.push_back({"persisted 65537 entries", with_persisted({0x01, 0x00, 0x01, 0x00}), FrameStatus::Failed,
                     StateFrameError::TooManyPersistEntries});
    cases.push_back({"persisted key 65537", with_persisted({1, 0, 0, 0, 0x01, 0x00, 0x01, 0x00}), FrameStatus::Failed,
                     StateFrameError::PersistKeyTooLarge});
    cases.push_back({"persisted key past end", with_persisted({1, 0, 0, 0, 5, 0, 0, 0, 'k'}), FrameStatus::Failed,
                     StateFrameError::InvalidPersist});
    // The length of the value is there and is zero, so the byte 0xFF, which UTF-8 never uses, is
    // the sole fault.
    cases.push_back({"persisted key not UTF-8", with_persisted({1, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0, 0, 0, 0}),
                     FrameStatus::Failed, StateFrameError::InvalidPersist});
    cases.push_back({"persisted value past end", with_persisted({1, 0, 0, 0, 1, 0, 0, 0, 'k', 2, 0, 0, 0, 'v'}),
                     FrameStatus::Failed, StateFrameError::InvalidPersist});
    cases.push_back({"persisted value length missing", with_persisted({1, 0, 0, 0, 1, 0, 0, 0, 'k', 0}),
                     FrameStatus::Failed, StateFrameError::InvalidPersist});
    // One whole entry with an empty value, then a byte that the count of 1 does not cover. It gets
    // the same kind as a byte behind the whole blob.
    cases.push_back({"persisted leftover", with_persisted({1, 0, 0, 0, 1, 0, 0, 0, 'k', 0, 0, 0, 0, 7}),
                     FrameStatus::Failed, StateFrameError::TrailingBytes});
    // Every cut of the blob before its end is Truncated, except the one that ends right after the
    // custom section: there the persisted-length field is simply absent (covered below).
    for (std::size_t size = 4; size < good.size(); ++size) {
        // 224 bytes of header and entries plus the 8-byte custom length, which is zero, make 232.
        if (size == 232) continue;
        cases.push_back({"cut at " + std::to_string(size), Bytes(good.begin(), good.begin() + static_cast<long>(size)),
                         FrameStatus::Failed, StateFrameError::Truncated});
    }
    return cases;
}

TEST(StateLoad, MalformedBlobsFailWithTheirKindAndChangeNothing) {
    framework::Instance instance;  // one instance: a failed load must leave it as it was anyway
    for (const Malformed& c : malformed_blobs()) {
        SCOPED_TRACE(c.label);
        // Set again in each round, so a case that did change something cannot disturb the cases
        // after it.
        instance.params().set_plain(plugin::param_id::distortion, 0.9);
        instance.params().set_plain(plugin::param_id::mode, 0.0);
        const auto before = instance.params().collect();

        // GoogleTest allows one stderr capture at a time, so the text is fetched right after the
        // load, before any check, and the next round can start its own.
        testing::internal::CaptureStderr();
        const framework::StateLoadResult result = framework::load_state(instance, c.blob);
        const std::string err = testing::internal::GetCapturedStderr();

        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.changed);
        EXPECT_EQ(result.frame.status, c.status);
        EXPECT_FALSE(result.reason.empty());
        const auto after = instance.params().collect();
        EXPECT_EQ(after.values, before.values);
        if (c.status == FrameStatus::Failed) {
            EXPECT_EQ(result.frame.error, c.error) << plugin::to_string(result.frame.error);
            if (c.error == StateFrameError::UnknownVersion) {
                // The version has its own message with both numbers in it, while the other kinds
                // share one text that differs in the name of the error. Both are compared in full,
                // so a change of wording has to be made here too.
                EXPECT_EQ(err,
                          "oast: state blob carries envelope version 2; this build reads version 1 - load failed\n");
            } else {
                EXPECT_EQ(
                    err, "oast: state blob failed bounded framing (" + std::string(plugin::to_string(c.error)) + ")\n");
            }
        } else {
            EXPECT_EQ(err, "");  // not a frame, or a foreign one: silent
        }
    }
}

TEST(StateLoad, RestoresSavedValuesAndReportsWhetherAnythingChanged) {
    framework::Instance instance;
    // Saved before anything is loaded, so it can serve below as the way back.
    const Bytes defaults = plugin::save_state(instance.params());
    ASSERT_TRUE(framework::load_state(instance, test::changed_blob()).changed);
    EXPECT_EQ(*instance.params().plain(plugin::param_id::low_cut), 0.125);
    // A state load does restore Bypass, unlike the load of a preset file.
    EXPECT_TRUE(instance.params().bypass());

    const framework::StateLoadResult restore = framework::load_state(instance, defaults);
    EXPECT_TRUE(restore.ok);
    EXPECT_TRUE(restore.changed);
    EXPECT_TRUE(restore.newest);
    // Saving again gives the same bytes, so no value loses precision on its way through the
    // instance.
    EXPECT_EQ(plugin::save_state(instance.params()), defaults);

    const framework::StateLoadResult again = framework::load_state(instance, defaults);
    EXPECT_TRUE(again.ok);
    // The flag compares values: a load that succeeds but brings what is already there reports no
    // change.
    EXPECT_FALSE(again.changed);
}

TEST(StateLoad, EntriesApplyLikeSetPlain) {
    framework::Instance instance;
    instance.params().set_plain(plugin::param_id::level, 0.3);
    const auto before = instance.params().collect();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The unknown id 999 and the NaN are skipped without failing the load. The second entry for
    // `high` is clamped from 1.7 to 1.0 and replaces the 0.1 before it.
    const std::vector<plugin::StateEntry> entries{
        {plugin::param_id::distortion, 0.2}, {999, 0.5},
        {plugin::param_id::mode, 1.4},       {plugin::param_id::low, nan},
        {plugin::param_id::high, 0.1},       {plugin::param_id::high, 1.7},
    };
    const Bytes blob = plugin::encode_state(entries);
    const framework::StateLoadResult result = framework::load_state(instance, blob);
    ASSERT_TRUE(result.ok);
    EXPECT_TRUE(result.changed);
    const auto& p = instance.params();
    EXPECT_EQ(*p.plain(plugin::param_id::distortion), 0.2);
    EXPECT_EQ(p.mode(), 1u);                                       // 1.4 rounds to 1
    // Index 2 relies on `low` being the third value that collect() returns.
    EXPECT_EQ(*p.plain(plugin::param_id::low), before.values[2]);  // NaN ignored
    EXPECT_EQ(*p.plain(plugin::param_id::high), 1.0);              // later duplicate wins, clamped
    EXPECT_EQ(*p.plain(plugin::param_id::level), 0.3);             // no entry: kept
}

TEST(StateLoad, OptionalSectionsAreAcceptedAndIgnored) {
    const std::vector<plugin::StateEntry> entries{{plugin::param_id::drive, 0.9}};
    const std::uint8_t custom[] = {1, 2, 3};
    // One entry: count 1, key length 3 with "key", value length 2 with "vv", which is 4 + 4 + 3 +
    // 4 + 2 = 17 bytes.
    const std::uint8_t persisted[] = {1, 0, 0, 0, 3, 0, 0, 0, 'k', 'e', 'y', 2, 0, 0, 0, 'v', 'v'};
    const Bytes blobs[] = {
        plugin::encode_state(entries, {}, std::nullopt),  // no persisted-length field at all
        plugin::encode_state(entries, custom, std::nullopt),
        plugin::encode_state(entries, custom, std::span<const std::uint8_t>(persisted)),
    };
    for (const Bytes& blob : blobs) {
        framework::Instance instance;
        const framework::StateLoadResult result = framework::load_state(instance, blob);
        EXPECT_TRUE(result.ok) << result.reason;
        EXPECT_EQ(*instance.params().plain(plugin::param_id::drive), 0.9);
    }
    const plugin::FrameCheck check = plugin::check_frame(blobs[2]);
    // Decoding takes the result of check_frame on the same bytes, so the check has to come first.
    const plugin::DecodedState decoded = plugin::decode_state(blobs[2], check);
    EXPECT_EQ(decoded.custom, Bytes(std::begin(custom), std::end(custom)));
    ASSERT_TRUE(decoded.persisted.has_value());
    EXPECT_EQ(decoded.persisted->size(), sizeof persisted);
    // validate_state returns the reason for a refusal, so no value means that the state is fine.
    EXPECT_FALSE(plugin::validate_state(decoded).has_value());
}

TEST(StateLoad, ValidationReasons) {
    plugin::DecodedState state;
    // validate_state works on a decoded state and not on bytes, so it has to apply the limit of
    // 65536 entries itself.
    state.entries.resize(65537);
    EXPECT_EQ(plugin::validate_state(state), "too many state parameters");
    state.entries.clear();
    // Two bytes cannot hold the 4-byte entry count that a persisted section starts with.
    state.persisted = Bytes{1, 0};
    EXPECT_EQ(plugin::validate_state(state), "invalid persisted-state framing");
}

TEST(StateLoad, LoadOvertakenByANewerOneSucceedsSilentlyAndTheNewerValuesStand) {
    framework::Instance instance;
    // A load takes its place in the order when it is constructed, not when it is applied. The load
    // made below is therefore the newer one although it finishes first.
    framework::StateLoad older(instance);
    const Bytes newer_blob = plugin::encode_state(std::vector<plugin::StateEntry>{{plugin::param_id::punch, 0.9}});
    const framework::StateLoadResult newer = framework::load_state(instance, newer_blob);
    ASSERT_TRUE(newer.ok);
    EXPECT_TRUE(newer.newest);

    const framework::StateLoadResult late =
        older.apply(plugin::encode_state(std::vector<plugin::StateEntry>{{plugin::param_id::punch, 0.1}}));
    // Being overtaken is not an error: the caller gets ok, but the values are dropped and there is
    // nothing to notify about.
    EXPECT_TRUE(late.ok);
    EXPECT_FALSE(late.newest);
    EXPECT_FALSE(late.notify());
    EXPECT_EQ(*instance.params().plain(plugin::param_id::punch), 0.9);

    // A superseded load of a broken blob still fails.
    framework::StateLoad stale(instance);
    (void)framework::load_state(instance, newer_blob);
    // The blob ends inside the version field. The frame is still checked for a load that has been
    // overtaken, so the failure is reported.
    EXPECT_FALSE(stale.apply(Bytes{'O', 'A', 'S', 'T', 1}).ok);
}

TEST(StateStream, ReadsInBoundedPiecesAndRefusesBadOrHugeStreams) {
    const Bytes blob = test::default_blob();
    std::size_t at = 0;
    std::int64_t largest_ask = 0;
    Bytes got;
    // Hands out at most 7 bytes per call, whatever is asked for. The 240 bytes take 34 full pieces
    // and one of 2, and the 0 after that ends the stream.
    auto reader = [&](void* buffer, std::int64_t max) -> std::int64_t {
        largest_ask = std::max(largest_ask, max);
        const std::size_t n = std::min<std::size_t>({static_cast<std::size_t>(max), blob.size() - at, 7});
        std::memcpy(buffer, blob.data() + at, n);
        at += n;
        return static_cast<std::int64_t>(n);
    };
    EXPECT_EQ(framework::read_stream(reader, got), framework::StreamRead::Ok);
    EXPECT_EQ(got, blob);
    EXPECT_EQ(largest_ask, 4096);

    Bytes out;
    EXPECT_EQ(framework::read_stream([](void*, std::int64_t) -> std::int64_t { return -1; }, out),
              framework::StreamRead::Failed);
    // A reader that claims more bytes than it was asked for is refused like one that returns a
    // negative number, since its count cannot match the buffer.
    EXPECT_EQ(framework::read_stream([](void*, std::int64_t max) { return max + 1; }, out),
              framework::StreamRead::Failed);
    out.clear();
    // An endless stream stops right after the size cap.
    EXPECT_EQ(framework::read_stream([](void*, std::int64_t max) { return max; }, out),
              framework::StreamRead::TooLarge);
    // The cap is noticed after a piece has been added, so the output may be over it by one piece
    // at the most.
    EXPECT_LE(out.size(), plugin::max_state_size + framework::stream_piece);
}

TEST(StateText, Utf8CheckIsStrict) {
    struct Case {
        Bytes bytes;
        bool valid;
    };
    // The refused sequences decode by plain bit arithmetic: C0 AF and E0 80 AF both give 0x2F, ED
    // A0 80 gives U+D800 and F4 90 80 80 gives U+110000. A check that looked just at lead and
    // continuation bytes would let them pass.
    const Case cases[] = {
        {{}, true},
        {{'a', 'b'}, true},
        {{0xC3, 0xA9}, true},               // é
        {{0xF0, 0x9F, 0x8E, 0xB8}, true},   // U+1F3B8
        {{0xC0, 0xAF}, false},              // overlong '/'
        {{0xE0, 0x80, 0xAF}, false},        // overlong
        {{0xED, 0xA0, 0x80}, false},        // surrogate
        {{0xF4, 0x90, 0x80, 0x80}, false},  // above U+10FFFF
        {{0xC3}, false},                    // cut
        {{0x80}, false},                    // stray continuation
    };
    for (const Case& c : cases) EXPECT_EQ(plugin::valid_utf8(c.bytes), c.valid);
}

}  // namespace
