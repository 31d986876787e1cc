// The loaded plug-in's instance life: a new instance sounds like the start
// preset once initialised, and instances made, played and destroyed over and
// over leave nothing behind (the sanitized build checks for leaks at exit).
#include "clap_host_fixture.h"

#include "../presets/presets_test_support.h"
#include "engine/param_address.h"
#include "engine/param_table.h"
#include "presets/library/preset_library.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {
namespace plugin_session_test {

using namespace orvanta::test;

namespace {

using UserFolders = presetstest::ScratchUserFolders;

double hostValue(const PluginInstance& p, int row) {
    const auto* params = p.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    double v = std::nan("");
    EXPECT_TRUE(params->get_value(p.plugin, lumo::instrument::hostParamId(row), &v));
    return v;
}

} // namespace

TEST(PluginSession, InitLoadsTheStartPreset) {
    UserFolders folders;
    const auto& presets = lumo::instrument::factoryPresets().presets;
    const auto start = lumo::instrument::findPresetByName(presets, "Electropad Glue");
    ASSERT_TRUE(start.has_value());
    // Every stored value of the preset that is not its row's default.
    std::vector<std::pair<int, float>> rows;
    for (const auto& param : presets[*start].patch().parameters) {
        const int row = lumo::instrument::paramIndexForId(param.id);
        if (row < lumo::instrument::kParamCount &&
            param.value != lumo::instrument::paramDefs[static_cast<std::size_t>(row)].defaultValue)
            rows.emplace_back(row, param.value);
    }
    ASSERT_FALSE(rows.empty());

    FakeHost host;
    PluginInstance p(host);
    for (const auto& [row, value] : rows)
        EXPECT_EQ(hostValue(p, row), lumo::instrument::paramDefs[static_cast<std::size_t>(row)].defaultValue)
            << "created, not yet initialised: Init";
    ASSERT_TRUE(p.start());
    for (const auto& [row, value] : rows)
        EXPECT_FLOAT_EQ(static_cast<float>(hostValue(p, row)), value) << lumo::instrument::paramDefs[row].id;
}

TEST(PluginSession, HundredInstancesMadePlayedAndDestroyed) {
    UserFolders folders;
    for (int i = 0; i < 100; ++i) {
        FakeHost host;
        PluginInstance p(host);
        ASSERT_TRUE(p.start(48000.0, 256));
        const std::vector<float> out = renderLeft(p, 4, 256, [&](int b, EventList& in) {
            if (b == 0) in.add(noteOn(0, static_cast<std::int16_t>(48 + i % 24), 0.8));
            if (b == 2) in.add(noteOff(0, static_cast<std::int16_t>(48 + i % 24)));
        });
        ASSERT_GT(peak(out, 0, out.size()), 0.0f) << i;
    }
}

} // namespace plugin_session_test
} // namespace
