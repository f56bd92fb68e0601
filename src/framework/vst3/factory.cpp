// The VST3 module entry: GetPluginFactory and the platform's module entry and exit calls.
// The factory lists one class, the plug-in, whose object is component and controller at once.
#include <array>
#include <cstring>
#include <new>
#include <string_view>

#include "framework/vst3/factory.h"
#include "framework/vst3/plugin.h"
#include "framework/vst3/text.h"
#include "plugin/identity.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"

namespace skarnvel::framework::vst3 {

namespace {

// The class information, built once from the identity record on the first GetPluginFactory call
// (a function-local static, so concurrent first calls wait for one construction).
struct Registration {
    sb::PFactoryInfo factory;
    sb::PClassInfo2 class_info;
    sb::PClassInfoW class_info_w;

    // The SDK's default constructors zero every field.
    Registration() noexcept {
        const auto& id = plugin::identity;
        copy_char8(id.vendor, factory.vendor, std::size(factory.vendor));
        copy_char8(id.url, factory.url, std::size(factory.url));
        copy_char8("", factory.email, std::size(factory.email));
        factory.flags = sb::PFactoryInfo::kUnicode;

        class_tuid(class_info.cid);
        class_info.cardinality = sb::PClassInfo::kManyInstances;
        copy_char8(kVstAudioEffectClass, class_info.category, std::size(class_info.category));
        copy_char8(id.name, class_info.name, std::size(class_info.name));
        // Component and controller are one object, so they can never run apart: not distributable.
        class_info.classFlags = 0;
        copy_char8(sub_categories(), class_info.subCategories, std::size(class_info.subCategories));
        copy_char8(id.vendor, class_info.vendor, std::size(class_info.vendor));
        copy_char8(id.version, class_info.version, std::size(class_info.version));
        copy_char8(kVstVersionString, class_info.sdkVersion, std::size(class_info.sdkVersion));

        std::memcpy(class_info_w.cid, class_info.cid, sizeof(sb::TUID));
        class_info_w.cardinality = class_info.cardinality;
        std::memcpy(class_info_w.category, class_info.category, sizeof class_info.category);
        copy_utf16(id.name, class_info_w.name, std::size(class_info_w.name));
        class_info_w.classFlags = class_info.classFlags;
        std::memcpy(class_info_w.subCategories, class_info.subCategories, sizeof class_info.subCategories);
        copy_utf16(id.vendor, class_info_w.vendor, std::size(class_info_w.vendor));
        copy_utf16(id.version, class_info_w.version, std::size(class_info_w.version));
        copy_utf16(kVstVersionString, class_info_w.sdkVersion, std::size(class_info_w.sdkVersion));
    }

    // The identity holds the class id in the order of its text form. The SDK keeps a TUID in
    // COM GUID order on Windows (the first three fields little-endian) and in text order
    // elsewhere, and hosts turn it into text by that same rule; building the TUID from the four
    // words through FUID gives each platform its own layout and the same text everywhere.
    static void class_tuid(sb::TUID out) noexcept {
        const auto word = [](std::size_t i) {
            const auto& b = plugin::identity.vst3_class_id;
            return static_cast<sb::uint32>(b[i]) << 24 | static_cast<sb::uint32>(b[i + 1]) << 16 |
                   static_cast<sb::uint32>(b[i + 2]) << 8 | static_cast<sb::uint32>(b[i + 3]);
        };
        sb::FUID(word(0), word(4), word(8), word(12)).toTUID(out);
    }

    // "Fx|" followed by the identity's category.
    static std::string_view sub_categories() noexcept {
        static constexpr auto text = [] {
            std::array<char, 64> out{};
            std::size_t n = 0;
            for (char c : std::string_view("Fx|")) out[n++] = c;
            for (char c : plugin::identity.category) out[n++] = c;
            return out;
        }();
        return std::string_view(text.data());
    }
};

template <typename Interface>
bool is(const sb::TUID iid) noexcept {
    return std::memcmp(iid, Interface::iid.toTUID(), sizeof(sb::TUID)) == 0;
}

// The SDK's interfaces are COM-style: objects end through release(), never through a delete of
// an interface pointer, so they have no virtual destructor by design.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// One factory for the life of the library. Hosts addRef and release it like any object; it is
// never deleted, so a host that releases once too often does no harm.
class Factory final : public sb::IPluginFactory3 {
  public:
    explicit Factory(const Registration& registration) noexcept : registration_(registration) {}

