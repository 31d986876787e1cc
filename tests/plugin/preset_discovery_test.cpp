// Preset discovery and loading as a host sees them, through `clap_entry`:
// the preset-discovery factory with its provider, which declares file types
// and locations and describes the factory and user presets, and the plug-in's
// preset-load extension with its notifications to the host.
#include "clap_host_fixture.h"
#include "undo_host_fixture.h"

#include "../presets/presets_test_support.h"
#include "engine/param_table.h"
#include "plugin/clap/preset_discovery.h"
#include "presets/library/preset_library.h"
#include "presets/patch_state.h"
#include "presets/preset_record.h"
#include "presets/user/user_presets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {
namespace preset_discovery_test {

using namespace orvanta::test;
namespace fs = std::filesystem;

namespace {

using lumo::instrument::kPresetProviderId;

// The per-user folders point into a scratch folder, so the user's own presets
// play no part and a test can lay out its own.
class UserFolders : public presetstest::ScratchUserFolders {
public:
    // The folder is asked for anew at each call rather than stored, so the path comes from the
    // folder settings in force while this object lives.
    fs::path userRoot() const { return lumo::instrument::userPresetFolder(); }
    // Saved presets land in this subfolder of the root, then in a folder per bank. It is also the
    // path that the provider's second declared location must equal.
    fs::path userFolder() const { return userRoot() / "orvanta"; }
};

// A user preset saved as the plug-in saves it; gives its key.
std::string saveUser(const fs::path& root, const std::string& bank, const std::string& id,
                     const lumo::instrument::PatchBundle& bundle) {
    // The record stays at its defaults, so the preset is described by the bundle and the id. The
    // file ends up at root/orvanta/bank/id.json: with bank "b" and id "bright" that is
    // orvanta/b/bright.json under the root. A failed save marks the test as failed and gives an
    // empty key, and the caller runs on.
    lumo::instrument::PresetRecord record;
    lumo::doc::Diagnostics d;
    const auto package = lumo::instrument::writePresetDocument(record, bundle, id, d);
    const auto key = lumo::instrument::saveUserPreset(root, bank, package, d);
    EXPECT_TRUE(key.has_value()) << id;
    return key.value_or("");
}

// Builds on the init patch and changes nothing but the name, category, tags and scope, so
// whole-instrument bundles made here share init's sound. The load tests lean on this: the one
// named "Init" is the reference that factory sounds are compared with, and "Bright Outside" must
// move the parameters away from the start sound.
lumo::instrument::PatchBundle bundleOf(const std::string& name, const std::string& category,
                                       std::vector<std::string> tags = {},
                                       lumo::instrument::PatchScope scope = lumo::instrument::PatchScope::Complete) {
    lumo::instrument::PatchBundle b;
    b.patch = lumo::instrument::initPatch();
    b.patch.name = name;
    b.patch.category = category;
    b.patch.tags = std::move(tags);
    b.patch.scope = scope;
    return b;
}

// A preset as earlier versions saved it.
void writeLegacy(const fs::path& file, const std::string& name, const std::string& scope = "") {
    // The text is joined without JSON escaping, so name and scope must hold no quotes or
    // backslashes. In this format the category sits inside "tags". The scope member is left out
    // when the argument is empty, which gives a whole instrument; "filter" adds ,"scope":"filter"
    // and makes the file a section preset.
    std::string text = "{\"name\":\"" + name + "\",\"tags\":{\"category\":\"Bass\"}";
    if (!scope.empty()) text += ",\"scope\":\"" + scope + "\"";
    text += ",\"parameters\":[{\"id\":\"filter_cutoff\",\"value\":0.25}]}";
    fs::create_directories(file.parent_path());
    presetstest::writeFile(file, presetstest::Bytes(text.begin(), text.end()));
}

// CLAP passes paths as UTF-8 in plain char strings. In C++20 u8string() gives char8_t elements, so
// the bytes are copied over into a std::string; p.string() would use the platform's own narrow
// encoding instead.
std::string pathText(const fs::path& p) {
    const auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
}

// Gives null in two cases: when the module has no entry, which also marks the test as failed, and
// when the entry knows no factory of that id, which is a result that tests ask for on purpose.
const clap_preset_discovery_factory_t* discoveryFactory(const char* id = "clap.preset-discovery-factory/2") {
    const ClapModule& m = clapModule();
    EXPECT_NE(m.entry, nullptr) << m.error;
    if (m.entry == nullptr) return nullptr;
    return static_cast<const clap_preset_discovery_factory_t*>(m.entry->get_factory(id));
}

// The host's indexer: records what the provider declares.
struct Indexer {
    struct Location {
        std::uint32_t flags, kind;
        std::string name;
        bool hasLocation;
        std::string location;
    };
    // The callbacks are plain function pointers and cannot capture, so they find their Indexer
    // through indexer_data. That pointer is this object's address: an Indexer must stay where it
    // was made for as long as a provider may call it.
    Indexer() {
        ix.clap_version = {1, 2, 10};
        ix.name = "test indexer";
        ix.indexer_data = this;
        // A file type becomes one line, name|description|extension. The extension has to stay
        // last, because the user folder test cuts it off after the last bar.
        ix.declare_filetype = [](const clap_preset_discovery_indexer_t* i,
                                 const clap_preset_discovery_filetype_t* t) {
            static_cast<Indexer*>(i->indexer_data)
                ->fileTypes.push_back(std::string(t->name) + "|" + t->description + "|" + t->file_extension);
            return true;
        };
        ix.declare_location = [](const clap_preset_discovery_indexer_t* i,
                                 const clap_preset_discovery_location_t* l) {
            // The strings are copied, so the records do not depend on how long the provider keeps
            // its own. A null location is stored as an empty string, and hasLocation keeps the two
            // apart.
            static_cast<Indexer*>(i->indexer_data)
                ->locations.push_back({l->flags, l->kind, l->name, l->location != nullptr,
                                       l->location != nullptr ? l->location : ""});
            return true;
        };
        ix.declare_soundpack = [](const clap_preset_discovery_indexer_t*, const clap_preset_discovery_soundpack_t*) {
            return true;
        };
        ix.get_extension = [](const clap_preset_discovery_indexer_t*, const char*) -> const void* { return nullptr; };
    }
    clap_preset_discovery_indexer_t ix{};
    std::vector<std::string> fileTypes;
    std::vector<Location> locations;
};

// The host's metadata receiver: records the described presets and errors.
struct Receiver {
    struct Preset {
        std::string name;
        bool hasKey = false;
        std::string key;
        std::vector<std::string> creators;
        std::vector<std::string> pluginIds;  // abi + ":" + id
        std::vector<std::string> features;
    };
    // The provider has to call begin_preset before the calls that add details: add_plugin_id,
    // add_creator and add_feature write to the last preset in the list, which does not exist until
    // a begin_preset was accepted.
    Receiver() {
        r.receiver_data = this;
        r.on_error = [](const clap_preset_discovery_metadata_receiver_t* x, std::int32_t os, const char* msg) {
            // An error is kept as its number, a colon and the message, so a refusal with system
            // error 0 reads "0:Only a whole instrument loads here, not filter".
            self(x)->errors.push_back(std::to_string(os) + ":" + (msg != nullptr ? msg : "(null)"));
        };
        r.begin_preset = [](const clap_preset_discovery_metadata_receiver_t* x, const char* name, const char* key) {
            Receiver* s = self(x);
            if (s->refuseAt >= 0 && static_cast<int>(s->presets.size()) == s->refuseAt) return false;
            s->presets.push_back({name, key != nullptr, key != nullptr ? key : "", {}, {}, {}});
            return true;
        };
        r.add_plugin_id = [](const clap_preset_discovery_metadata_receiver_t* x, const clap_universal_plugin_id_t* id) {
            self(x)->presets.back().pluginIds.push_back(std::string(id->abi) + ":" + id->id);
        };
        // Details that no test looks at still get a function that does nothing, so the provider
        // finds a callable entry wherever it has something to tell.
        r.set_soundpack_id = [](const clap_preset_discovery_metadata_receiver_t*, const char*) {};
        r.set_flags = [](const clap_preset_discovery_metadata_receiver_t*, std::uint32_t) {};
        r.add_creator = [](const clap_preset_discovery_metadata_receiver_t* x, const char* c) {
            self(x)->presets.back().creators.push_back(c);
        };
        r.set_description = [](const clap_preset_discovery_metadata_receiver_t*, const char*) {};
        r.set_timestamps = [](const clap_preset_discovery_metadata_receiver_t*, clap_timestamp, clap_timestamp) {};
        r.add_feature = [](const clap_preset_discovery_metadata_receiver_t* x, const char* f) {
            self(x)->presets.back().features.push_back(f);
        };
        r.add_extra_info = [](const clap_preset_discovery_metadata_receiver_t*, const char*, const char*) {};
    }
    static Receiver* self(const clap_preset_discovery_metadata_receiver_t* x) {
        return static_cast<Receiver*>(x->receiver_data);
    }
    clap_preset_discovery_metadata_receiver_t r{};
    // The number of presets to accept before begin_preset answers false; -1 accepts without end.
    // With 2, the first two calls find 0 and 1 presets stored and are taken, the third finds 2 and
    // is refused, and the list stays at two.
    int refuseAt = -1;
    std::vector<Preset> presets;
    std::vector<std::string> errors;
};

// One provider from the factory, destroyed with this object.
struct Provider {
    // Creates the provider but does not initialise it: tests call init themselves, which lets one
    // of them check that nothing is declared earlier. The indexer's address goes to the provider,
    // so the Indexer has to be declared first and outlive this object. p stays null when there is
    // no factory or create refuses.
    explicit Provider(Indexer& indexer) {
        const auto* f = discoveryFactory();
        if (f != nullptr) p = f->create(f, &indexer.ix, kPresetProviderId);
    }
    ~Provider() {
        if (p != nullptr) p->destroy(p);
    }
    // Needs a provider that was created and, in CLAP's order of calls, initialised. The answer and
    // what the receiver recorded are separate results, and the tests check both.
    bool metadata(std::uint32_t kind, const char* location, Receiver& r) const {
        return p->get_metadata(p, kind, location, &r.r);
    }
    const clap_preset_discovery_provider_t* p = nullptr;
};

// Changes the letters A to Z and nothing else, whatever the locale, so the bytes of UTF-8
// characters pass through as they are. 'K' is 75, and 75 - 65 + 97 = 107 is 'k'.
std::string lowerCase(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// A preset's features as a host's browser needs them: "instrument", then the
// lower-cased category when there is one, and every lower-cased tag, each
// feature once.
void expectFeaturesOf(const std::vector<std::string>& features, const lumo::instrument::Patch& patch) {
    // A failed ASSERT leaves this function, not the test that called it. The checks guard the
    // indexing below: features[1] is read only for a patch with a category and after the size is
    // known to be at least 2.
    ASSERT_FALSE(features.empty());
    EXPECT_EQ(features[0], "instrument");
    if (!patch.category.empty()) {
        ASSERT_GE(features.size(), 2u);
        EXPECT_EQ(features[1], lowerCase(patch.category));
    }
    // A set drops repeats, so it has as many members as the list exactly when no feature occurs
    // twice.
    const std::set<std::string> once(features.begin(), features.end());
    EXPECT_EQ(once.size(), features.size()) << "a feature repeats";
    for (const auto& tag : patch.tags) EXPECT_EQ(once.count(lowerCase(tag)), 1u) << tag;
    std::set<std::string> named = {"instrument"};
    if (!patch.category.empty()) named.insert(lowerCase(patch.category));
    // Collects the full expected set. The loop above names a tag that is missing; comparing the
    // whole sets also catches a feature that neither the category nor a tag accounts for.
    for (const auto& tag : patch.tags) named.insert(lowerCase(tag));
    EXPECT_EQ(once, named);
}

// A host that also offers the preset-load notifications ("clap.preset-load/2",
// or only its draft id, or neither) on top of a FakeHost.
class PresetLoadHost {
public:
    // Chooses which of the two ids is answered with the notification table. The other id gets
    // null, and with None both do; the question is recorded in either case.
    enum class Offer { Final, Draft, None };
    struct Call {
        std::string what;  // "loaded" or "error"
        std::uint32_t kind;
        std::string location, key, message;
        bool locationNull, keyNull;
        std::int32_t osError;
    };

    // Replaces the base host's get_extension for as long as this object lives. Make it after the
    // FakeHost and before the plug-in instance is started: the plug-in asks for the extension
    // during start, and reverse destruction then removes the instance first and puts the old
    // function back last.
    explicit PresetLoadHost(FakeHost& base, Offer offer = Offer::Final) : base_(base), offer_(offer) {
        hosts().push_back(this);
        // The earlier function is kept for two uses: ids that are not about preset loading are
        // passed on to it, and the destructor puts it back.
        baseExtension_ = base.host.get_extension;
        base.host.get_extension = [](const clap_host_t* h, const char* id) -> const void* {
            PresetLoadHost* s = of(h);
            const bool final = std::strcmp(id, CLAP_EXT_PRESET_LOAD) == 0;
            const bool draft = std::strcmp(id, CLAP_EXT_PRESET_LOAD_COMPAT) == 0;
            if (final || draft) {
                // Noted before the answer is decided, so refused questions count too. This is how
                // tests see that the plug-in stops after the final id when that one is offered,
                // and goes on to the draft id when it is not.
                s->asked.emplace_back(id);
                if ((final && s->offer_ == Offer::Final) || (draft && s->offer_ == Offer::Draft)) return &s->table_;
                return nullptr;
            }
            return s->baseExtension_(h, id);
        };
        table_.on_error = [](const clap_host_t* h, std::uint32_t kind, const char* loc, const char* key,
                             std::int32_t os, const char* msg) {
            // Null strings are stored as empty ones, with a flag beside them, because the plug-in
            // has to hand back null where the load request had null, not an empty string.
            of(h)->calls.push_back({"error", kind, loc ? loc : "", key ? key : "", msg ? msg : "", loc == nullptr,
                                    key == nullptr, os});
        };
        table_.loaded = [](const clap_host_t* h, std::uint32_t kind, const char* loc, const char* key) {
            of(h)->calls.push_back({"loaded", kind, loc ? loc : "", key ? key : "", "", loc == nullptr,
                                    key == nullptr, 0});
        };
    }
    ~PresetLoadHost() {
        std::erase(hosts(), this);
        base_.host.get_extension = baseExtension_;
    }
    // The list of hosts holds this object's address and the plug-in holds the address of table_,
    // so a copy would be known to neither.
    PresetLoadHost(const PresetLoadHost&) = delete;
    PresetLoadHost& operator=(const PresetLoadHost&) = delete;

    std::vector<Call> calls;
    std::vector<std::string> asked;

private:
    // One list shared by all objects of this class. The callbacks get nothing but a clap_host_t,
    // and looking that address up here leaves the data that FakeHost keeps in its host structure
    // alone.
    static std::vector<PresetLoadHost*>& hosts() {
        static std::vector<PresetLoadHost*> h;
        return h;
    }
    // Finds the object by the address of its base's host structure, and gives null when none is
    // registered. The callbacks use the result without a check, so they may run only between this
    // class's constructor and destructor.
    static PresetLoadHost* of(const clap_host_t* h) {
        for (PresetLoadHost* s : hosts())
            if (&s->base_.host == h) return s;
        return nullptr;
    }
    FakeHost& base_;
    Offer offer_;
    clap_host_preset_load_t table_{};
    const void* (*baseExtension_)(const clap_host_t*, const char*) = nullptr;
};

const clap_plugin_preset_load_t* presetLoad(const PluginInstance& p) {
    return p.extension<clap_plugin_preset_load_t>(CLAP_EXT_PRESET_LOAD);
}

// One held note from a silent engine: what the loaded sound plays.
std::vector<float> renderNote(PluginInstance& p) {
    // CLAP's reset ends the voices and clears the processing state, so a tail from the sound
    // rendered before cannot leak in and make two renders differ. The note starts in block 0 and
    // ends in block 8 of 12, which leaves the last four blocks to the release.
    p.plugin->reset(p.plugin);
    return renderLeft(p, 12, 512, [](int b, EventList& in) {
        if (b == 0) in.add(noteOn(0, 60, 0.9));
        if (b == 8) in.add(noteOff(0, 60));
    });
}

std::vector<double> hostValues(const PluginInstance& p) {
    const auto* params = p.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    std::vector<double> out;
    // Values are read through the host's parameter ids and stored in row order, so two results can
    // be compared with == to see that nothing at all moved.
    for (int row = 0; row < lumo::instrument::kParamCount; ++row) {
        double v = 0.0;
        params->get_value(p.plugin, lumo::instrument::hostParamId(row), &v);
        out.push_back(v);
    }
    return out;
}

} // namespace

TEST(PresetDiscovery, FactoryIdsDescriptorAndCreate) {
    UserFolders folders;
    const auto* f = discoveryFactory();
    ASSERT_NE(f, nullptr);
    // The draft id has to give the very same table, so a host that knows only that id gets the
    // same provider. An unknown number in the id gives null rather than the nearest factory.
    EXPECT_EQ(discoveryFactory("clap.preset-discovery-factory/draft-2"), f);
    EXPECT_EQ(discoveryFactory("clap.preset-discovery-factory/3"), nullptr);
    EXPECT_EQ(f->count(f), 1u);
    const auto* d = f->get_descriptor(f, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->id, kPresetProviderId);
    EXPECT_STREQ(d->name, "Orvanta presets");
    EXPECT_STREQ(d->vendor, "Quorvale");
    EXPECT_EQ(d->clap_version.major, 1u);
    EXPECT_EQ(f->get_descriptor(f, 1), nullptr);

    Indexer indexer;
    // The id has to match exactly. The plug-in's own id, ids that merely resemble the provider's,
    // the empty string and null all create nothing.
    for (const char* id : {kPluginId, "com.quorvale.clap.orvanta.presets2", "com.quorvale.clap.orvanta.preset", ""})
        EXPECT_EQ(f->create(f, &indexer.ix, id), nullptr) << id;
    EXPECT_EQ(f->create(f, &indexer.ix, nullptr), nullptr);
    Provider provider(indexer);
    ASSERT_NE(provider.p, nullptr);
    EXPECT_EQ(provider.p->desc, d);
    EXPECT_EQ(provider.p->get_extension(provider.p, "clap.preset-discovery-factory/2"), nullptr);
}

TEST(PresetDiscovery, InitDeclaresFileTypesAndLocations) {
    UserFolders folders;
    Indexer indexer;
    Provider provider(indexer);
    ASSERT_NE(provider.p, nullptr);
    EXPECT_TRUE(indexer.fileTypes.empty()) << "nothing is declared before init";
    ASSERT_TRUE(provider.p->init(provider.p));
    // The whole list is compared, order included. The extensions matter beyond this test: a host
    // picks the files to ask about by them.
    EXPECT_EQ(indexer.fileTypes,
              (std::vector<std::string>{
                  "Lumo preset|An Orvanta sound as a Lumo instance document|json",
                  "Lumo preset with audio|A Lumo instance document with its imported tables and samples|lumo",
                  "Orvanta preset|A preset saved by an earlier Orvanta|lmpreset",
                  "Orvanta preset bundle|A preset with its audio, saved by an earlier Orvanta|lmsz"}));
    // An ASSERT, since the entries 0 to 2 are read below. The order is part of what is tested: the
    // user folder test takes its folders from entries 1 and 2.
    ASSERT_EQ(indexer.locations.size(), 3u);
    const auto& factory = indexer.locations[0];
    EXPECT_EQ(factory.flags, 1u);
    EXPECT_EQ(factory.name, "Orvanta");
    EXPECT_EQ(factory.kind, 1u);
    // The factory bank has no folder on disk, so its location is null. The same null goes with the
    // plug-in kind when its metadata is asked for and when one of its presets is loaded by key.
    EXPECT_FALSE(factory.hasLocation);
    const auto& user = indexer.locations[1];
    EXPECT_EQ(user.flags, 2u);
    EXPECT_EQ(user.name, "Orvanta user presets");
    EXPECT_EQ(user.kind, 0u);
    EXPECT_EQ(fs::path(fs::u8path(user.location)), folders.userFolder());
    const auto& legacy = indexer.locations[2];
    EXPECT_EQ(legacy.flags, 2u);
    EXPECT_EQ(legacy.name, "Orvanta presets from earlier versions");
    EXPECT_EQ(legacy.kind, 0u);
    EXPECT_TRUE(legacy.hasLocation);
    EXPECT_FALSE(legacy.location.empty());
}

TEST(PresetDiscovery, FactoryLocationListsEveryWholeFactoryPreset) {
    UserFolders folders;
    const auto& library = lumo::instrument::factoryPresets();
    // The bank holds 69 presets; the whole instruments are offered as
    // presets, the section presets belong to the editor's panels.
    ASSERT_EQ(library.presets.size() + library.sectionPresets.size(), 69u);
    Indexer indexer;
    Provider provider(indexer);
    ASSERT_TRUE(provider.p->init(provider.p));
    Receiver r;
    ASSERT_TRUE(provider.metadata(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, r));
    EXPECT_TRUE(r.errors.empty());
    // The loop below reads library.presets at the same index, so the counts have to agree first.
    // It also means that the presets must be described in the library's order.
    ASSERT_EQ(r.presets.size(), library.presets.size());
    for (std::size_t i = 0; i < r.presets.size(); ++i) {
        const auto& got = r.presets[i];
        const auto& entry = library.presets[i];
        EXPECT_EQ(got.name, entry.name);
        EXPECT_TRUE(got.hasKey);
        EXPECT_EQ(got.key, lumo::instrument::presetKey(entry));
        // rfind with start 0 can match at the beginning only, so this tests for a prefix.
        EXPECT_EQ(got.key.rfind("factory:", 0), 0u) << got.key;
        EXPECT_EQ(got.creators, std::vector<std::string>{"Quorvale"});
        EXPECT_EQ(got.pluginIds, std::vector<std::string>{std::string("clap:") + kPluginId});
        SCOPED_TRACE(got.name);
        expectFeaturesOf(got.features, entry.patch());
    }
    // Its tag repeats its category.
    const auto electropad = std::find_if(r.presets.begin(), r.presets.end(),
                                         [](const auto& p) { return p.name == "Electropad Glue"; });
    ASSERT_NE(electropad, r.presets.end());
    EXPECT_EQ(electropad->features, (std::vector<std::string>{"instrument", "pad"}));

    // A receiver that refuses the third preset ends the listing early. The answer is still true: a
    // host that has seen enough is no error.
    Receiver refusing;
    refusing.refuseAt = 2;
    EXPECT_TRUE(provider.metadata(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, refusing));
    EXPECT_EQ(refusing.presets.size(), 2u);
}

TEST(PresetDiscovery, UserFolderFilesAreDescribedOneByOne) {
    UserFolders folders;
    const fs::path root = folders.userRoot();
    // Of the five tags two remain: "Keys" repeats the category, "soft" repeats "Soft" in another
    // case, and "Instrument" repeats the feature that comes first anyway. That leaves "soft" and
    // "vintage-ep" behind "instrument" and "keys".
    saveUser(root, "mine", "warm-keys", bundleOf("Warm Keys", "Keys", {"Soft", "Keys", "Vintage-EP", "soft", "Instrument"}));
    saveUser(root, "mine", "no-category", bundleOf("Plain", ""));
    saveUser(root, "filters", "dark-filter",
             bundleOf("Dark Filter", "Pad", {}, lumo::instrument::PatchScope::Filter));

    Indexer indexer;
    Provider provider(indexer);
    ASSERT_TRUE(provider.p->init(provider.p));
    const fs::path userFolder = fs::u8path(indexer.locations.at(1).location);

    const fs::path legacyFolder = fs::u8path(indexer.locations.at(2).location);
    writeLegacy(legacyFolder / "old-bass.lmpreset", "Old Bass");
    writeLegacy(legacyFolder / "old-filter.lmpreset", "Old Filter", "filter");

    // The host walks the declared folders and asks about each file of a
    // declared type it found (the library's lock file is none).
    std::set<std::string> declared;
    // Turns "...|lmpreset" into ".lmpreset", with the dot, because extension() of a path includes
    // it.
    for (const std::string& type : indexer.fileTypes) declared.insert("." + type.substr(type.rfind('|') + 1));
    std::vector<fs::path> files;
    for (const fs::path& folder : {userFolder, legacyFolder})
        for (const auto& e : fs::recursive_directory_iterator(folder))
            if (e.is_regular_file() && declared.count(e.path().extension().string()) != 0) files.push_back(e.path());
    // Directory iteration has no fixed order; sorting makes runs comparable. Five files are
    // expected: three saved through the library and two written in the old format.
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 5u);
    std::vector<Receiver::Preset> described;
    for (const auto& file : files) {
        Receiver r;
        const bool listed = provider.metadata(CLAP_PRESET_DISCOVERY_LOCATION_FILE, pathText(file).c_str(), r);
        // The two section presets are treated differently. The new document is refused with an
        // error, while old-filter.lmpreset takes the other branch: true, no error and no preset.
        // Five files less these two give the three presets expected below.
        if (file.filename() == "dark-filter.json") {
            // The instance-document reader refuses section presets here; its
            // own message reaches the host.
            EXPECT_FALSE(listed);
            ASSERT_EQ(r.errors.size(), 1u);
            EXPECT_EQ(r.errors[0], "0:Only a whole instrument loads here, not filter");
        } else {
            EXPECT_TRUE(listed) << file.string();
            EXPECT_TRUE(r.errors.empty()) << file.string();
        }
        described.insert(described.end(), r.presets.begin(), r.presets.end());
    }
    // Section presets are no presets for the host: three whole instruments.
    ASSERT_EQ(described.size(), 3u);
    // The files were sorted by path, which depends on where the two folders lie; sorting by name
    // gives the indexes below a fixed meaning.
    std::sort(described.begin(), described.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    EXPECT_EQ(described[0].name, "Old Bass");
    EXPECT_EQ(described[0].features, (std::vector<std::string>{"instrument", "bass"}));
    EXPECT_EQ(described[1].name, "Plain");
    EXPECT_EQ(described[1].features, std::vector<std::string>{"instrument"});
    EXPECT_EQ(described[2].name, "Warm Keys");
    // Tags that repeat the category, another tag or "instrument", in any case, are not sent again.
    EXPECT_EQ(described[2].features, (std::vector<std::string>{"instrument", "keys", "soft", "vintage-ep"}));
    for (const auto& p : described) {
        EXPECT_FALSE(p.hasKey) << "a file holds one preset";
        EXPECT_TRUE(p.creators.empty());
        EXPECT_EQ(p.pluginIds, std::vector<std::string>{std::string("clap:") + kPluginId});
    }
}

TEST(PresetDiscovery, BadLocationsAreReportedNotFatal) {
    UserFolders folders;
    const fs::path damaged = folders.scratch() / "damaged.json";
    presetstest::writeFile(damaged, presetstest::Bytes{'{', '"', 'n', 'a'});
    const fs::path notPreset = folders.scratch() / "notes.lmpreset";
    const std::string text = "just some words";
    presetstest::writeFile(notPreset, presetstest::Bytes(text.begin(), text.end()));
    const std::string missing = pathText(folders.scratch() / "gone.json");
    // The bytes FF and FE occur nowhere in valid UTF-8. The dot after them also ends the hex
    // escape: a letter from a to f or a digit in its place would be read as part of it.
    const std::string notUtf8 = pathText(folders.scratch()) + "/\xff\xfe.json";

    Indexer indexer;
    Provider provider(indexer);
    ASSERT_TRUE(provider.p->init(provider.p));
    struct Case {
        std::uint32_t kind;
        const char* location;
        std::string exactMessage;  // empty: any message that is not empty
    };
    // The cases store bare pointers into these strings, so the strings need names and must live as
    // long as the table; pathText's temporary result would be gone after its line.
    const std::string damagedText = pathText(damaged), notPresetText = pathText(notPreset);
    const Case cases[] = {
        {CLAP_PRESET_DISCOVERY_LOCATION_FILE, damagedText.c_str(), ""},
        {CLAP_PRESET_DISCOVERY_LOCATION_FILE, notPresetText.c_str(), ""},
        {CLAP_PRESET_DISCOVERY_LOCATION_FILE, missing.c_str(), ""},
        {CLAP_PRESET_DISCOVERY_LOCATION_FILE, notUtf8.c_str(), notUtf8 + " is not an Orvanta preset"},
        {CLAP_PRESET_DISCOVERY_LOCATION_FILE, nullptr, "Orvanta lists presets from files and from its own factory bank"},
        {2, nullptr, "Orvanta lists presets from files and from its own factory bank"},
    };
    for (const Case& c : cases) {
        const std::string what = c.location != nullptr ? c.location : "(null)";
        Receiver r;
        EXPECT_FALSE(provider.metadata(c.kind, c.location, r)) << what;
        EXPECT_TRUE(r.presets.empty()) << what;
        ASSERT_EQ(r.errors.size(), 1u) << what;
        if (!c.exactMessage.empty()) {
            EXPECT_EQ(r.errors[0], "0:" + c.exactMessage) << what;
        } else {
            // With a one-digit error number, as in "0:", the prefix takes two characters, so a
            // longer record carries a message.
            EXPECT_GT(r.errors[0].size(), 2u) << what;
        }
    }
}

TEST(PresetLoad, EveryFactoryPresetLoadsByKeyAndSoundsUnlikeInit) {
    UserFolders folders;
    // The init sound is saved as a user preset so that it loads by key, through the same call as
    // the factory presets it is compared with.
    const std::string initKey = saveUser(folders.userRoot(), "mine", "init", bundleOf("Init", "Pad"));
    FakeHost host;
    PresetLoadHost loads(host);
    PluginInstance p(host);
    ASSERT_TRUE(p.start());
    EXPECT_EQ(loads.asked, std::vector<std::string>{CLAP_EXT_PRESET_LOAD}) << "the final id suffices";
    const auto* load = presetLoad(p);
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(p.extension<clap_plugin_preset_load_t>(CLAP_EXT_PRESET_LOAD_COMPAT), load);

    ASSERT_TRUE(load->from_location(p.plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, initKey.c_str()));
    const std::vector<float> init = renderNote(p);
    // A silent reference would make the comparisons below worthless, since a sound that differs
    // from silence proves little.
    ASSERT_GT(peak(init, 0, init.size()), 0.0f);

    // The keys a host learned through discovery.
    Indexer indexer;
    Provider provider(indexer);
    ASSERT_TRUE(provider.p->init(provider.p));
    Receiver r;
    ASSERT_TRUE(provider.metadata(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, r));
    ASSERT_FALSE(r.presets.empty());
    for (const auto& preset : r.presets) {
        loads.calls.clear();
        // The host's counter runs on through the loop, so the test compares with the count before
        // this load: a load asks for exactly one rescan.
        const int rescans = host.rescanCount;
        ASSERT_TRUE(load->from_location(p.plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, preset.key.c_str()))
            << preset.name;
        EXPECT_EQ(host.rescanCount, rescans + 1) << preset.name;
        ASSERT_EQ(loads.calls.size(), 1u) << preset.name;
        EXPECT_EQ(loads.calls[0].what, "loaded");
        EXPECT_EQ(loads.calls[0].kind, 1u);
        EXPECT_TRUE(loads.calls[0].locationNull);
        EXPECT_EQ(loads.calls[0].key, preset.key);
        const std::vector<float> sound = renderNote(p);
        ASSERT_EQ(sound.size(), init.size());
        // Has to come before the comparison with init: NaN is unequal to everything, itself
        // included, so a broken render would otherwise pass as a different sound.
        for (float s : sound) ASSERT_TRUE(std::isfinite(s)) << preset.name;
        EXPECT_NE(sound, init) << preset.name << " sounds like Init";
    }
}

TEST(PresetLoad, FileLoadsAndFailuresReachTheHost) {
    UserFolders folders;
    // A file outside the library, a section preset and bad files.
    const fs::path outside = folders.scratch() / "elsewhere";
    saveUser(outside, "b", "bright", bundleOf("Bright Outside", "Lead"));
    saveUser(outside, "b", "osc-only",
             bundleOf("Osc Only", "Lead", {}, lumo::instrument::PatchScope::Oscillators));
    const std::string bright = pathText(outside / "orvanta" / "b" / "bright.json");
    const std::string section = pathText(outside / "orvanta" / "b" / "osc-only.json");
    ASSERT_TRUE(fs::exists(fs::u8path(bright)));
    const fs::path damaged = folders.scratch() / "damaged.lumo";
    // The first four bytes are the start of a zip, and then the file breaks off. It looks like a
    // package and fails when it is read as one.
    presetstest::writeFile(damaged, presetstest::Bytes{'P', 'K', 3, 4, 0, 0});
    const std::string damagedText = pathText(damaged);
    const std::string missing = pathText(folders.scratch() / "missing.json");
    const fs::path oldFilter = folders.scratch() / "old" / "filter.lmpreset";
    writeLegacy(oldFilter, "Old Filter", "filter");
    const std::string oldFilterText = pathText(oldFilter);

    // Both offers run the same cases, so a host that knows only the draft id gets the same
    // notifications with the same contents.
    for (const auto offer : {PresetLoadHost::Offer::Final, PresetLoadHost::Offer::Draft}) {
        FakeHost host;
        PresetLoadHost loads(host, offer);
        PluginInstance p(host);
        ASSERT_TRUE(p.start());
        const auto* load = presetLoad(p);
        // The values of the start sound. Each failure is compared with them, and the successful
        // load at the end must leave them.
        const std::vector<double> before = hostValues(p);
        host.logLines.clear();

        struct Case {
            std::uint32_t kind;
            const char* location;
            const char* key;
            std::string exactMessage;  // empty: the reader's own message
        };
        const Case failures[] = {
            {CLAP_PRESET_DISCOVERY_LOCATION_FILE, missing.c_str(), nullptr, ""},
            {CLAP_PRESET_DISCOVERY_LOCATION_FILE, damagedText.c_str(), nullptr, ""},
            {CLAP_PRESET_DISCOVERY_LOCATION_FILE, section.c_str(), nullptr,
             "Only a whole instrument loads here, not oscillators"},
            {CLAP_PRESET_DISCOVERY_LOCATION_FILE, oldFilterText.c_str(), nullptr,
             "Old Filter is a section preset; load it from its panel"},
            {CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, "factory:pad/no-such-preset",
             "Orvanta has no preset factory:pad/no-such-preset"},
            {CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, nullptr, "Orvanta has no preset "},
            {CLAP_PRESET_DISCOVERY_LOCATION_FILE, nullptr, nullptr,
             "Orvanta loads presets from files and from its own factory bank"},
            {7, "x", "y", "Orvanta loads presets from files and from its own factory bank"},
        };
        for (const Case& c : failures) {
            const std::string what = std::string(c.location ? c.location : "(null)") + " " + (c.key ? c.key : "(null)");
            loads.calls.clear();
            // Taken afresh for each case, so that an unwanted rescan is reported under the case
            // that caused it.
            const int rescans = host.rescanCount;
            EXPECT_FALSE(load->from_location(p.plugin, c.kind, c.location, c.key)) << what;
            ASSERT_EQ(loads.calls.size(), 1u) << what;
            const auto& call = loads.calls[0];
            EXPECT_EQ(call.what, "error") << what;
            // The error repeats the request, with null staying null, so the host can tell which of
            // its loads failed. The system error number is 0 in all eight cases, the file that
            // does not exist included.
            EXPECT_EQ(call.kind, c.kind);
            EXPECT_EQ(call.locationNull, c.location == nullptr);
            EXPECT_EQ(call.keyNull, c.key == nullptr);
            if (c.location) {
                EXPECT_EQ(call.location, c.location);
            }
            if (c.key) {
                EXPECT_EQ(call.key, c.key);
            }
            EXPECT_EQ(call.osError, 0);
            if (!c.exactMessage.empty()) {
                EXPECT_EQ(call.message, c.exactMessage) << what;
            } else {
                EXPECT_FALSE(call.message.empty()) << what;
            }
            EXPECT_EQ(host.rescanCount, rescans) << what;
            EXPECT_EQ(hostValues(p), before) << what << ": a failed load changes nothing";
        }
        EXPECT_TRUE(host.logLines.empty()) << "errors go to the preset-load host only";

        loads.calls.clear();
        const int rescans = host.rescanCount;
        // The same instance has just refused eight loads; this one shows that it still takes a
        // good file, reports it once and asks for one rescan.
        ASSERT_TRUE(load->from_location(p.plugin, CLAP_PRESET_DISCOVERY_LOCATION_FILE, bright.c_str(), nullptr));
        ASSERT_EQ(loads.calls.size(), 1u);
        EXPECT_EQ(loads.calls[0].what, "loaded");
        EXPECT_EQ(loads.calls[0].kind, 0u);
        EXPECT_EQ(loads.calls[0].location, bright);
        EXPECT_TRUE(loads.calls[0].keyNull);
        EXPECT_NE(hostValues(p), before);
        EXPECT_EQ(host.rescanCount, rescans + 1);
    }
}

TEST(PresetLoad, WithoutTheHostsPresetLoadFailuresGoToTheLog) {
    UserFolders folders;
    FakeHost host;
    PresetLoadHost loads(host, PresetLoadHost::Offer::None);
    PluginInstance p(host);
    ASSERT_TRUE(p.start());
    // The final id is asked for first and the draft id after it, because the first question was
    // answered with null.
    EXPECT_EQ(loads.asked, (std::vector<std::string>{CLAP_EXT_PRESET_LOAD, CLAP_EXT_PRESET_LOAD_COMPAT}));
    const auto* load = presetLoad(p);
    host.logLines.clear();
    EXPECT_FALSE(load->from_location(p.plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, "user:x/y"));
    ASSERT_EQ(host.logLines.size(), 1u);
    EXPECT_EQ(host.logLines[0].first, CLAP_LOG_ERROR);
    EXPECT_EQ(host.logLines[0].second, "Orvanta has no preset user:x/y");
    EXPECT_TRUE(loads.calls.empty());

    const auto& first = lumo::instrument::factoryPresets().presets.front();
    EXPECT_TRUE(load->from_location(p.plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr,
                                    lumo::instrument::presetKey(first).c_str()));
    // Still the one line of the failure above: a load that works writes nothing to the log.
    EXPECT_EQ(host.logLines.size(), 1u);
}

TEST(PresetLoad, LoadBeforeInitIsRefused) {
    UserFolders folders;
    FakeHost host;
    PluginInstance p(host);
    // The instance is deliberately not started. The extension can already be fetched at this
    // point, but a load through it has to answer false, even with a key that exists.
    const auto* load = presetLoad(p);
    ASSERT_NE(load, nullptr);
    const auto& first = lumo::instrument::factoryPresets().presets.front();
    EXPECT_FALSE(load->from_location(p.plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr,
                                     lumo::instrument::presetKey(first).c_str()));
}

TEST(PresetLoad, LoadByKeyIsANamedStepOfTheHostsUndo) {
    UserFolders folders;
    const std::string userKey = saveUser(folders.userRoot(), "mine", "soft-pad", bundleOf("Soft Pad", "Pad"));
    UndoHost undo;
    // Stacked on the undo host's base: questions about preset loading are answered here, and other
    // ids go on to the function that was installed there before.
    PresetLoadHost loads(undo.base);
    PluginInstance p(undo.base);
    ASSERT_TRUE(p.start());
    const auto* load = presetLoad(p);
    undo.calls.clear();

    const auto& factory = lumo::instrument::factoryPresets().presets;
    // The preset is looked up by category and its name read from the library, so the expected step
    // "load " plus the name follows the bank when its sounds are renamed.
    const auto lead = std::find_if(factory.begin(), factory.end(), [](const auto& e) { return e.category == "Lead"; });
    ASSERT_NE(lead, factory.end());
    struct Case {
        std::string key, step;
    };
    for (const Case& c : {Case{lumo::instrument::presetKey(*lead), "load " + lead->name},
                          Case{userKey, "load Soft Pad"}}) {
        undo.calls.clear();
        ASSERT_TRUE(load->from_location(p.plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, c.key.c_str()))
            << c.key;
        // Exactly one entry is allowed: a load that reported its parameters one by one would leave
        // the user with many undo steps in place of one.
        ASSERT_EQ(undo.whats(), std::vector<std::string>{"change"}) << c.key;
        EXPECT_EQ(undo.calls[0].name, c.step);
    }

    // A failed load is no step.
    undo.calls.clear();
    EXPECT_FALSE(load->from_location(p.plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, "user:mine/none"));
    EXPECT_TRUE(undo.calls.empty());
}

} // namespace preset_discovery_test
} // namespace
