// The engine's one SIMD level: how ORVANTA_SIMD and the processor choose it,
// that the process runs at the level asked for, and that a made engine hands
// its level to every unit with forms of several widths. The program runs
// these once per level (ctest's simd.engine.<level> entries).
#include "engine/dsp/common/simd_level.h"
#include "engine_fixture.h"
#include "tests/support/simd_levels.h"
#include "tests/support/synth_engine_access.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {
namespace simd_level_test {

using namespace lumo::dsp;

TEST(EngineSimdLevel, ChosenFromTheVariableAndTheProcessor) {
    struct Case {
        const char* asked;  // ORVANTA_SIMD; null: unset
        SimdLevel processor;
        SimdLevel level;    // what runs
        bool noted;         // the choice says why it is not what was asked
    };
    const Case cases[] = {
        {nullptr, SimdLevel::Avx512, SimdLevel::Avx512, false},
        {"", SimdLevel::Avx2, SimdLevel::Avx2, false},
        {"sse2", SimdLevel::Avx512, SimdLevel::Sse2, false},
        {"avx2", SimdLevel::Avx512, SimdLevel::Avx2, false},
        {"avx512", SimdLevel::Avx512, SimdLevel::Avx512, false},
        {"avx2", SimdLevel::Avx2, SimdLevel::Avx2, false},
        {"sse2", SimdLevel::Sse2, SimdLevel::Sse2, false},
        // More than the processor runs: its best, and a note.
        {"avx512", SimdLevel::Avx2, SimdLevel::Avx2, true},
        {"avx512", SimdLevel::Sse2, SimdLevel::Sse2, true},
        {"avx2", SimdLevel::Sse2, SimdLevel::Sse2, true},
        // No level's name: the processor's best, and a note.
        {"AVX2", SimdLevel::Avx512, SimdLevel::Avx512, true},
        {"avx", SimdLevel::Avx2, SimdLevel::Avx2, true},
        {"sse2 ", SimdLevel::Avx2, SimdLevel::Avx2, true},
    };
    for (const Case& c : cases) {
        const std::string asked = c.asked ? c.asked : "(unset)";
        SCOPED_TRACE(asked + " on " + simdLevelName(c.processor));
        const SimdChoice choice = chooseSimdLevel(c.asked, c.processor);
        EXPECT_EQ(choice.level, c.level);
        EXPECT_EQ(choice.processor, c.processor);
        EXPECT_EQ(!choice.note.empty(), c.noted) << choice.note;
        if (c.noted) {
            EXPECT_NE(choice.note.find("ORVANTA_SIMD=" + std::string(c.asked)), std::string::npos) << choice.note;
            EXPECT_NE(choice.note.find(std::string("runs at ") + simdLevelName(c.level)), std::string::npos)
                << choice.note;
        }
    }
}

TEST(EngineSimdLevel, UnitsRunAtMostWhatTheProcessorRuns) {
    for (const SimdLevel level : kSimdLevels) {
        const SimdLevel runnable = level < processorSimdLevel() ? level : processorSimdLevel();
        EXPECT_EQ(runnableSimdLevel(level), runnable);
        Tape tape;
        tape.setSimdLevel(level);
        EXPECT_EQ(tape.simdLevel(), runnable);
        EXPECT_EQ(tape.wobble.simdLevel(), runnable);
        SimdLevel parsed = SimdLevel::Sse2;
        EXPECT_TRUE(parseSimdLevel(simdLevelName(level), parsed));
        EXPECT_EQ(parsed, level);
    }
}

TEST(EngineSimdLevel, TheProcessRunsAtTheLevelAsked) {
    const char* asked = std::getenv("ORVANTA_SIMD");
    const SimdChoice& choice = engineSimdChoice();
    EXPECT_EQ(choice.processor, processorSimdLevel());
    if (asked == nullptr || *asked == '\0') {
        EXPECT_EQ(engineSimdLevel(), processorSimdLevel());
        return;
    }
    if (!choice.note.empty()) GTEST_SKIP() << choice.note;
    SimdLevel want = SimdLevel::Sse2;
    ASSERT_TRUE(parseSimdLevel(asked, want)) << asked;
    EXPECT_EQ(engineSimdLevel(), want);
}

TEST(EngineSimdLevel, AMadeEngineHandsItsLevelToEveryUnit) {
    // Every voice's oscillators, grains, texture, filters and saturations and
    // the effect units with forms of several widths run at the process's
    // level, also after a reset.
    auto engine = orvanta::test::makeEngine();
    const SimdLevel level = engineSimdLevel();
    EXPECT_EQ(engine->simdLevel(), level);
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "after a reset" : "prepared");
        if (reset) engine->reset();
        for (const Voice& v : engine->voicePool()) {
            ASSERT_EQ(v.simdLevel(), level);
            for (const UnisonOscillator& o : v.osc) ASSERT_EQ(o.simdLevel(), level);
            ASSERT_NE(v.generators, nullptr);
            for (const GrainEngine& g : v.generators->grains) ASSERT_EQ(g.simdLevel(), level);
            ASSERT_EQ(v.texture.engine.simdLevel(), level);
            for (const MultimodeFilter& f : v.filters) ASSERT_EQ(f.simdLevel(), level);
            for (const OscWarmth& w : v.warmth) ASSERT_EQ(w.simdLevel(), level);
            for (const BloomSaturator& b : v.bloomDc) ASSERT_EQ(b.simdLevel(), level);
        }
        const EffectChain& fx = lumo::dsp::SynthEngineTestAccess::effects(*engine);
        EXPECT_EQ(fx.chorus.simdLevel(), level);
        EXPECT_EQ(fx.reverb.simdLevel(), level);
        EXPECT_EQ(fx.eq.simdLevel(), level);
        EXPECT_EQ(fx.tape.simdLevel(), level);
        EXPECT_EQ(fx.tape.wobble.simdLevel(), level);
    }
}

} // namespace simd_level_test
} // namespace
