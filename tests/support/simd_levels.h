#pragma once
// Test cases that run once per SIMD level (engine/dsp/common/simd_level.h).
// A suite derives its fixture from AtSimdLevel and instantiates it over the
// levels it compares:
//
//   class TapeAtLevel : public orvanta::test::AtSimdLevel {};
//   TEST_P(TapeAtLevel, ...) { tape.setSimdLevel(GetParam()); ... }
//   INSTANTIATE_TEST_SUITE_P(Levels, TapeAtLevel, orvanta::test::kEverySimdLevel, orvanta::test::simdLevelName);
//
// Each level is a test case of its own ("Levels/TapeAtLevel.Name/avx2"), and
// one the processor lacks is skipped with the reason, never left out.
#include "engine/dsp/common/simd_level.h"

#include <gtest/gtest.h>

#include <string>

namespace orvanta::test {

// Why this processor cannot run `level`; empty where it can.
inline std::string simdLevelMissing(lumo::dsp::SimdLevel level) {
    const lumo::dsp::SimdLevel best = lumo::dsp::processorSimdLevel();
    if (level <= best) return {};
    return std::string("the processor runs at most ") + lumo::dsp::simdLevelName(best) + ", not " +
           lumo::dsp::simdLevelName(level);
}

class AtSimdLevel : public ::testing::TestWithParam<lumo::dsp::SimdLevel> {
protected:
    void SetUp() override {
        const std::string missing = simdLevelMissing(GetParam());
        if (!missing.empty()) GTEST_SKIP() << missing;
    }
};

// Test-name suffixes: "sse2", "avx2", "avx512".
inline std::string simdLevelName(const ::testing::TestParamInfo<lumo::dsp::SimdLevel>& info) {
    return lumo::dsp::simdLevelName(info.param);
}

// Every level, and the levels above SSE2 (the wide forms, each compared with
// the SSE2 form).
inline const auto kEverySimdLevel =
    ::testing::Values(lumo::dsp::SimdLevel::Sse2, lumo::dsp::SimdLevel::Avx2, lumo::dsp::SimdLevel::Avx512);
inline const auto kWideSimdLevels = ::testing::Values(lumo::dsp::SimdLevel::Avx2, lumo::dsp::SimdLevel::Avx512);

// The form of a side-by-side kernel test that runs at `level`: sixteen lanes
// at AVX-512, eight at AVX2, four at SSE2.
template <class Form>
Form laneFormAt(lumo::dsp::SimdLevel level, Form fours, Form eights, Form sixteens) {
    if (level == lumo::dsp::SimdLevel::Avx512) return sixteens;
    if (level == lumo::dsp::SimdLevel::Avx2) return eights;
    return fours;
}

// Skips the running test where the processor lacks `level`.
#define ORVANTA_SKIP_WITHOUT_SIMD_LEVEL(level)                                                 \
    do {                                                                                       \
        const std::string orvantaMissing = ::orvanta::test::simdLevelMissing(level);           \
        if (!orvantaMissing.empty()) GTEST_SKIP() << orvantaMissing;                           \
    } while (false)

// Skips the running test where ORVANTA_SIMD asked for a level the process
// does not run (the processor lacks it, or the text names none), with the
// reason; else traces the level it runs at, for the failures that follow.
#define ORVANTA_AT_THE_SIMD_LEVEL_ASKED()                                                      \
    const std::string& orvantaSimdNote = ::lumo::dsp::engineSimdChoice().note;                 \
    if (!orvantaSimdNote.empty()) GTEST_SKIP() << orvantaSimdNote;                             \
    SCOPED_TRACE(std::string("SIMD level ") + ::lumo::dsp::simdLevelName(::lumo::dsp::engineSimdLevel()))

} // namespace orvanta::test
