// The renders this program compares at each SIMD level (ctest's
// simd.plugin.<level> entries, which set ORVANTA_SIMD) run at the level the
// entry asks for: an engine made for a factory sound holds it, and so does
// every effect unit with forms of several widths. Where the processor lacks
// the level, the case says so and skips.
#include "factory_sound_player.h"
#include "tests/support/simd_levels.h"
#include "tests/support/synth_engine_access.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {
namespace plugin_simd_level_test {

using namespace factory_sound;
using lumo::dsp::SimdLevel;

TEST(PluginSimdLevel, TheEngineRunsAtTheLevelAsked) {
    const char* asked = std::getenv("ORVANTA_SIMD");
    SimdLevel want = lumo::dsp::processorSimdLevel();
    if (asked != nullptr && *asked != '\0') {
        ASSERT_TRUE(lumo::dsp::parseSimdLevel(asked, want)) << "ORVANTA_SIMD=" << asked << " names no level";
        const std::string missing = orvanta::test::simdLevelMissing(want);
        if (!missing.empty()) GTEST_SKIP() << missing;
    }
    EXPECT_EQ(lumo::dsp::engineSimdLevel(), want);
    const auto patch = readFactory(kStartSound);
    ASSERT_TRUE(patch.has_value());
    std::vector<float> left, right;
    const auto engine = playing(*patch, 1, left, right);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->simdLevel(), want) << lumo::dsp::simdLevelName(engine->simdLevel());
    const lumo::dsp::EffectChain& fx = lumo::dsp::SynthEngineTestAccess::effects(*engine);
    EXPECT_EQ(fx.tape.simdLevel(), want);
    EXPECT_EQ(fx.chorus.simdLevel(), want);
    EXPECT_EQ(fx.reverb.simdLevel(), want);
    EXPECT_EQ(fx.eq.simdLevel(), want);
}

} // namespace plugin_simd_level_test
} // namespace
