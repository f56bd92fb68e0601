// The VST3 preset files the build writes, read back by a reader of this test's own (not the
// plug-in's), loaded into the built VST3 module through setState: the component state chunk
// alone, as hosts that read the file themselves pass it, and the whole file, as some hosts pass it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "plugin/factory_presets.h"
#include "plugin/preset_file.h"
#include "pluginterfaces/base/funknown.h"
#include "vst3_host_harness.h"

namespace {

using namespace vst3host;
namespace plugin = skarnvel::plugin;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Reads a little-endian number by starting at the highest byte and shifting down to the lowest: 2C
// 01 00 00 gives 0x012C, which is 300. There is no range check here, so callers make sure that `at
// + bytes` lies inside the buffer, and `bytes` may be 8 at the most.
std::uint64_t le(const Bytes& b, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    return v;
}

// The offset counts from the start of the file, not from the end of the header.
struct Chunk {
    std::size_t offset;
    std::size_t size;
};

// Header and chunk list as the preset format lays them out; every length checked before use.
struct ReadPreset {
    std::string class_id;
    std::map<std::string, Chunk> chunks;
};

// Returns nothing at the first rule the file breaks and leaves a short reason in `why`; the comma
// expressions set the reason and then yield nullopt. The checks build on one another, so their
// order matters: a field is read after the check that proves its bytes exist.
std::optional<ReadPreset> read_preset(const Bytes& b, std::string& why) {
    // The fixed header takes 48 bytes: 4 of magic, 4 of version, 32 of class id text and 8 of list
    // offset. The size is tested first so that memcmp never reads past a shorter buffer.
    if (b.size() < 48 || std::memcmp(b.data(), "VST3", 4) != 0) return why = "header", std::nullopt;
    if (le(b, 4, 4) != 1) return why = "version", std::nullopt;
    ReadPreset out;
    out.class_id.assign(reinterpret_cast<const char*>(b.data() + 8), 32);
    const std::uint64_t list = le(b, 40, 8);
    // The last subtraction cannot wrap because `list > b.size()` has been ruled out before it. The
    // 8 bytes it asks for are the list id and the entry count read next.
    if (list < 48 || list > b.size() || b.size() - list < 8) return why = "list offset", std::nullopt;
    if (std::memcmp(b.data() + list, "List", 4) != 0) return why = "list id", std::nullopt;
    const std::uint64_t count = le(b, list + 4, 4);
    // An entry is 20 bytes: a 4-byte id, an 8-byte offset and an 8-byte size. Equality makes the
    // list end exactly at the end of the file, so a byte behind it is an error too. The count has
    // 32 bits, so the product cannot overflow 64 bits.
    if (b.size() - list - 8 != count * 20) return why = "list length", std::nullopt;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::size_t at = list + 8 + i * 20;
        const std::string id(reinterpret_cast<const char*>(b.data() + at), 4);
        const std::uint64_t offset = le(b, at + 4, 8);
        const std::uint64_t size = le(b, at + 12, 8);
        // Chunks lie between header and list. The size is compared with the room left, not added
        // to the offset, because a size of 2^64 - 1 would wrap the sum to a small number and pass.
        if (offset < 48 || offset > list || size > list - offset) return why = "chunk bounds of " + id, std::nullopt;
        if (!out.chunks.emplace(id, Chunk{offset, size}).second) return why = "duplicate " + id, std::nullopt;
    }
    return out;
}

// The 16 bytes of the id become 32 hexadecimal digits, and the buffer has one more place for the
// terminator.
std::string factory_class_id_text(Module& module) {
    const auto cid = module.class_id();
    sb::TUID tuid;
    std::memcpy(tuid, cid.data(), sizeof tuid);
    char text[33] = {};
    sb::FUID::fromTUID(tuid).toString(text);
    return text;
}

std::vector<double> values(Plugin& p) {
    std::vector<double> out;
    for (const plugin::ParamInfo& info : plugin::param_infos())
        out.push_back(p.controller->getParamNormalized(info.id));
    return out;
}

// Looks just at the parameters the preset has a target for, with a small tolerance because the
// values pass through the plug-in's own conversion to normalized ones.
void expect_preset(Plugin& p, const plugin::FactoryPreset& preset) {
    for (const plugin::PresetTarget& target : plugin::targets(preset)) {
        EXPECT_NEAR(p.controller->getParamNormalized(target.id), target.normalized, 1e-6) << "parameter " << target.id;
    }
}

fs::path preset_folder() { return fs::path(SKARNVEL_BUNDLE_DIR) / "vstpresets"; }

// A file that cannot be read turns into an empty buffer, which read_preset refuses with the reason
// "header", so the test fails there with a message.
Bytes read_file(const fs::path& path) {
    const auto bytes = plugin::read_small_file(path);
    return bytes ? *bytes : Bytes{};
}

