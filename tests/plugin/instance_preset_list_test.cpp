// The preset list of instances made beside each other, as a host opening a
// project makes them: the preset files are read once in the process, and a
// preset another instance saves, or a file added while the host runs, is in
// the list of the next instance.
#include "clap_host_fixture.h"
#include "../presets/presets_test_support.h"
#include "documents/package.h"
#include "presets/library/preset_library.h"
#include "presets/patch_state.h"
#include "presets/preset_record.h"
#include "presets/startup/startup_presets.h"
#include "presets/user/user_presets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

extern "C" const clap_plugin_entry_t clap_entry;

namespace {
namespace instance_preset_list_test {

namespace fs = std::filesystem;
using namespace lumo::instrument;
using namespace orvanta::test;

const clap_plugin_factory_t* ownFactory() {
    static const clap_plugin_factory_t* factory = [] {
        clap_entry.init("");
        return static_cast<const clap_plugin_factory_t*>(clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
    }();
    return factory;
}

// The bytes of a user preset file as the plug-in saves it.
std::vector<std::uint8_t> presetBytes(const std::string& id, const std::string& name) {
    PatchBundle bundle;
    bundle.patch = initPatch();
    bundle.patch.name = name;
    bundle.patch.category = "Pad";
    PresetRecord record;
    lumo::doc::Diagnostics d;
    const auto package = writePresetDocument(record, bundle, id, d);
    return lumo::doc::writePackage(package, d).value_or(std::vector<std::uint8_t>{});
}

bool loads(const PluginInstance& p, const std::string& key) {
    const auto* load = p.extension<clap_plugin_preset_load_t>(CLAP_EXT_PRESET_LOAD);
    return load != nullptr && load->from_location(p.plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, key.c_str());
}

TEST(InstancePresetList, FilesAreReadOncePerProcessAndChangesAreSeen) {
    constexpr int kUser = 2000;
    constexpr int kOld = 50;
    presetstest::ScratchUserFolders folders;
    const fs::path root = userPresetFolder();
    const fs::path bank = root / "orvanta" / "pads";
    fs::create_directories(bank);
    for (int i = 0; i < kUser; ++i) {
        const std::string id = "preset-" + std::to_string(i);
        presetstest::writeFile(bank / (id + ".json"), presetBytes(id, "Preset " + std::to_string(i)));
    }
    const fs::path old = legacyPresetFolder();
    fs::create_directories(old);
    for (int i = 0; i < kOld; ++i) {
        const std::string text = "{\"name\":\"Old " + std::to_string(i) + "\",\"tags\":{\"category\":\"Bass\"}}";
        presetstest::writeFile(old / ("old-" + std::to_string(i) + ".lmpreset"),
                               std::vector<std::uint8_t>(text.begin(), text.end()));
    }

    FakeHost host;
    const std::uint64_t before = presetListFileReads();
    std::vector<std::unique_ptr<PluginInstance>> instances;
    for (int i = 0; i < 4; ++i) {
        instances.push_back(std::make_unique<PluginInstance>(host, ownFactory()));
        ASSERT_TRUE(instances.back()->start());
    }
    EXPECT_EQ(presetListFileReads() - before, static_cast<std::uint64_t>(kUser + kOld));
    EXPECT_TRUE(loads(*instances.back(), "user:pads/preset-1999"));

    // Another instance saves a new preset and over an old one; an earlier
    // version's file is added while the host runs.
    lumo::doc::Diagnostics d;
    for (const auto& [id, name] : {std::pair<std::string, std::string>{"saved-meanwhile", "Saved Meanwhile"},
                                   std::pair<std::string, std::string>{"preset-7", "Preset Seven"}}) {
        PatchBundle bundle;
        bundle.patch = initPatch();
        bundle.patch.name = name;
        bundle.patch.category = "Pad";
        PresetRecord record;
        ASSERT_TRUE(saveUserPreset(root, "pads", writePresetDocument(record, bundle, id, d), d).has_value()) << name;
    }
    const std::string late = "{\"name\":\"Late Old\",\"tags\":{\"category\":\"Bass\"}}";
    presetstest::writeFile(old / "late.lmpreset", std::vector<std::uint8_t>(late.begin(), late.end()));

    const std::uint64_t beforeNext = presetListFileReads();
    PluginInstance next(host, ownFactory());
    ASSERT_TRUE(next.start());
    EXPECT_EQ(presetListFileReads() - beforeNext, 3u);
    EXPECT_TRUE(loads(next, "user:pads/saved-meanwhile"));
    EXPECT_TRUE(loads(next, "user:pads/preset-7"));
    EXPECT_TRUE(loads(next, "user:bass/late-old"));
    // The instances made before keep the list they were made with.
    EXPECT_FALSE(loads(*instances.front(), "user:pads/saved-meanwhile"));
}

} // namespace instance_preset_list_test
} // namespace
