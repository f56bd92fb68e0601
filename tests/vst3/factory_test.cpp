// The module as a host first meets it: exports, factory and class information, instance creation
// and the interfaces of the one object.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "plugin/identity.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "vst3_host_harness.h"

namespace {

using namespace vst3host;

// The class id as hosts and moduleinfo.json write it: through the SDK's own conversion, which
// reads the bytes in COM GUID order on Windows and in plain order elsewhere.
std::string cid_text(const sb::TUID cid) {
    char text[33] = {};
    sb::FUID::fromTUID(cid).toString(text);
    return text;
}

// The same text on every platform: projects saved on one must find the class on the other.
constexpr const char* class_id_text = "73027642FA34437097713817BCEF6AAA";

TEST(Vst3Factory, DescribesOneClassAsHostsExpect) {
    Module module;
    sb::IPluginFactory* factory = module.factory();
    ASSERT_NE(factory, nullptr);

    sb::PFactoryInfo info;
    ASSERT_EQ(factory->getFactoryInfo(&info), sb::kResultOk);
    EXPECT_STREQ(info.vendor, "Grumvex Audio");
    EXPECT_EQ(std::string(info.url), std::string(skarnvel::plugin::identity.url));
    EXPECT_STREQ(info.email, "");
    EXPECT_EQ(info.flags, sb::PFactoryInfo::kUnicode);
    EXPECT_EQ(factory->countClasses(), 1);

    sb::PClassInfo c1;
    ASSERT_EQ(factory->getClassInfo(0, &c1), sb::kResultOk);
    EXPECT_EQ(cid_text(c1.cid), class_id_text);
    EXPECT_STREQ(c1.category, "Audio Module Class");
    EXPECT_STREQ(c1.name, "Skarnvel");
    EXPECT_EQ(c1.cardinality, sb::PClassInfo::kManyInstances);

    auto* factory2 = module.factory_as<sb::IPluginFactory2>();
    ASSERT_NE(factory2, nullptr);
    sb::PClassInfo2 c2;
    ASSERT_EQ(factory2->getClassInfo2(0, &c2), sb::kResultOk);
    EXPECT_EQ(0, std::memcmp(c2.cid, c1.cid, 16));
    EXPECT_STREQ(c2.subCategories, "Fx|Distortion");
    EXPECT_STREQ(c2.vendor, "Grumvex Audio");
    EXPECT_EQ(std::string(c2.version), skarnvel::plugin::version);
    EXPECT_STREQ(c2.sdkVersion, kVstVersionString);
    EXPECT_EQ(c2.classFlags, 0u);  // not distributable: controller and component are one object

    auto* factory3 = module.factory_as<sb::IPluginFactory3>();
    ASSERT_NE(factory3, nullptr);
    sb::PClassInfoW cw;
    ASSERT_EQ(factory3->getClassInfoUnicode(0, &cw), sb::kResultOk);
    EXPECT_EQ(narrow(cw.name), "Skarnvel");
    EXPECT_EQ(narrow(cw.vendor), "Grumvex Audio");
    EXPECT_EQ(narrow(cw.version), skarnvel::plugin::version);
    EXPECT_STREQ(cw.subCategories, "Fx|Distortion");
    EXPECT_EQ(factory3->setHostContext(nullptr), sb::kResultOk);

    // Out-of-range indices and null records are refused without writing.
    for (sb::int32 index : {-1, 1, 1000}) {
        EXPECT_EQ(factory->getClassInfo(index, &c1), sb::kInvalidArgument) << index;
        EXPECT_EQ(factory2->getClassInfo2(index, &c2), sb::kInvalidArgument) << index;
        EXPECT_EQ(factory3->getClassInfoUnicode(index, &cw), sb::kInvalidArgument) << index;
    }
    EXPECT_EQ(factory->getFactoryInfo(nullptr), sb::kInvalidArgument);
    EXPECT_EQ(factory->getClassInfo(0, nullptr), sb::kInvalidArgument);
}

TEST(Vst3Factory, CreateInstanceRefusesJunk) {
    Module module;
    sb::IPluginFactory* factory = module.factory();
    auto cid = module.class_id();
    void* obj = reinterpret_cast<void*>(0x1);

    EXPECT_EQ(factory->createInstance(cid.data(), sv::IComponent::iid, nullptr), sb::kInvalidArgument);
    EXPECT_EQ(factory->createInstance(nullptr, sv::IComponent::iid, &obj), sb::kInvalidArgument);
    EXPECT_EQ(obj, nullptr);

    auto other = cid;
    other[15] = static_cast<char>(other[15] ^ 1);
    obj = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(factory->createInstance(other.data(), sv::IComponent::iid, &obj), sb::kNoInterface);
    EXPECT_EQ(obj, nullptr);

    // A known class asked for an interface it lacks: nothing is handed out (and nothing leaks,
    // which the sanitizer build checks).
    obj = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(factory->createInstance(cid.data(), sv::IMidiMapping::iid, &obj), sb::kNoInterface);
    EXPECT_EQ(obj, nullptr);

    // The processor face can be asked for directly, as some hosts do.
    ASSERT_EQ(factory->createInstance(cid.data(), sv::IAudioProcessor::iid, &obj), sb::kResultOk);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(static_cast<sv::IAudioProcessor*>(obj)->release(), 0u);
}

TEST(Vst3Factory, OneObjectAnswersEveryInterface) {
    Module module;
    Plugin plugin(module);

    // No separate controller class: the host must find the controller on the component.
    sb::TUID controller_cid{};
    EXPECT_NE(plugin.component->getControllerClassId(controller_cid), sb::kResultOk);

    // COM identity: FUnknown from any face is the same pointer.
    sb::FUnknown* from_component = nullptr;
    sb::FUnknown* from_controller = nullptr;
    ASSERT_EQ(plugin.component->queryInterface(sb::FUnknown::iid, reinterpret_cast<void**>(&from_component)),
              sb::kResultOk);
    ASSERT_EQ(plugin.controller->queryInterface(sb::FUnknown::iid, reinterpret_cast<void**>(&from_controller)),
              sb::kResultOk);
    EXPECT_EQ(from_component, from_controller);
    from_component->release();
    from_controller->release();

    auto* base = plugin.query<sb::IPluginBase>();
    auto* requirements = plugin.query<sv::IProcessContextRequirements>();
    ASSERT_NE(base, nullptr);
    ASSERT_NE(requirements, nullptr);
    EXPECT_EQ(requirements->getProcessContextRequirements(), 0u);
    base->release();
    requirements->release();

    void* none = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(plugin.component->queryInterface(sv::IConnectionPoint::iid, &none), sb::kNoInterface);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(plugin.component->queryInterface(sv::IComponent::iid, nullptr), sb::kInvalidArgument);

    // Initializing the controller face again with the same context is harmless; another context
    // is refused. Either way the object keeps exactly one reference to its host context.
    EXPECT_EQ(plugin.controller->initialize(&plugin.host), sb::kResultOk);
    HostApplication other;
    EXPECT_EQ(plugin.component->initialize(&other), sb::kResultFalse);
    EXPECT_EQ(plugin.host.refs, 2);
    EXPECT_EQ(other.refs, 1);
}

TEST(Vst3Factory, TerminateReleasesHostObjects) {
    Module module;
    ComponentHandler handler;
    {
        Plugin plugin(module);
        ASSERT_EQ(plugin.controller->setComponentHandler(&handler), sb::kResultTrue);
        EXPECT_EQ(plugin.controller->setComponentHandler(&handler), sb::kResultTrue);  // no second reference
        EXPECT_EQ(handler.refs, 2);
        ASSERT_EQ(plugin.component->terminate(), sb::kResultOk);
        EXPECT_EQ(plugin.host.refs, 1);
        EXPECT_EQ(handler.refs, 1);
        // Initialize again after terminate, as hosts do when they recycle an instance.
        EXPECT_EQ(plugin.component->initialize(&plugin.host), sb::kResultOk);
    }
    EXPECT_EQ(handler.refs, 1);
}

TEST(Vst3Factory, ConcurrentFirstCallsShareOneRegistration) {
    // A private copy of the library, so this process has never called its GetPluginFactory.
    const auto copy = std::filesystem::temp_directory_path() / ("skarnvel-vst3-" + std::to_string(::getpid()) + ".so");
    std::filesystem::copy_file(library_path, copy, std::filesystem::copy_options::overwrite_existing);
    {
        Module module(copy.string());
        constexpr int threads = 8;
        std::atomic<int> waiting{threads};
        std::array<sb::IPluginFactory*, threads> seen{};
        std::array<std::string, threads> names;
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) {
            pool.emplace_back([&, t] {
                waiting.fetch_sub(1);
                while (waiting.load() > 0) {}
                seen[static_cast<std::size_t>(t)] = module.get_factory_function()();
                sb::PClassInfo info;
                if (seen[static_cast<std::size_t>(t)]->getClassInfo(0, &info) == sb::kResultOk)
                    names[static_cast<std::size_t>(t)] = info.name;
            });
        }
        for (auto& thread : pool) thread.join();
        for (int t = 0; t < threads; ++t) {
            EXPECT_EQ(seen[static_cast<std::size_t>(t)], seen[0]);
            EXPECT_EQ(names[static_cast<std::size_t>(t)], "Skarnvel");
            seen[static_cast<std::size_t>(t)]->release();
        }
    }
    std::filesystem::remove(copy);
}

