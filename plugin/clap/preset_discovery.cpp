// The preset provider and the loading of presets by location. Every
// function the host calls is noexcept and turns failures into its result.
#include "plugin/clap/preset_discovery.h"

#include "plugin/clap/plugin_id.h"
#include "plugin/core/preset_session.h"
#include "presets/library/preset_library.h"
#include "presets/platform/files.h"
#include "presets/startup/startup_presets.h"
#include "presets/user/user_presets.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::instrument {
namespace {

// Sent with the factory presets alone; presets read from files are listed without a creator.
constexpr char kCreator[] = "Quorvale";

const clap_preset_discovery_provider_descriptor_t kProviderDescriptor = {
    {CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION},
    kPresetProviderId,
    "Orvanta presets",
    "Quorvale",
};

// Each row holds a display name, a description and the file extension without its dot. declareAll
// passes the host a pointer to each row, so the table has static storage.
const clap_preset_discovery_filetype_t kFileTypes[] = {
    {"Lumo preset", "An Orvanta sound as a Lumo instance document", "json"},
    {"Lumo preset with audio", "A Lumo instance document with its imported tables and samples", "lumo"},
    {"Orvanta preset", "A preset saved by an earlier Orvanta", "lmpreset"},
    {"Orvanta preset bundle", "A preset with its audio, saved by an earlier Orvanta", "lmsz"},
};

// Changes A to Z only and ignores the locale. The bytes of a multi-byte UTF-8 character are all
// above 0x7F and pass through unchanged, so a tag with accented letters stays valid text.
std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The message of a preset file that gave no patch: the reader's first error,
// else a plain statement about the location.
std::string unreadableMessage(const lumo::doc::Diagnostics& diagnostics, const char* location) {
    // Entries below Error severity are skipped, so a file that gave only warnings still gets the
    // fallback text naming its location.
    for (const auto& d : diagnostics)
        if (d.severity == lumo::doc::Severity::Error) return d.message;
    return std::string(location) + " is not an Orvanta preset";
}

// Reads the preset file a host names, with its audio only when it is to
// sound; a location that is no well-formed UTF-8 path reads as no preset.
std::optional<PatchBundle> readLocation(const char* location, bool withAudio, lumo::doc::Diagnostics& diagnostics) {
    // A path that cannot be converted adds no diagnostic, which makes unreadableMessage fall back
    // to its statement about the location.
    const auto path = utf8ToPath(location);
    if (!path) return std::nullopt;
    // describe passes false, so a host indexing a whole folder does not pull in each preset's
    // audio; loadPresetFromLocation passes true because the result will be played.
    return withAudio ? readPresetFile(*path, diagnostics) : readPresetSound(*path, diagnostics);
}

// One object stands behind each provider given to the host. The CLAP function table is a member,
// and its provider_data points back to the object, so init and destroy can recover it through
// from. The host's pointer is therefore valid exactly as long as the object, which ends in
// destroy.
class PresetProvider {
public:
    static const clap_preset_discovery_provider_descriptor_t* descriptor(const clap_preset_discovery_factory_t*,
                                                                          std::uint32_t index) noexcept {
        return index == 0 ? &kProviderDescriptor : nullptr;
    }

    static const clap_preset_discovery_provider_t* create(const clap_preset_discovery_factory_t*,
                                                          const clap_preset_discovery_indexer_t* indexer,
                                                          const char* providerId) noexcept {
        if (providerId == nullptr || std::strcmp(providerId, kPresetProviderId) != 0) return nullptr;
        // The nothrow form turns a failed allocation into a null result; an exception leaving this
        // noexcept function would end the host's process.
        auto* self = new (std::nothrow) PresetProvider();
        if (self == nullptr) return nullptr;
        // The indexer is only stored here. Its callbacks may not be used before the host calls
        // init, so all declarations wait for declareAll.
        self->indexer_ = indexer;
        self->table_.desc = &kProviderDescriptor;
        self->table_.provider_data = self;
        self->table_.init = init;
        self->table_.destroy = destroy;
        self->table_.get_metadata = getMetadata;
        self->table_.get_extension = [](const clap_preset_discovery_provider_t*, const char*) noexcept -> const void* {
            return nullptr;
        };
        return &self->table_;
    }

private:
    static PresetProvider* from(const clap_preset_discovery_provider_t* provider) {
        return provider != nullptr ? static_cast<PresetProvider*>(provider->provider_data) : nullptr;
    }

