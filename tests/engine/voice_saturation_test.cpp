#include "engine/dsp/voice/voice_saturation.h"

#include "tests/support/alloc_counter.h"
#include "tests/support/simd_levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

namespace {
namespace voice_saturation_test {

using lumo::dsp::BloomSaturator;
using lumo::dsp::OscWarmth;
using lumo::dsp::SimdLevel;

namespace {

constexpr double kRate = 48000.0;

std::vector<float> sine(double hz, float amp, std::size_t n, std::size_t start = 0) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = amp * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(start + i) / kRate));
    return x;
}

double magnitudeAt(const std::vector<float>& x, double hz) {
    const double w = 2.0 * std::numbers::pi * hz / kRate;
    double re = 0.0;
    double im = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        re += x[i] * std::cos(w * static_cast<double>(i));
        im -= x[i] * std::sin(w * static_cast<double>(i));
    }
    return 2.0 * std::hypot(re, im) / static_cast<double>(x.size());
}

} // namespace

TEST(OscWarmth, FirstBlockKeepsThePeakAndShapesTheRest) {
    // Warmth 0.15 on a block whose peak is 0.5: D = 1.45, makeup
    // 0.5 / tanh(0.725) = 0.8065; the peak sample maps onto itself.
    OscWarmth warmth;
    std::vector<float> left = {0.5f, 0.25f, -0.1f, 0.0f};
    std::vector<float> right = {-0.3f, 0.2f, 0.4f, -0.45f};
    const auto inLeft = left;
    warmth.process(left.data(), right.data(), 4, 0.15f, kRate);
    EXPECT_FALSE(warmth.first);
    EXPECT_NEAR(warmth.gain, 0.5f / std::tanh(0.725f), 1e-6f);
    EXPECT_NEAR(warmth.gain, 0.8065f, 1e-4f);
    EXPECT_NEAR(left[0], 0.5f, 1e-6f);
    for (std::size_t i = 0; i < 4; ++i) {
        const float x = inLeft[i];
        EXPECT_NEAR(left[i], x + (std::tanh(1.45f * x) * warmth.gain - x) * 0.15f, 1e-7f) << i;
    }
    // Below the peak the makeup lifts quiet samples a little.
    EXPECT_GT(left[1], 0.25f);
}

TEST(OscWarmth, MakeupFollowsWithTenMillisecondTimeConstant) {
    OscWarmth warmth;
    std::vector<float> loud(64, 0.8f);
    std::vector<float> loudR(64, 0.8f);
    warmth.process(loud.data(), loudR.data(), 64, 0.5f, kRate);
    const float g0 = warmth.gain; // 0.8 / tanh(2.0)
    EXPECT_NEAR(g0, 0.8f / std::tanh(2.0f), 1e-6f);
    // A silent block: p = 0.0001, target = 0.0001 / tanh(0.00025) ~ 1 / 2.5;
    // 64 samples at 48 kHz move 1 - exp(-1.3333 ms / 10 ms) = 12.48 % of the way.
    std::vector<float> quiet(64, 0.0f);
    std::vector<float> quietR(64, 0.0f);
    warmth.process(quiet.data(), quietR.data(), 64, 0.5f, kRate);
    const float target = 0.0001f / std::tanh(0.0001f * 2.5f);
    const float a = static_cast<float>(1.0 - std::exp(-(64.0 / kRate) / 0.01));
    EXPECT_NEAR(a, 0.1248f, 1e-4f);
    EXPECT_NEAR(warmth.gain, g0 + a * (target - g0), 1e-6f);
    EXPECT_EQ(quiet, std::vector<float>(64, 0.0f));

    warmth.restart();
    EXPECT_TRUE(warmth.first);
    EXPECT_EQ(warmth.gain, 1.0f);
}

TEST(OscWarmth, BelowThresholdNothingHappens) {
    OscWarmth warmth;
    std::vector<float> l = {0.9f, -0.7f};
    std::vector<float> r = {0.1f, 0.2f};
    const auto l0 = l;
    warmth.process(l.data(), r.data(), 2, 0.00009f, kRate);
    warmth.process(l.data(), r.data(), 2, std::nanf(""), kRate);
    EXPECT_EQ(l, l0);
    EXPECT_TRUE(warmth.first);
}

