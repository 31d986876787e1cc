#include "engine/dsp/effects/eq3.h"
#include "engine/dsp/effects/tape.h"
#include "float_bits.h"
#include "tests/support/simd_levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace {
namespace eq_tape_test {

using namespace lumo::dsp;

namespace {

std::vector<float> noise(std::size_t n, float level, std::uint32_t s) {
    std::vector<float> x(n);
    for (float& v : x) {
        s = s * 1664525u + 1013904223u;
        v = level * (static_cast<float>(s >> 8) / 8388608.0f - 1.0f);
    }
    return x;
}

struct Units {
    Eq3 eq;
    Tape tape;
};

class EqThenTape : public orvanta::test::AtSimdLevel {};

} // namespace

TEST_P(EqThenTape, TogetherGiveTheBitsOfTheTwoUnitsInTurn) {
    // processEqThenTape, which runs both units in one loop from AVX2 on,
    // against Eq3::process then Tape::process, over block
    // sizes that end the equaliser's and the tape's groups of four anywhere
    // (below four frames too, and above a tape chunk), a still tape reading
    // its line straight and one that cannot (a moving tape, a base delay less
    // than a chunk behind), settings changed half way (gains, mix ramps, the
    // tape silenced or the equaliser switched off), and noise near the flush
    // floor with stretches of silence, where both units' unflushed steps must
    // go again with the flush.
    struct Case {
        double rate;
        int block;
        float wow, flutter;
        float gains[2][3];  // before and after half way, dB
        float mix[2];       // the tape's
        bool eqOff = false; // after half way
        float level = 0.5f;
        float baseDelay = 0.0f; // samples; 0: the tape's own 10 ms
        float tone = 0.5f;
    };
    const Case cases[] = {
        {48000.0, 64, 0.0f, 0.0f, {{12.0f, 12.0f, 12.0f}, {12.0f, 12.0f, 12.0f}}, {1.0f, 0.35f}},
        {44100.0, 61, 0.0f, 0.0f, {{6.0f, -3.0f, 4.0f}, {-12.0f, 12.0f, 0.0f}}, {1.0f, 1.0f}, false, 0.5f, 0.0f, 0.3f},
        {44100.0, 62, 0.0f, 0.0f, {{-12.0f, 0.0f, 12.0f}, {3.0f, 3.0f, -6.0f}}, {0.6f, 1.0f}, false, 0.5f, 0.0f, 0.8f},
        {48000.0, 63, 0.0f, 0.0f, {{12.0f, -12.0f, 5.0f}, {12.0f, 12.0f, 12.0f}}, {1.0f, 0.8f}},
        {48000.0, 5, 0.0f, 0.0f, {{12.0f, 12.0f, 12.0f}, {-4.0f, 8.0f, 2.0f}}, {1.0f, 1.0f}},
        {48000.0, 3, 0.0f, 0.0f, {{12.0f, 12.0f, 12.0f}, {6.0f, 0.0f, 6.0f}}, {1.0f, 0.5f}},
        {44100.0, 2, 0.0f, 0.0f, {{9.0f, -9.0f, 3.0f}, {12.0f, 12.0f, 12.0f}}, {1.0f, 1.0f}},
        {44100.0, 1, 0.0f, 0.0f, {{12.0f, 12.0f, 12.0f}, {12.0f, 12.0f, 12.0f}}, {0.7f, 1.0f}},
        {48000.0, 100, 0.0f, 0.0f, {{12.0f, 12.0f, 12.0f}, {-12.0f, -12.0f, -12.0f}}, {1.0f, 1.0f}},
        // A moving tape, and a still one whose reads come less than a chunk
        // behind its writes.
        {48000.0, 64, 0.7f, 0.6f, {{12.0f, 12.0f, 12.0f}, {6.0f, -3.0f, 4.0f}}, {1.0f, 1.0f}},
        {44100.0, 64, 0.0f, 0.0f, {{12.0f, 12.0f, 12.0f}, {6.0f, -3.0f, 4.0f}}, {1.0f, 1.0f}, false, 0.5f, 66.5f},
        // The tape silenced, the equaliser switched off half way.
        {48000.0, 64, 0.0f, 0.0f, {{12.0f, 12.0f, 12.0f}, {12.0f, 12.0f, 12.0f}}, {1.0f, 0.0f}},
        {48000.0, 64, 0.0f, 0.0f, {{12.0f, 12.0f, 12.0f}, {12.0f, 12.0f, 12.0f}}, {1.0f, 1.0f}, true},
        // Near the flush floor.
        {48000.0, 64, 0.0f, 0.0f, {{12.0f, 12.0f, 12.0f}, {-12.0f, 0.0f, 12.0f}}, {1.0f, 1.0f}, false, 1e-15f},
        {44100.0, 61, 0.0f, 0.0f, {{12.0f, 12.0f, 12.0f}, {6.0f, -3.0f, 4.0f}}, {1.0f, 1.0f}, false, 3e-15f},
        {48000.0, 64, 0.7f, 0.6f, {{12.0f, 12.0f, 12.0f}, {12.0f, 12.0f, 12.0f}}, {1.0f, 1.0f}, false, 1e-15f},
    };
    // Together at the level (the tape's direct loop compiled for AVX2 or for
    // AVX-512), the units apart at SSE2.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        SCOPED_TRACE(c.level);
        auto together = std::make_unique<Units>(), apart = std::make_unique<Units>();
        together->eq.setSimdLevel(GetParam());
        together->tape.setSimdLevel(GetParam());
        apart->eq.setSimdLevel(SimdLevel::Sse2);
        apart->tape.setSimdLevel(SimdLevel::Sse2);
        for (Units* u : {together.get(), apart.get()}) {
            u->eq.prepare(c.rate);
            u->eq.inactive = false;
            u->tape.mix.request(c.mix[0]);
            u->tape.prepare(c.rate);
            u->tape.inactive = false;
            u->tape.setSeed(31);
            u->tape.wobble.setDepths(c.wow, c.flutter);
            u->tape.setDrive(0.35f);
            u->tape.setTone(c.tone);
            if (c.baseDelay > 0.0f) u->tape.baseDelay = c.baseDelay;
        }
        const std::size_t n = 4000;
        std::vector<float> l = noise(n, c.level, 11), r = noise(n, 0.3f * c.level, 12);
        for (std::size_t i = n / 4; i < n / 4 + 700; ++i) l[i] = r[i] = 0.0f;
        std::vector<float> wantL = l, wantR = r;
        for (std::size_t i = 0; i < n; i += static_cast<std::size_t>(c.block)) {
            const int frames = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(c.block), n - i));
            const int half = i < n / 2 ? 0 : 1;
            for (Units* u : {together.get(), apart.get()}) {
                u->eq.setGains(c.gains[half][0], c.gains[half][1], c.gains[half][2]);
                u->eq.inactive = half == 1 && c.eqOff;
                u->tape.mix.request(c.mix[half]);
            }
            processEqThenTape(together->eq, together->tape, l.data() + i, r.data() + i, frames);
            apart->eq.process(wantL.data() + i, wantR.data() + i, frames);
            apart->tape.process(wantL.data() + i, wantR.data() + i, frames);
        }
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_EQ(float_bits::bitsOf(l[i]), float_bits::bitsOf(wantL[i])) << i;
            ASSERT_EQ(float_bits::bitsOf(r[i]), float_bits::bitsOf(wantR[i])) << i;
        }
        for (int ch = 0; ch < 2; ++ch) {
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(float_bits::bitsOf(together->eq.states[ch][k].s1), float_bits::bitsOf(apart->eq.states[ch][k].s1));
                EXPECT_EQ(float_bits::bitsOf(together->eq.states[ch][k].s2), float_bits::bitsOf(apart->eq.states[ch][k].s2));
            }
            EXPECT_EQ(float_bits::bitsOf(together->tape.preEmphasisStates[ch]),
                      float_bits::bitsOf(apart->tape.preEmphasisStates[ch]));
            EXPECT_EQ(float_bits::bitsOf(together->tape.deEmphasisOutput[ch]),
                      float_bits::bitsOf(apart->tape.deEmphasisOutput[ch]));
            EXPECT_EQ(float_bits::bitsOf(together->tape.dcOutput[ch]), float_bits::bitsOf(apart->tape.dcOutput[ch]));
        }
        EXPECT_EQ(together->tape.lineLeft, apart->tape.lineLeft);
        EXPECT_EQ(together->tape.writeIndex, apart->tape.writeIndex);
        EXPECT_EQ(float_bits::bitsOf(together->tape.wobble.flutterPhase),
                  float_bits::bitsOf(apart->tape.wobble.flutterPhase));
    }
}

// At SSE2 processEqThenTape is the two calls in turn.
INSTANTIATE_TEST_SUITE_P(Levels, EqThenTape, orvanta::test::kWideSimdLevels, orvanta::test::simdLevelName);

} // namespace eq_tape_test
} // namespace