TEST(Vst3PresetFiles, EveryFactoryPresetReadsBackAndLoadsThroughSetState) {
    Module module;
    const std::string class_id = factory_class_id_text(module);
    // The id is pinned as a literal. A changed id could still match between module and preset
    // files, but hosts find the plug-in of a saved project by it.
    ASSERT_EQ(class_id, "73027642FA34437097713817BCEF6AAA");

    std::size_t files = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(preset_folder())) {
        if (entry.path().extension() == ".vstpreset") ++files;
    }
    // The loop below proves that each factory preset has its file; this count proves that no
    // further preset files lie in the folder.
    EXPECT_EQ(files, plugin::factory_preset_count);

    for (const plugin::FactoryPreset& preset : plugin::factory_presets) {
        SCOPED_TRACE(std::string(preset.name));
        const fs::path path = preset_folder() / (plugin::sanitize_file_name(preset.name) + ".vstpreset");
        const Bytes bytes = read_file(path);
        std::string why;
        const auto file = read_preset(bytes, why);
        ASSERT_TRUE(file.has_value()) << why;
        EXPECT_EQ(file->class_id, class_id);
        ASSERT_EQ(file->chunks.size(), 3u);
        ASSERT_TRUE(file->chunks.count("Comp") && file->chunks.count("Cont") && file->chunks.count("Info"));
        EXPECT_EQ(file->chunks.at("Cont").size, 0u);

        const Chunk info = file->chunks.at("Info");
        const std::string xml(reinterpret_cast<const char*>(bytes.data() + info.offset), info.size);
        // The closing quote belongs to the text searched for, so a longer name that merely starts
        // the same does not match. The name goes in unescaped, so a preset name with a character
        // that XML escapes, such as an ampersand, would not be found.
        for (const std::string& attr : {std::string(R"(<Attr id="MediaType" value="VstPreset")"),
                                        std::string(R"(<Attr id="PlugInName" value="Skarnvel")"),
                                        std::string(R"(<Attr id="PlugInCategory" value="Fx|Distortion")"),
                                        R"(<Attr id="Name" value=")" + std::string(preset.name) + "\""}) {
            EXPECT_NE(xml.find(attr), std::string::npos) << attr << "\n" << xml;
        }
        EXPECT_NE(xml.find(R"(<Attr id="MusicalCategory" value=")"), std::string::npos);

        // The component state alone, bypass switched on first: presets leave it alone.
        const Chunk comp = file->chunks.at("Comp");
        Plugin from_chunk(module);
        from_chunk.controller->setParamNormalized(plugin::param_id::bypass, 1.0);
        MemoryStream chunk_stream(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(comp.offset),
                                        bytes.begin() + static_cast<std::ptrdiff_t>(comp.offset + comp.size)));
        ASSERT_EQ(from_chunk.component->setState(&chunk_stream), sb::kResultOk);
        expect_preset(from_chunk, preset);

        // The whole file loads the same values.
        Plugin from_file(module);
        from_file.controller->setParamNormalized(plugin::param_id::bypass, 1.0);
        MemoryStream file_stream(bytes);
        ASSERT_EQ(from_file.component->setState(&file_stream), sb::kResultOk);
        // Compared without tolerance, since both loads start from the same component bytes.
        EXPECT_EQ(values(from_file), values(from_chunk));
    }
}

// Damaged copies of a shipped file: each is refused and changes no parameter.
TEST(Vst3PresetFiles, TruncatedAndCorruptedFilesAreRefusedWithoutChange) {
    const Bytes good = read_file(preset_folder() / "Bone Saw.vstpreset");
    std::string why;
    const auto file = read_preset(good, why);
    ASSERT_TRUE(file.has_value()) << why;
    const std::size_t list = static_cast<std::size_t>(le(good, 40, 8));
    const Chunk comp = file->chunks.at("Comp");

    std::vector<std::pair<std::string, Bytes>> damaged;
    // The cuts begin at 4 bytes, where the "VST3" magic is still whole, and go up to one byte
    // short of the full file.
    for (std::size_t n = 4; n < good.size(); ++n)
        damaged.push_back(
            {"cut to " + std::to_string(n), Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n))});
    // Overwrites bytes in a fresh copy and keeps the length, so damage never adds up. Bytes that
    // are not listed stay: a single 2 at offset 4 turns the stored version 1 into 2.
    const auto edit = [&](std::string name, std::size_t at, std::initializer_list<std::uint8_t> with) {
        Bytes b = good;
        std::copy(with.begin(), with.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
        damaged.push_back({std::move(name), std::move(b)});
    };
    edit("version 2", 4, {2});
    edit("another class id", 8, {'8'});
    edit("list offset past the end", 40, {0xFF, 0xFF});
    edit("list offset inside the header", 40, {8, 0, 0, 0, 0, 0, 0, 0});
    edit("list id", list, {'l'});
    // The file has three entries, as the test above checks, so a count of 4 asks for 80 bytes of
    // entries where 60 follow.
    edit("one entry more than written", list + 4, {4});
    edit("huge entry count", list + 4, {0xFF, 0xFF, 0xFF, 0xFF});
    edit("component chunk past the list", list + 8 + 4, {0xFF, 0xFF, 0, 0});
    edit("component size past the list", list + 8 + 12, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    // This edit and the next rely on the order of the list: "Comp" is the first entry, and the
    // second one starts 20 bytes later.
    edit("no component chunk", list + 8, {'c'});
    edit("two component chunks", list + 8 + 20, {'C', 'o', 'm', 'p'});
    edit("component state not ours", comp.offset, {'X'});
    {
        Bytes b = good;
        b.push_back(0);
        damaged.push_back({"a byte after the list", b});
    }

    Module module;
    Plugin p(module);
    MemoryStream chosen(Bytes(good.begin() + static_cast<std::ptrdiff_t>(comp.offset),
                              good.begin() + static_cast<std::ptrdiff_t>(comp.offset + comp.size)));
    ASSERT_EQ(p.component->setState(&chosen), sb::kResultOk);
    // The damaged copies mostly carry the values just loaded, so a copy that loaded after all
    // could go unseen. A value set by hand gives it something to overwrite.
    p.controller->setParamNormalized(plugin::param_id::distortion, 0.25);
    const std::vector<double> before = values(p);
    for (const auto& [name, bytes] : damaged) {
        MemoryStream stream(bytes);
        EXPECT_NE(p.component->setState(&stream), sb::kResultOk) << name;
    }
    // The same instance takes all damaged copies in turn without a reset, so one comparison at the
    // end covers them.
    EXPECT_EQ(values(p), before);
}

}  // namespace