TEST(BloomSaturator, AddsEvenHarmonicsWithoutDc) {
    // A 200 Hz sine at full bloom: the square term makes a 400 Hz partial and
    // an offset that the 5 Hz blocker removes.
    BloomSaturator bloom;
    const float dc = lumo::dsp::bloomDcCoefficient(kRate);
    auto left = sine(200.0, 0.8f, 48000 * 2);
    auto right = left;
    for (std::size_t i = 0; i < left.size(); i += 64)
        bloom.process(left.data() + i, right.data() + i, 64, 1.0f, dc);
    const std::vector<float> tail(left.end() - 48000, left.end());
    double mean = 0.0;
    for (float v : tail) mean += v;
    mean /= static_cast<double>(tail.size());
    EXPECT_LT(std::fabs(mean), 1e-4);
    EXPECT_GT(magnitudeAt(tail, 400.0), 0.02);
    EXPECT_EQ(left, right);
}

TEST(BloomSaturator, BlocksOfAnyLengthMatchSampleBySample) {
    // The blockers' recurrence over a block, four samples at a time, against
    // the same saturator fed one sample per call (no state comes near the
    // flush floor here).
    const float dc = lumo::dsp::bloomDcCoefficient(kRate);
    const auto left = sine(200.0, 0.8f, 3000);
    auto right = sine(330.0, 0.6f, 3000);
    for (float& v : right) v += 0.2f;
    for (const int n : {1, 3, 4, 61, 64, 150}) {
        for (const bool exact : {false, true}) {
            SCOPED_TRACE(testing::Message() << n << " frames" << (exact ? ", exact" : ""));
            BloomSaturator blocks;
            BloomSaturator samples;
            auto bl = left, br = right, sl = left, sr = right;
            for (std::size_t i = 0; i < left.size(); i += static_cast<std::size_t>(n)) {
                const int m = std::min(n, static_cast<int>(left.size() - i));
                blocks.process(bl.data() + i, br.data() + i, m, 0.7f, dc, exact);
                for (int j = 0; j < m; ++j) samples.process(sl.data() + i + j, sr.data() + i + j, 1, 0.7f, dc, exact);
            }
            EXPECT_EQ(bl, sl);
            EXPECT_EQ(br, sr);
            EXPECT_EQ(blocks.hpLeft, samples.hpLeft);
            EXPECT_EQ(blocks.prevRight, samples.prevRight);
        }
    }
}

TEST(BloomSaturator, DcBlockerCornerNearFiveHertz) {
    // c = 1 - 31.415928 / fs = 1 - 2 pi 5 / fs at every rate.
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        const double c = lumo::dsp::bloomDcCoefficient(rate);
        EXPECT_NEAR((1.0 - c) * rate / (2.0 * std::numbers::pi), 5.0, 1e-3) << rate;
    }
}

TEST(BloomSaturator, MixFollowsBloomAndThresholdHolds) {
    // One sample from rest: t = tanh x, y = t + 2k t^2, hp = y, out =
    // x + (y / (2k + 1) - x) k with k = 0.3 b.
    for (float b : {0.25f, 1.0f}) {
        BloomSaturator bloom;
        float l = 0.6f;
        float r = -0.6f;
        bloom.process(&l, &r, 1, b, 0.999f);
        const float k = 0.3f * b;
        const float t = std::tanh(0.6f);
        const float yl = t + 2 * k * t * t;
        const float yr = -t + 2 * k * t * t;
        EXPECT_NEAR(l, 0.6f + (yl / (2 * k + 1) - 0.6f) * k, 1e-6f) << b;
        EXPECT_NEAR(r, -0.6f + (yr / (2 * k + 1) + 0.6f) * k, 1e-6f) << b;
    }
    BloomSaturator idle;
    float l = 0.6f;
    float r = 0.2f;
    idle.process(&l, &r, 1, 0.00009f, 0.999f);
    EXPECT_EQ(l, 0.6f);
    EXPECT_EQ(idle.hpLeft, 0.0f);
}

