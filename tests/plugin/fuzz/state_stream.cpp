// Fuzzes the whole host state path: bytes a host hands to "clap.state" load,
// through the stream reader, the package and patch readers and the session
// that applies the sound. Whatever the bytes, the load returns; a state that
// loads saves again, and what it saves loads.
#include "plugin/clap/clap_abi.h"
#include "plugin/clap/plugin_id.h"
#include "tests/documents/fuzz/fuzz_support.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" const clap_plugin_entry_t clap_entry;

namespace {

using orvanta::fuzz::check;

// Read cursor over the input, which it does not own. `at` never passes `size`, so the subtraction
// in readBytes cannot wrap.
struct Bytes {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
};

// Hands out at most what is left, then 0, which CLAP reads as the end of the stream: 10 bytes
// asked for in fours come as 4, 4, 2, 0.
std::int64_t readBytes(const clap_istream_t* stream, void* buffer, std::uint64_t size) {
    auto* in = static_cast<Bytes*>(stream->ctx);
    const std::uint64_t n = std::min<std::uint64_t>(size, in->size - in->at);
    // An empty input may have a null pointer, which memcpy must not get even for zero bytes.
    if (n > 0) std::memcpy(buffer, in->data + in->at, n);
    in->at += n;
    return static_cast<std::int64_t>(n);
}

// Takes the whole buffer at once, so a save never meets a short write here.
std::int64_t writeBytes(const clap_ostream_t* stream, const void* buffer, std::uint64_t size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(stream->ctx);
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    out->insert(out->end(), bytes, bytes + size);
    return static_cast<std::int64_t>(size);
}

// One instance for the whole run, over empty user folders.
struct Instance {
    // A member, because the plug-in is given its address and must find it valid for as long as it
    // lives.
    clap_host_t host{};
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_state_t* state = nullptr;

    Instance() {
        const auto folder = std::filesystem::temp_directory_path() / ("orvanta-fuzz-state-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        // Set before the plug-in is created, so that its code sees these folders from the start.
        setenv("HOME", folder.c_str(), 1);
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        setenv("XDG_DATA_HOME", folder.c_str(), 1);
        host.clap_version = {CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION};
        host.name = "fuzz";
        host.vendor = "fuzz";
        host.url = "";
        host.version = "1";
        // The plug-in has to manage with a host that offers no extensions.
        host.get_extension = [](const clap_host_t*, const char*) -> const void* { return nullptr; };
        host.request_restart = [](const clap_host_t*) {};
        host.request_process = [](const clap_host_t*) {};
        host.request_callback = [](const clap_host_t*) {};
        const auto* factory =
            static_cast<const clap_plugin_factory_t*>(clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
        plugin = factory->create_plugin(factory, &host, lumo::instrument::kPluginId);
        check(plugin != nullptr && plugin->init(plugin), "instance");
        state = static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
    }

    // Each call starts a new cursor at 0, so the same bytes can be loaded repeatedly.
    bool load(const std::uint8_t* data, std::size_t size) const {
        Bytes in{data, size};
        const clap_istream_t stream{&in, readBytes};
        return state->load(plugin, &stream);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The instance outlives each input, so what one input loaded is still there when the next
    // arrives.
    static const Instance instance;
    // Refusing the bytes is a valid outcome; only an accepted state goes on to the round trip.
    if (!instance.load(data, size)) return 0;
    std::vector<std::uint8_t> saved;
    const clap_ostream_t stream{&saved, writeBytes};
    check(instance.state->save(instance.plugin, &stream), "a loaded state saves");
    // Loads into the same instance and asks only for acceptance, not for equal bytes on another
    // save.
    check(instance.load(saved.data(), saved.size()), "a saved state loads");
    return 0;
}
