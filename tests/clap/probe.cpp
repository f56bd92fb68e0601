// Loads the bundle, scans it and runs one instance through a short life, as a host's plug-in
// scanner does. Prints nothing when all goes well (module_test.cpp checks that); on failure it
// names the step on stderr and exits non-zero.
#include <cstdio>
#include <cstring>

#include "clap_host_harness.h"

namespace {

int fail(const char* step) {
    std::fprintf(stderr, "probe: %s failed\n", step);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace skarnvel::test;
    const std::string path = argc > 1 ? argv[1] : SKARNVEL_CLAP_LIBRARY;
    ClapLibrary library(path);
    if (!library.ok()) return fail("load");
    const auto* factory = library.plugin_factory();
    if (factory == nullptr || factory->get_plugin_count(factory) != 1) return fail("factory");
    (void)library.factory(CLAP_PRESET_DISCOVERY_FACTORY_ID);
    TestHost host;
    {
        ClapPluginHandle plugin(library, host);
        if (!plugin || !plugin.init()) return fail("create");
        const auto* params = plugin.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
        if (params == nullptr) return fail("params");
        for (std::uint32_t i = 0; i < params->count(plugin.get()); ++i) {
            clap_param_info_t info{};
            char text[64];
            double value = 0.0;
            if (!params->get_info(plugin.get(), i, &info) || !params->get_value(plugin.get(), info.id, &value) ||
                !params->value_to_text(plugin.get(), info.id, value, text, sizeof text)) {
                return fail("param info");
            }
        }
        for (const char* id : {CLAP_EXT_AUDIO_PORTS, CLAP_EXT_AUDIO_PORTS_CONFIG, CLAP_EXT_LATENCY, CLAP_EXT_TAIL,
                               CLAP_EXT_STATE, CLAP_EXT_GUI, CLAP_EXT_NOTE_PORTS, CLAP_EXT_RENDER}) {
            (void)plugin.extension<void>(id);
        }
        if (!plugin.activate(48000.0, 1, 256) || !plugin.start_processing()) return fail("activate");
        AudioBuffers audio(2, 2, 256);
        InputEvents in;
        in.add_param_value(0, 67, 0.9);
        if (plugin.process(&audio, &in, nullptr, 256) != CLAP_PROCESS_CONTINUE) return fail("process");
    }
    if (!host.log_lines.empty()) return fail("quiet host log");
    return 0;
}