// In split routing the voice saturates its main group and then its split
// group in every block. Each group keeps its own blocker: the main group's
// output is the same whether or not the split group runs between its blocks.
// (Shared, the blocker would see a jump between the two groups twice a block,
// a buzz at the block rate.)
TEST(BloomSaturator, GroupsKeepSeparateBlockerState) {
    const float dc = lumo::dsp::bloomDcCoefficient(kRate);
    auto mainL = sine(110.0, 0.7f, 4096);
    auto mainR = mainL;
    auto splitL = sine(2300.0, 0.2f, 4096);
    auto splitR = splitL;
    for (float& v : splitL) v += 0.3f;
    auto aloneL = mainL;
    auto aloneR = mainR;

    BloomSaturator groups[2];
    BloomSaturator solo;
    for (std::size_t i = 0; i < 4096; i += 64) {
        groups[0].process(mainL.data() + i, mainR.data() + i, 64, 0.8f, dc);
        groups[1].process(splitL.data() + i, splitR.data() + i, 64, 0.8f, dc);
        solo.process(aloneL.data() + i, aloneR.data() + i, 64, 0.8f, dc);
    }
    EXPECT_EQ(mainL, aloneL);
    EXPECT_EQ(mainR, aloneR);
    groups[0].reset();
    EXPECT_EQ(groups[0].prevLeft, 0.0f);
    EXPECT_EQ(groups[0].hpRight, 0.0f);
}

// The DC blockers flush tiny states once per block; the exact form flushes
// after every sample. Two different bursts that decay through the flush floor
// into silence: the outputs stay within 1e-12 of the exact form's on both
// sides, and both forms' states end at exactly 0.
TEST(BloomSaturator, BlockFlushStaysWithinATinyBoundOfAFlushEverySample) {
    const float dc = lumo::dsp::bloomDcCoefficient(kRate);
    constexpr std::size_t kTotal = 120000;
    for (const float amount : {0.05f, 0.6f, 1.0f}) {
        SCOPED_TRACE(amount);
        std::vector<float> in[2] = {std::vector<float>(kTotal, 0.0f), std::vector<float>(kTotal, 0.0f)};
        for (std::size_t i = 0; i < 8000; ++i) {
            const auto t = static_cast<double>(i);
            in[0][i] = static_cast<float>(0.8 * std::sin(2.0 * std::numbers::pi * 220.0 * t / kRate) *
                                          std::exp(-t / 800.0) + 0.3 * std::exp(-t / 2000.0));
            in[1][i] = static_cast<float>(-0.5 * std::sin(2.0 * std::numbers::pi * 1700.0 * t / kRate) *
                                          std::exp(-t / 300.0));
        }
        auto left = in[0];
        auto right = in[1];
        BloomSaturator bloom;
        for (std::size_t i = 0; i < kTotal; i += 64) bloom.process(left.data() + i, right.data() + i, 64, amount, dc);

        const float k = 0.3f * amount;
        const float d = 2.0f * k;
        const float norm = 1.0f / (d + 1.0f);
        const std::vector<float>* out[2] = {&left, &right};
        for (int side = 0; side < 2; ++side) {
            float prev = 0.0f;
            float h = 0.0f;
            double peakDiff = 0.0;
            double peakEffect = 0.0;
            for (std::size_t i = 0; i < kTotal; ++i) {
                const float x = in[side][i];
                const float t = lumo::dsp::tanhApprox(x);
                const float y = t + d * (t * t);
                h = lumo::dsp::flushTiny(dc * h + (y - prev));
                prev = y;
                const float ref = x + (h * norm - x) * k;
                peakDiff = std::max(peakDiff, std::fabs(static_cast<double>((*out[side])[i]) - ref));
                peakEffect = std::max(peakEffect, std::fabs(static_cast<double>(ref) - x));
            }
            EXPECT_LT(peakDiff, 1e-12) << "side " << side;
            EXPECT_GT(peakEffect, 1e-3 * amount) << "side " << side;
            EXPECT_EQ(h, 0.0f);
        }
        EXPECT_EQ(bloom.hpLeft, 0.0f);
        EXPECT_EQ(bloom.hpRight, 0.0f);
    }
}

