#include "engine/dsp/voice/texture.h"

#include "oscs_analysis.h"
#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {
namespace texture_test {

using namespace lumo::dsp;
using namespace oscs_test;

namespace {

// Distance of a ring index behind the write index w0, 0 .. L - 1.
double behind(double w0, double index, double L) {
    double d = std::fmod(w0 - index, L);
    if (d < 0.0) d += L;
    return d;
}

} // namespace

TEST(Texture, RecordsTheVoiceEvenWhenSilentOrBypassed) {
    for (float bypass : {0.0f, 1.0f}) {
        Texture t;
        t.prepare(1000.0, 64);  // a ring of 400 samples, so 8 blocks wrap it
        ASSERT_EQ(t.textureRing.size(), 400u);
        TextureSettings s;
        s.amount = bypass > 0.5f ? 1.0f : 0.0f;  // bypassed at full amount, or on at 0
        s.bypass = bypass;
        std::vector<float> l(64), r(64);
        for (int block = 0; block < 8; ++block) {
            for (int i = 0; i < 64; ++i) {
                l[i] = static_cast<float>(block * 64 + i);
                r[i] = -0.5f * l[i];
            }
            const auto keepL = l, keepR = r;
            t.process(l.data(), r.data(), 64, s);
            EXPECT_EQ(l, keepL);  // nothing added
            EXPECT_EQ(r, keepR);
        }
        EXPECT_EQ(t.textureWrite, 512u % 400u);
        // Sample k of the stream sits at k mod 400; the last 400 survive.
        for (int k = 112; k < 512; ++k)
            ASSERT_EQ(t.textureRing[k % 400], 0.25f * static_cast<float>(k)) << k;
        EXPECT_EQ(t.engine.activeCount(), 0);
    }
}

TEST(Texture, GrainsStartBetweenDelayAndDelayPlusScatteredSpan) {
    // L = floor(0.4 rate); delay = texture_delay in samples, held to
    // 5 ms .. L - (n + 8); span = L - delay - (n + 8) (0 when below 1).
    // A grain starts between delay and delay + scatter x span behind the
    // block's first write position w0.
    struct Case {
        double rate;
        int block;
        float delayMs, scatter;
        double minBehind, maxBehind;
    };
    const Case cases[] = {
        {48000.0, 64, 80.0f, 0.0f, 3840.0, 3840.0},
        {48000.0, 64, 0.0f, 0.0f, 240.0, 240.0},          // at least 5 ms
        {48000.0, 64, 400.0f, 1.0f, 19128.0, 19128.0},    // 19200 - 72, no span left
        {48000.0, 64, 80.0f, 1.0f, 3840.0, 3840.0 + 15288.0},
        {44100.0, 32, 120.0f, 0.5f, 5292.0, 5292.0 + 0.5 * 12308.0},  // span 17640 - 5292 - 40
        {1000.0, 512, 100.0f, 1.0f, 5.0, 5.0},            // ring shorter than the block
    };
    for (const Case& c : cases) {
        Texture t;
        t.prepare(c.rate, c.block);
        const double L = static_cast<double>(t.textureRing.size());
        std::vector<float> l(c.block, 0.1f), r(c.block, 0.1f);
        TextureSettings s;
        s.amount = 0.0f;
        for (int i = 0; i < 7; ++i) t.process(l.data(), r.data(), c.block, s);  // move w0 on
        s.amount = 1.0f;
        s.delay = c.delayMs;
        s.scatter = c.scatter;
        s.density = 100.0f;
        double lo = 1e30, hi = -1e30;
        for (int trial = 0; trial < 40; ++trial) {
            const double w0 = t.textureWrite;
            t.engine.clear();
            t.engine.spawnPhase = 0.9999f;  // a grain starts at the block's first sample
            t.process(l.data(), r.data(), c.block, s);
            // Every grain started in this block (a short ring sees several).
            ASSERT_GE(t.engine.activeCount(), 1);
            for (int g = 0; g < GrainEngine::kGrainCount; ++g) {
                if (!t.engine.active[g]) continue;
                // Position and step in source samples x 2^32.
                const double start =
                    std::ldexp(static_cast<double>(t.engine.position[g] - t.engine.age[g] * t.engine.step[g]), -32);
                const double d = behind(w0, start, L);
                lo = std::min(lo, d);
                hi = std::max(hi, d);
            }
        }
        // Positions pass through a fraction of the ring in single precision.
        EXPECT_GE(lo, c.minBehind - 0.05) << c.delayMs << " ms, scatter " << c.scatter;
        EXPECT_LE(hi, c.maxBehind + 0.05) << c.delayMs << " ms, scatter " << c.scatter;
        // Forty draws cover most of a scattered range.
        if (c.maxBehind > c.minBehind) {
            EXPECT_GT(hi - lo, 0.8 * (c.maxBehind - c.minBehind));
        }
    }
}

TEST(Texture, GrainsKeepThePitchOfTheRecordedSignal) {
    const double rate = 48000.0;
    Texture t;
    t.prepare(rate, 64);
    TextureSettings s;
    s.amount = 1.0f;
    s.scatter = 0.0f;  // no pitch jitter
    std::vector<float> wet(48000);
    std::vector<float> l(64), r(64);
    for (int block = 0; block < 750; ++block) {
        for (int i = 0; i < 64; ++i)
            l[i] = r[i] = static_cast<float>(0.5 * std::sin(2.0 * kPi * 1000.0 * (block * 64 + i) / rate));
        const auto dry = l;
        t.process(l.data(), r.data(), 64, s);
        for (int i = 0; i < 64; ++i) wet[block * 64 + i] = l[i] - dry[i];
    }
    const double f = peakFrequency(wet, 24000, 24000, rate, 950.0, 1050.0);
    EXPECT_NEAR(f, 1000.0, 0.2);
    EXPECT_GT(std::abs(toneAt(wet, 24000, 24000, 1000.0, rate)), 0.05);
}

TEST(Texture, ProcessesWithoutAllocating) {
    Texture t;
    t.prepare(48000.0, 64);
    TextureSettings s;
    s.amount = 0.7f;
    s.scatter = 0.9f;
    std::vector<float> l(64, 0.3f), r(64, -0.2f);
    orvanta::test::AllocationCounter allocations;
    for (int block = 0; block < 400; ++block) t.process(l.data(), r.data(), 64, s);
    t.reset();
    EXPECT_EQ(allocations.count(), 0u);
    EXPECT_EQ(t.textureWrite, 0u);
    EXPECT_EQ(t.engine.activeCount(), 0);
}

} // namespace texture_test
} // namespace