TEST(Vst3Factory, ModuleInfoMatchesTheFactory) {
    std::ifstream file(std::string(SKARNVEL_VST3_BUNDLE) + "/Contents/Resources/moduleinfo.json");
    ASSERT_TRUE(file.good());
    std::stringstream text;
    text << file.rdbuf();
    const std::string json = text.str();

    Module module;
    sb::PClassInfo info;
    ASSERT_EQ(module.factory()->getClassInfo(0, &info), sb::kResultOk);
    EXPECT_EQ(cid_text(info.cid), class_id_text);
    for (const std::string& expected :
         {"\"CID\": \"" + cid_text(info.cid) + "\"", std::string("\"Name\": \"Skarnvel\""),
          std::string("\"Vendor\": \"Grumvex Audio\""),
          "\"Version\": \"" + std::string(skarnvel::plugin::version) + "\"",
          "\"URL\": \"" + std::string(skarnvel::plugin::identity.url) + "\"", std::string("\"E-Mail\": \"\""),
          std::string("\"Category\": \"Audio Module Class\""), std::string("\"SDKVersion\": \"" kVstVersionString "\""),
          std::string("\"Fx\""), std::string("\"Distortion\""), std::string("\"Class Flags\": 0"),
          std::string("\"Cardinality\": 2147483647")}) {
        EXPECT_NE(json.find(expected), std::string::npos) << expected;
    }
}

}  // namespace