TEST(VoiceSaturationAudioThread, ProcessDoesNotAllocate) {
    std::vector<float> l(128, 0.4f);
    std::vector<float> r(128, -0.2f);
    OscWarmth warmth;
    BloomSaturator bloom;
    orvanta::test::AllocationCounter counter;
    warmth.process(l.data(), r.data(), 128, 0.4f, kRate);
    warmth.process(l.data(), r.data(), 128, 0.4f, kRate);
    bloom.process(l.data(), r.data(), 128, 0.7f, 0.999f);
    EXPECT_EQ(counter.count(), 0u);
}

namespace {
class OscWarmthAtLevel : public orvanta::test::AtSimdLevel {};
class VoiceSaturationWideCurves : public orvanta::test::AtSimdLevel {};
class BloomSideBySideAtLevel : public orvanta::test::AtSimdLevel {};
} // namespace

TEST_P(OscWarmthAtLevel, MakeupFindsThePeakWhereverItSits) {
    // The peak is searched four samples at a time, with a scalar tail: a peak
    // on either side, in either part, sets the makeup gain p / tanh(D p),
    // with a NaN elsewhere or not, whatever width the curve runs at.
    struct Case {
        int n, at;
        bool right;
    };
    const Case cases[] = {{4, 0, false},  {7, 6, true},   {7, 5, false},   {64, 33, true}, {66, 65, false},
                          {1, 0, true},   {15, 3, true},  {15, 10, false}, {15, 14, true}, {20, 17, false},
                          {23, 7, false}, {23, 12, true}, {8, 7, true}};
    for (const bool withNan : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.n << " frames, peak at " << c.at << (c.right ? " right" : " left")
                                            << (withNan ? ", a NaN elsewhere" : ""));
            std::vector<float> left(static_cast<std::size_t>(c.n), 0.1f);
            std::vector<float> right(static_cast<std::size_t>(c.n), -0.2f);
            (c.right ? right : left)[static_cast<std::size_t>(c.at)] = -0.75f;
            if (withNan && c.n > 1) (c.right ? left : right)[static_cast<std::size_t>(c.at == 0 ? c.n - 1 : 0)] = std::nanf("");
            OscWarmth warmth;
            warmth.setSimdLevel(GetParam());
            warmth.process(left.data(), right.data(), c.n, 0.5f, kRate);
            EXPECT_EQ(warmth.gain, 0.75f / std::tanh(0.75f * 2.5f));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, OscWarmthAtLevel, orvanta::test::kEverySimdLevel, orvanta::test::simdLevelName);

TEST_P(BloomSideBySideAtLevel, MatchesEachSaturatorAloneBitForBit) {
    // Saturators of many voices side by side give each one exactly what its
    // own process call gives at the same level: outputs and states over
    // several blocks, for batches around the lane widths (each saturator's
    // own bloom in its lanes), lengths that are not a multiple of four or
    // exceed a chunk, a bloom below the threshold and one above 1.
    const float blooms[] = {0.8f, 0.05f, 1.0f, 0.00005f, 3.0f, 0.3f};
    const float coeffs[] = {0.99934552f, 0.9993f, 0.9f};
    constexpr int kMaxJobs = 19;
    for (const int count : {1, 2, 3, 4, 5, 8, 9, 19}) {
        for (const int n : {64, 61, 3, 150, 17, 33}) {
            SCOPED_TRACE(testing::Message() << count << " saturators, " << n << " frames");
            std::vector<BloomSaturator> batch(kMaxJobs), alone(kMaxJobs);
            for (std::size_t s = 0; s < static_cast<std::size_t>(kMaxJobs); ++s) {
                batch[s].setSimdLevel(GetParam());
                alone[s].setSimdLevel(GetParam());
            }
            std::vector<std::vector<float>> bufBatch(2 * kMaxJobs, std::vector<float>(static_cast<std::size_t>(n)));
            std::uint32_t seed = 5;
            for (int block = 0; block < 3; ++block) {
                for (auto& b : bufBatch)
                    for (float& x : b) {
                        seed = seed * 1664525u + 1013904223u;
                        x = 1.5f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
                    }
                auto bufAlone = bufBatch;
                std::vector<BloomSaturator::Job> jobs;
                for (int j = 0; j < count; ++j) {
                    const auto s = static_cast<std::size_t>(j);
                    const float bloom = blooms[s % std::size(blooms)];
                    const float c = coeffs[s % std::size(coeffs)];
                    jobs.push_back({&batch[s], bufBatch[2 * s].data(), bufBatch[2 * s + 1].data(), bloom, c});
                    alone[s].process(bufAlone[2 * s].data(), bufAlone[2 * s + 1].data(), n, bloom, c);
                }
                {
                    orvanta::test::AllocationCounter allocations;
                    BloomSaturator::processSideBySide(jobs.data(), count, n);
                    EXPECT_EQ(allocations.count(), 0u);
                }
                for (std::size_t b = 0; b < bufBatch.size(); ++b)
                    ASSERT_EQ(bufBatch[b], bufAlone[b]) << "buffer " << b;
                for (std::size_t s = 0; s < static_cast<std::size_t>(kMaxJobs); ++s) {
                    ASSERT_EQ(batch[s].prevLeft, alone[s].prevLeft) << s;
                    ASSERT_EQ(batch[s].prevRight, alone[s].prevRight) << s;
                    ASSERT_EQ(batch[s].hpLeft, alone[s].hpLeft) << s;
                    ASSERT_EQ(batch[s].hpRight, alone[s].hpRight) << s;
                }
            }
        }
    }
}