    static bool init(const clap_preset_discovery_provider_t* provider) noexcept {
        PresetProvider* self = from(provider);
        if (self == nullptr) return true;
        // Building paths and texts can throw. Whatever was declared before the exception stays
        // declared, and init still reports success so that the host can use those locations.
        try {
            self->declareAll();
        } catch (...) {
        }
        return true;
    }

    void declareAll() {
        const clap_preset_discovery_indexer_t* ix = indexer_;
        if (ix == nullptr) return;
        if (ix->declare_filetype != nullptr)
            for (const auto& type : kFileTypes) ix->declare_filetype(ix, &type);
        if (ix->declare_location == nullptr) return;
        // Factory presets live inside the plug-in, so this location has no path. The host hands
        // the same kind back to getMetadata, where describe answers it from the factory bank.
        const clap_preset_discovery_location_t factory = {CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT, "Orvanta",
                                                          CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr};
        ix->declare_location(ix, &factory);
        const std::filesystem::path root = userPresetFolder();
        if (!root.empty()) {
            const auto folder = appendUtf8(root, kUserPresetPluginFolder);
            // The text is stored in the member before c_str() is taken, because the host keeps
            // that pointer. Assigning the member again after the declaration could leave the host
            // with a dangling pointer.
            userLocation_ = folder ? pathToUtf8(*folder).value_or(std::string()) : std::string();
            const clap_preset_discovery_location_t user = {CLAP_PRESET_DISCOVERY_IS_USER_CONTENT,
                                                           "Orvanta user presets", CLAP_PRESET_DISCOVERY_LOCATION_FILE,
                                                           userLocation_.c_str()};
            ix->declare_location(ix, &user);
        }
        legacyLocation_ = pathToUtf8(legacyPresetFolder()).value_or(std::string());
        const clap_preset_discovery_location_t legacy = {CLAP_PRESET_DISCOVERY_IS_USER_CONTENT,
                                                         "Orvanta presets from earlier versions",
                                                         CLAP_PRESET_DISCOVERY_LOCATION_FILE, legacyLocation_.c_str()};
        ix->declare_location(ix, &legacy);
    }

    // Deleting the object also ends the table the host was calling through and both location
    // texts. A null provider gives a null pointer here, and deleting that does nothing.
    static void destroy(const clap_preset_discovery_provider_t* provider) noexcept { delete from(provider); }

    static bool getMetadata(const clap_preset_discovery_provider_t*, std::uint32_t kind, const char* location,
                            const clap_preset_discovery_metadata_receiver_t* receiver) noexcept {
        if (receiver == nullptr) return false;
        try {
            return describe(kind, location, *receiver);
        } catch (...) {
            // Presets already passed to the receiver before the exception are not withdrawn; the
            // host gets them together with this error and a false result.
            error(*receiver, "Orvanta could not list the presets of this location");
            return false;
        }
    }

    // Takes a plain text, so that the catch-all can report without allocating.
    static void error(const clap_preset_discovery_metadata_receiver_t& r, const char* message) {
        if (r.on_error != nullptr) r.on_error(&r, 0, message);
    }

    // The receiver works as a sequence: begin_preset opens a preset, and the add calls after it
    // describe that preset until the next begin_preset. True means the location was handled, even
    // if it listed nothing; each false follows a report through error.
    static bool describe(std::uint32_t kind, const char* location, const clap_preset_discovery_metadata_receiver_t& r) {
        if (kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN) {
            for (const PresetEntry& entry : factoryPresets().presets) {
                const std::string key = presetKey(entry);
                // A false result from begin_preset is the host asking to stop, so the loop ends
                // without an error. The key sent here is what loadPresetFromLocation later
                // compares with presetKey, so both sides must keep using the same function.
                if (r.begin_preset == nullptr || !r.begin_preset(&r, entry.name.c_str(), key.c_str())) return true;
                if (r.add_creator != nullptr) r.add_creator(&r, kCreator);
                presetCategory(r, entry.patch());
            }
            return true;
        }
        if (kind == CLAP_PRESET_DISCOVERY_LOCATION_FILE && location != nullptr) {
            lumo::doc::Diagnostics diagnostics;
            const auto bundle = readLocation(location, false, diagnostics);
            if (!bundle) {
                error(r, unreadableMessage(diagnostics, location).c_str());
                return false;
            }
            // A preset of any other scope was read correctly but is no whole sound, so it is left
            // out without an error and the result stays true. The load key is null because the
            // file's location alone identifies its preset.
            if (bundle->patch.scope == PatchScope::Complete && r.begin_preset != nullptr &&
                r.begin_preset(&r, bundle->patch.name.c_str(), nullptr))
                presetCategory(r, bundle->patch);
            return true;
        }
        error(r, "Orvanta lists presets from files and from its own factory bank");
        return false;
    }

