// Fuzzes preset discovery's metadata of a file location: the bytes as a
// ".json", ".lumo", ".lmpreset" or ".lmsz" file (the first byte chooses)
// described to a host's receiver. Whatever the file, the provider returns;
// it reports an error exactly when it says it failed, and begins at most one
// preset, with a name.
#include "plugin/clap/clap_abi.h"
#include "plugin/clap/preset_discovery.h"
#include "tests/documents/fuzz/fuzz_support.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

extern "C" const clap_plugin_entry_t clap_entry;

namespace {

using orvanta::fuzz::check;

// Tally of one input's callbacks. `named` starts true, so a file that begins no preset passes the
// name check too.
struct Seen {
    int errors = 0;
    int presets = 0;
    bool named = true;
};

// The lambda runs on the first call only, and each later input reuses its provider. The indexer is
// static because the provider is created with a pointer to it and lives as long as the process.
const clap_preset_discovery_provider_t* provider() {
    static const clap_preset_discovery_provider_t* const made = [] {
        static clap_preset_discovery_indexer_t indexer{};
        indexer.clap_version = {CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION};
        const auto* factory = static_cast<const clap_preset_discovery_factory_t*>(
            clap_entry.get_factory("clap.preset-discovery-factory/2"));
        check(factory != nullptr, "factory");
        const auto* p = factory->create(factory, &indexer, lumo::instrument::kPresetProviderId);
        check(p != nullptr && p->init(p), "provider");
        return p;
    }();
    return made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Without a first byte there is nothing to choose the extension, and `size - 1` below would
    // wrap around.
    if (size == 0) return 0;
    static const char* const kExtensions[] = {".json", ".lumo", ".lmpreset", ".lmsz"};
    // The process id keeps fuzzers running side by side from overwriting each other's files.
    static const std::filesystem::path folder = [] {
        auto p = std::filesystem::temp_directory_path() / ("orvanta-fuzz-discovery-" + std::to_string(::getpid()));
        std::filesystem::create_directories(p);
        return p;
    }();
    // A first byte of 6 gives 6 % 4 = 2, so ".lmpreset"; that byte is not written to the file.
    const std::filesystem::path file = folder / (std::string("preset") + kExtensions[data[0] % 4]);
    {
        // The inner block closes the stream, and so flushes it, before the provider opens the
        // file. Truncating drops the tail of a longer earlier input.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    Seen seen;
    clap_preset_discovery_metadata_receiver_t receiver{};
    receiver.receiver_data = &seen;
    receiver.on_error = [](const clap_preset_discovery_metadata_receiver_t* r, std::int32_t, const char*) {
        ++static_cast<Seen*>(r->receiver_data)->errors;
    };
    receiver.begin_preset = [](const clap_preset_discovery_metadata_receiver_t* r, const char* name, const char*) {
        auto* s = static_cast<Seen*>(r->receiver_data);
        ++s->presets;
        // Once a null name has come, a later good one cannot turn this back to true.
        s->named = s->named && name != nullptr;
        return true;
    };
    const clap_preset_discovery_provider_t* p = provider();
    const bool ok = p->get_metadata(p, CLAP_PRESET_DISCOVERY_LOCATION_FILE, file.c_str(), &receiver);
    // Fails both ways: on success after a reported error, and on failure without one.
    check(ok == (seen.errors == 0), "an error exactly when it fails");
    check(seen.presets <= 1 && seen.named, "at most one named preset");
    return 0;
}