TEST_P(VoiceSaturationWideCurves, MatchFourAtATimeBitForBit) {
    // At AVX2 the warmth's and the bloom's curves run eight values at a
    // time, at AVX-512 sixteen; they must give the four-lane floats (SSE2)
    // exactly, for lengths around the widths, values past the tanh's clamp,
    // infinities and NaN, and in the bloom's side-by-side batches as in a
    // saturator alone.
    auto bits = [](const std::vector<float>& v) {
        std::vector<std::uint32_t> b(v.size());
        std::memcpy(b.data(), v.data(), v.size() * sizeof(float));
        return b;
    };
    for (const int n : {1, 4, 7, 8, 9, 15, 16, 24, 31, 33, 61, 64, 150, 256}) {
        SCOPED_TRACE(testing::Message() << n << " frames");
        std::vector<std::vector<float>> in(2, std::vector<float>(static_cast<std::size_t>(n)));
        std::uint32_t seed = 3;
        for (auto& side : in)
            for (float& x : side) {
                seed = seed * 1664525u + 1013904223u;
                x = 3.0f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
            }
        in[0][0] = 9.0f;
        if (n > 5) {
            in[1][2] = -std::numeric_limits<float>::infinity();
            in[0][5] = -0.0f;
            in[1][n - 1] = std::numeric_limits<float>::quiet_NaN();
        }
        // Four values at a time, then at the level.
        std::vector<std::vector<float>> out[2];
        const SimdLevel levels[2] = {SimdLevel::Sse2, GetParam()};
        for (int k = 0; k < 2; ++k) {
            std::vector<std::vector<float>> x = {in[0], in[1], in[0], in[1], in[0], in[1]};
            OscWarmth warmth;
            warmth.setSimdLevel(levels[k]);
            warmth.process(x[0].data(), x[1].data(), n, 0.6f, kRate);
            BloomSaturator bloom;
            bloom.setSimdLevel(levels[k]);
            bloom.process(x[2].data(), x[3].data(), n, 0.8f, 0.9993f);
            BloomSaturator batch[2];
            batch[0].setSimdLevel(levels[k]);
            batch[1].setSimdLevel(levels[k]);
            const BloomSaturator::Job jobs[2] = {{&batch[0], x[4].data(), x[5].data(), 0.5f, 0.9993f},
                                                 {&batch[1], x[2].data(), x[3].data(), 0.3f, 0.999f}};
            BloomSaturator::processSideBySide(jobs, 2, n);
            out[k] = x;
        }
        for (std::size_t b = 0; b < out[0].size(); ++b) EXPECT_EQ(bits(out[0][b]), bits(out[1][b])) << "buffer " << b;
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, BloomSideBySideAtLevel, orvanta::test::kEverySimdLevel,
                         orvanta::test::simdLevelName);
INSTANTIATE_TEST_SUITE_P(Levels, VoiceSaturationWideCurves, orvanta::test::kWideSimdLevels,
                         orvanta::test::simdLevelName);

} // namespace voice_saturation_test
} // namespace