    sb::tresult PLUGIN_API queryInterface(const sb::TUID requested, void** obj) override {
        if (obj == nullptr) return sb::kInvalidArgument;
        *obj = nullptr;
        if (requested == nullptr) return sb::kInvalidArgument;
        if (is<sb::FUnknown>(requested) || is<sb::IPluginFactory>(requested) || is<sb::IPluginFactory2>(requested) ||
            is<sb::IPluginFactory3>(requested)) {
            addRef();
            *obj = static_cast<sb::IPluginFactory3*>(this);
            return sb::kResultOk;
        }
        return sb::kNoInterface;
    }
    sb::uint32 PLUGIN_API addRef() override { return 1; }
    sb::uint32 PLUGIN_API release() override { return 1; }

    sb::tresult PLUGIN_API getFactoryInfo(sb::PFactoryInfo* info) override {
        if (info == nullptr) return sb::kInvalidArgument;
        *info = registration_.factory;
        return sb::kResultOk;
    }
    sb::int32 PLUGIN_API countClasses() override { return 1; }
    sb::tresult PLUGIN_API getClassInfo(sb::int32 index, sb::PClassInfo* info) override {
        if (info == nullptr || index != 0) return sb::kInvalidArgument;
        const sb::PClassInfo2& c = registration_.class_info;
        std::memcpy(info->cid, c.cid, sizeof(sb::TUID));
        info->cardinality = c.cardinality;
        std::memcpy(info->category, c.category, sizeof info->category);
        std::memcpy(info->name, c.name, sizeof info->name);
        return sb::kResultOk;
    }
    sb::tresult PLUGIN_API getClassInfo2(sb::int32 index, sb::PClassInfo2* info) override {
        if (info == nullptr || index != 0) return sb::kInvalidArgument;
        *info = registration_.class_info;
        return sb::kResultOk;
    }
    sb::tresult PLUGIN_API getClassInfoUnicode(sb::int32 index, sb::PClassInfoW* info) override {
        if (info == nullptr || index != 0) return sb::kInvalidArgument;
        *info = registration_.class_info_w;
        return sb::kResultOk;
    }
    sb::tresult PLUGIN_API setHostContext(sb::FUnknown*) override {
        // Nothing in the factory needs the host; instances get their context from initialize.
        return sb::kResultOk;
    }

    sb::tresult PLUGIN_API createInstance(sb::FIDString cid, sb::FIDString requested, void** obj) override {
        if (obj == nullptr) return sb::kInvalidArgument;
        *obj = nullptr;
        if (cid == nullptr || requested == nullptr) return sb::kInvalidArgument;
        if (std::memcmp(cid, registration_.class_info.cid, sizeof(sb::TUID)) != 0) return sb::kNoInterface;
        Vst3Plugin* plugin = nullptr;
        try {
            plugin = new Vst3Plugin();
        } catch (...) {
            return sb::kOutOfMemory;
        }
        // The query takes its own reference; dropping the creation reference leaves the host's.
        const sb::tresult result = plugin->queryInterface(requested, obj);
        plugin->release();
        return result;
    }

  private:
    const Registration& registration_;
};

#pragma GCC diagnostic pop

}  // namespace

sb::IPluginFactory* plugin_factory() noexcept {
    static const Registration registration;
    static Factory factory(registration);
    return &factory;
}

}  // namespace skarnvel::framework::vst3

extern "C" {

SMTG_EXPORT_SYMBOL Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory() {
    return skarnvel::framework::vst3::plugin_factory();
}

#if defined(_WIN32)
SMTG_EXPORT_SYMBOL bool InitDll() { return true; }
SMTG_EXPORT_SYMBOL bool ExitDll() { return true; }
#elif defined(__APPLE__)
SMTG_EXPORT_SYMBOL bool bundleEntry(void*) { return true; }
SMTG_EXPORT_SYMBOL bool bundleExit() { return true; }
#else
// Linux hosts call these around every use of the module; there is nothing to set up.
SMTG_EXPORT_SYMBOL bool ModuleEntry(void*) { return true; }
SMTG_EXPORT_SYMBOL bool ModuleExit() { return true; }
#endif

}  // extern "C"
