// Small builders for state blobs and preset files, and scoped temporary folders and
// environment variables, used across the state tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/factory_presets.h"
#include "plugin/params.h"
#include "plugin/state.h"

namespace skarnvel::test {

using Bytes = std::vector<std::uint8_t>;

inline void put_u32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void put_u64(Bytes& b, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A blob of the default values, as a fresh instance saves it.
inline Bytes default_blob() {
    plugin::SkarnvelParams params;
    return plugin::save_state(params);
}

// A blob setting every parameter to a value that differs from its default.
inline Bytes changed_blob() {
    std::vector<plugin::StateEntry> entries;
    for (const plugin::ParamInfo& info : plugin::param_infos()) {
        const double v =
            info.kind == plugin::ParamKind::Continuous ? 0.125 : (info.id == plugin::param_id::mode ? 0.0 : 1.0);
        entries.push_back({info.id, v});
    }
    return plugin::encode_state(entries);
}

// Preset file: "TRPS", version, metadata, state length, state.
inline Bytes preset_file(std::string_view metadata, std::span<const std::uint8_t> state, std::uint32_t version = 1) {
    Bytes out(20 + metadata.size() + state.size());
    std::memcpy(out.data(), "TRPS", 4);
    put_u32(out, 4, version);
    put_u32(out, 8, static_cast<std::uint32_t>(metadata.size()));
    if (!metadata.empty()) std::memcpy(out.data() + 12, metadata.data(), metadata.size());
    put_u64(out, 12 + metadata.size(), state.size());
    if (!state.empty()) std::memcpy(out.data() + 20 + metadata.size(), state.data(), state.size());
    return out;
}

// The blob of a factory row's targets (Bypass left out), as the shipped preset files hold it.
inline Bytes factory_blob(const plugin::FactoryPreset& preset) {
    std::vector<plugin::StateEntry> entries;
    for (const plugin::PresetTarget& t : plugin::targets(preset)) {
        const plugin::ParamInfo* info = plugin::find_param(t.id);
        entries.push_back({t.id, plugin::to_plain(*info, t.normalized)});
    }
    return plugin::encode_state(entries);
}

// A fresh folder below the test's temporary directory, removed afterwards.
class TempDir {
  public:
    TempDir() {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::temp_directory_path() /
                ("skarnvel-state-" + std::to_string(::getpid()) + "-" + info->name());
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Sets an environment variable for one scope and restores it afterwards.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace skarnvel::test