    // The plug-in this preset is for and its features: "instrument", the
    // category and the tags, lower-cased, each once (a tag that repeats the
    // category, as "pad" on a Pad preset, is not sent again).
    static void presetCategory(const clap_preset_discovery_metadata_receiver_t& r, const Patch& patch) {
        const clap_universal_plugin_id_t id = {"clap", kPluginId};
        if (r.add_plugin_id != nullptr) r.add_plugin_id(&r, &id);
        if (r.add_feature == nullptr) return;
        // Holds the lower-cased names sent so far for this preset. With category "Pad" and tags
        // "Warm" and "pad", the host receives instrument, pad, warm: the second pad is found here
        // and dropped.
        std::vector<std::string> sent;
        const auto feature = [&](std::string name) {
            if (std::find(sent.begin(), sent.end(), name) != sent.end()) return;
            // The host is called before the name is moved into the list; after the move, c_str()
            // would no longer give the text.
            r.add_feature(&r, name.c_str());
            sent.push_back(std::move(name));
        };
        feature("instrument");
        if (!patch.category.empty()) feature(lowerAscii(patch.category));
        for (const std::string& tag : patch.tags) feature(lowerAscii(tag));
    }

    // The host holds this member's address, so the object must stay where it was allocated.
    clap_preset_discovery_provider_t table_{};
    // Borrowed from the host and never freed here.
    const clap_preset_discovery_indexer_t* indexer_ = nullptr;
    // The host keeps pointers to both texts until the provider is destroyed.
    std::string userLocation_;
    std::string legacyLocation_;
};

// The count of 1 must agree with descriptor, which answers index 0 only, and with the single id
// that create accepts.
const clap_preset_discovery_factory_t kFactory = {
    [](const clap_preset_discovery_factory_t*) noexcept -> std::uint32_t { return 1; },
    PresetProvider::descriptor,
    PresetProvider::create,
};

} // namespace

const clap_preset_discovery_factory_t* presetDiscoveryFactory() { return &kFactory; }

// Both kinds settle every refusal before they touch the session: an unknown key, an unreadable
// file and a section preset each return their message ahead of the loading call.
std::optional<std::string> loadPresetFromLocation(PresetSession& session, std::uint32_t locationKind,
                                                  const char* location, const char* loadKey) {
    if (locationKind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN) {
        // A std::string may not be built from a null pointer, so a missing load key becomes an
        // empty one and goes through the same search.
        const std::string key = loadKey != nullptr ? loadKey : "";
        const auto& presets = session.library().presets;
        for (std::size_t i = 0; i < presets.size(); ++i)
            if (presetKey(presets[i]) == key) {
                // The position in the session's own library is what loadPreset takes, which is why
                // the search runs over that list and not over the factory bank that describe
                // lists. The first matching key wins.
                session.loadPreset(i);
                return std::nullopt;
            }
        return "Orvanta has no preset " + key;
    }
    // A file kind without a location skips this branch and ends in the general message below, as
    // an unknown kind does.
    if (locationKind == CLAP_PRESET_DISCOVERY_LOCATION_FILE && location != nullptr) {
        lumo::doc::Diagnostics diagnostics;
        const auto bundle = readLocation(location, true, diagnostics);
        if (!bundle) return unreadableMessage(diagnostics, location);
        // The file was readable, but a section preset covers only part of a sound, so it is turned
        // away before applyLoadedPreset could replace the whole patch with it.
        if (bundle->patch.scope != PatchScope::Complete)
            return bundle->patch.name + " is a section preset; load it from its panel";
        session.applyLoadedPreset(*bundle, false);
        return std::nullopt;
    }
    return std::string("Orvanta loads presets from files and from its own factory bank");
}

} // namespace lumo::instrument
