#include "engine/dsp/voice/wavetable.h"

#include "engine/dsp/common/float_functions.h"

#include "spectrum_fixture.h"
#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {
namespace wavetable_test {

using lumo::dsp::Wavetable;
using orvanta::test::harmonicEnergies;

namespace {

using Lists = std::vector<std::vector<float>>;

// The build rules written out directly, one level at a time, with a sine or
// cosine call per term: the reference the fast builds must match bit for bit.
Wavetable referenceFromSpectra(const Lists& lists) {
    Wavetable t;
    t.frameCount = static_cast<int>(lists.size());
    t.levels.resize(11);
    for (int k = 0; k < 11; ++k) {
        const int harmonics = std::max(1, 1024 >> k);
        for (const auto& list : lists) {
            std::vector<float> frame(2048, 0.0f);
            for (int h = 1; h <= std::min<int>(harmonics, static_cast<int>(list.size())); ++h) {
                const float a = list[static_cast<std::size_t>(h - 1)];
                if (a == 0.0f) continue;
                for (int n = 0; n < 2048; ++n)
                    frame[static_cast<std::size_t>(n)] +=
                        a * lumo::dsp::sinFloat(static_cast<float>(n) * (static_cast<float>(h) * 6.2831855f) *
                                                0.00048828125f);
            }
            t.levels[static_cast<std::size_t>(k)].frames.push_back(frame);
        }
    }
    return t;
}

Wavetable referenceFromFrames(const Lists& frames) {
    const double twoPi = 6.283185307179586476925286766559;
    Wavetable t;
    t.frameCount = static_cast<int>(frames.size());
    t.levels.resize(11);
    for (const auto& x : frames) {
        std::vector<float> re(1025), im(1025);
        for (int h = 1; h <= 1024; ++h) {
            double sr = 0.0, si = 0.0;
            for (int n = 0; n < 2048 && n < static_cast<int>(x.size()); ++n) {
                const double theta = twoPi * static_cast<double>((n * h) % 2048) / 2048.0;
                sr += static_cast<double>(x[static_cast<std::size_t>(n)]) * std::cos(theta);
                si += static_cast<double>(x[static_cast<std::size_t>(n)]) * std::sin(theta);
            }
            const double scale = h == 1024 ? 1.0 / 2048.0 : 2.0 / 2048.0;
            re[static_cast<std::size_t>(h)] = static_cast<float>(sr * scale);
            im[static_cast<std::size_t>(h)] = static_cast<float>(si * scale);
        }
        for (int k = 0; k < 11; ++k) {
            std::vector<float> frame(2048, 0.0f);
            for (int h = 1; h <= std::max(1, 1024 >> k); ++h) {
                const double a = re[static_cast<std::size_t>(h)];
                const double b = im[static_cast<std::size_t>(h)];
                if (a == 0.0 && b == 0.0) continue;
                for (int n = 0; n < 2048; ++n) {
                    const double theta = twoPi * static_cast<double>((n * h) % 2048) / 2048.0;
                    frame[static_cast<std::size_t>(n)] += a * std::cos(theta) + b * std::sin(theta);
                }
            }
            t.levels[static_cast<std::size_t>(k)].frames.push_back(frame);
        }
    }
    return t;
}

void expectSameSamples(const Wavetable& a, const Wavetable& b) {
    ASSERT_EQ(a.levels.size(), b.levels.size());
    ASSERT_EQ(a.frameCount, b.frameCount);
    for (std::size_t k = 0; k < a.levels.size(); ++k) {
        ASSERT_EQ(a.levels[k].frames.size(), b.levels[k].frames.size());
        for (std::size_t f = 0; f < a.levels[k].frames.size(); ++f)
            ASSERT_EQ(a.levels[k].frames[f], b.levels[k].frames[f]) << "level " << k << " frame " << f;
    }
}

std::vector<float> cycleOf(float (*wave)(float)) {
    std::vector<float> x(2048);
    for (int n = 0; n < 2048; ++n) x[static_cast<std::size_t>(n)] = wave(static_cast<float>(n) / 2048.0f);
    return x;
}

} // namespace

TEST(Wavetable, FastBuildsMatchTheDirectSums) {
    // A spectrum with gaps, a harmonic past 64 and a second frame of another length.
    Lists lists = {std::vector<float>(96, 0.0f), {0.5f, 0.0f, -0.25f}};
    for (int h = 1; h <= 96; h += 3) lists[0][static_cast<std::size_t>(h - 1)] = 1.0f / static_cast<float>(h);
    Wavetable fromSpectra;
    fromSpectra.buildFromSpectra(lists);
    expectSameSamples(fromSpectra, referenceFromSpectra(lists));

    // A ramp with a step and an offset, shorter than a full cycle (zero-padded).
    std::vector<float> frame(1500);
    for (std::size_t n = 0; n < frame.size(); ++n) frame[n] = 0.3f + static_cast<float>(n % 700) / 700.0f;
    Wavetable fromFrames;
    fromFrames.buildFromFrames({frame});
    expectSameSamples(fromFrames, referenceFromFrames({frame}));
}

TEST(Wavetable, BuildShapes) {
    Wavetable fresh;
    EXPECT_TRUE(fresh.levels.empty());
    EXPECT_EQ(fresh.frameCount, 1);
    EXPECT_EQ(fresh.read(0, 0.5f, 0.25f), 0.0f);  // never built

    for (bool spectra : {true, false}) {
        Wavetable t;
        if (spectra) {
            t.buildFromSpectra({});
        } else {
            t.buildFromFrames({});
        }
        EXPECT_EQ(t.levels.size(), 11u);
        EXPECT_EQ(t.frameCount, 0);
        for (const auto& level : t.levels) {
            EXPECT_TRUE(level.frames.empty());
            EXPECT_EQ(level.frameSize, 2048);
        }
        EXPECT_EQ(t.read(3, 0.5f, 0.25f), 0.0f);
    }

    Wavetable three;
    three.buildFromSpectra({{1.0f}, {0.0f, 1.0f}, {}});
    EXPECT_EQ(three.frameCount, 3);
    for (const auto& level : three.levels) {
        ASSERT_EQ(level.frames.size(), 3u);
        for (const auto& frame : level.frames) EXPECT_EQ(frame.size(), 2048u);
    }
}

TEST(Wavetable, HarmonicsBeyond1024AreIgnored) {
    std::vector<float> longList(3000, 0.001f);
    longList[0] = 1.0f;
    Wavetable a;
    a.buildFromSpectra({longList});
    Wavetable b;
    b.buildFromSpectra({std::vector<float>(longList.begin(), longList.begin() + 1024)});
    expectSameSamples(a, b);

    // Samples past 2048 in a time-domain frame are ignored too.
    std::vector<float> frame = cycleOf([](float x) { return std::sin(6.2831853f * x); });
    std::vector<float> longer = frame;
    longer.resize(5000, 0.75f);
    Wavetable c;
    c.buildFromFrames({frame});
    Wavetable d;
    d.buildFromFrames({longer});
    expectSameSamples(c, d);
}

TEST(Wavetable, ConstantFrameBuildsToSilence) {
    Wavetable t;
    t.buildFromFrames({std::vector<float>(2048, 0.8f)});
    for (const auto& level : t.levels)
        for (float s : level.frames[0]) ASSERT_LT(std::fabs(s), 1e-6f);
}

TEST(Wavetable, EachLevelKeepsItsHarmonics) {
    // Time-domain square wave: odd harmonics 4 / (pi h) up to 1023.
    Wavetable t;
    t.buildFromFrames({cycleOf([](float x) { return x < 0.5f ? 1.0f : -1.0f; })});
    for (int k = 0; k < 11; ++k) {
        const auto energy = harmonicEnergies(t.levels[static_cast<std::size_t>(k)].frames[0]);
        const int top = std::max(1, 1024 >> k);
        double above = 0.0;
        for (int h = top + 1; h <= 1024; ++h) above += energy[static_cast<std::size_t>(h)];
        EXPECT_LT(above, 1e-12) << "level " << k;
        EXPECT_LT(energy[0], 1e-12) << "level " << k;
        // Harmonic 1 of a unit square: (4 / pi)^2 / 4.
        EXPECT_NEAR(energy[1], 4.0 / (3.14159265358979 * 3.14159265358979), 1e-5) << k;
    }
}

TEST(Wavetable, SineReadsBackAsASine) {
    Wavetable t;
    t.buildFromSpectra({{1.0f}});
    for (int k : {0, 5, 10}) {
        float worst = 0.0f;
        for (int i = 0; i <= 10000; ++i) {
            const float phase = static_cast<float>(i) / 10000.0f;
            const float expected = static_cast<float>(std::sin(6.283185307179586 * static_cast<double>(phase)));
            worst = std::max(worst, std::fabs(t.read(k, 0.3f, phase) - expected));
        }
        // Catmull-Rom on 2048 points per cycle: error of order (2 pi / 2048)^3.
        EXPECT_LT(worst, 2e-6f) << "level " << k;
    }
    EXPECT_EQ(t.read(0, 0.0f, 1.0f), t.read(0, 0.0f, 0.0f));  // phase 1 wraps to 0
}

TEST(Wavetable, ReadsCrossFadeFramesAndStayInBounds) {
    Wavetable t;
    t.buildFromSpectra({{1.0f}, {0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}});
    const float phase = 0.1f;
    const float f0 = Wavetable::readFrame(t.levels[0].frames[0], phase);
    const float f1 = Wavetable::readFrame(t.levels[0].frames[1], phase);
    const float f2 = Wavetable::readFrame(t.levels[0].frames[2], phase);
    struct Case {
        int level;
        float position;
        float expected;
    };
    const Case cases[] = {
        {0, 0.0f, f0},
        {0, 1.0f, f2},  // the last frame alone
        {0, 0.5f, f1},
        {0, 0.25f, f0 + (f1 - f0) * 0.5f},
        {-4, 0.5f, f1},  // levels clamp to 0..10
        {0, -3.0f, f0},  // positions clamp to 0..1
        {0, 7.0f, f2},
        {0, NAN, f0},
    };
    for (const Case& c : cases) EXPECT_NEAR(t.read(c.level, c.position, phase), c.expected, 1e-6f) << c.position;
    // Level 99 clamps to 10, where every frame is at most harmonic 1.
    EXPECT_NEAR(t.read(99, 0.0f, 0.25f), 1.0f, 1e-6f);
    EXPECT_EQ(t.read(99, 1.0f, 0.25f), 0.0f);

    // Phases from modulation: negative ones wrap, others that are not numbers
    // read the frame start; nothing reads outside the frame.
    const auto& frame = t.levels[0].frames[0];
    EXPECT_NEAR(Wavetable::readFrame(frame, -0.75f), Wavetable::readFrame(frame, 0.25f), 1e-6f);
    EXPECT_NEAR(Wavetable::readFrame(frame, 3.25f), Wavetable::readFrame(frame, 0.25f), 1e-5f);
    for (float bad : {NAN, INFINITY, -INFINITY, 1.0e30f, -1.0e30f, -1.0e-30f}) {
        const float v = Wavetable::readFrame(frame, bad);
        EXPECT_TRUE(std::isfinite(v)) << bad;
        EXPECT_LE(std::fabs(v), 1.0001f) << bad;
    }
    // A single-frame table reads the same at every position.
    Wavetable one;
    one.buildFromSpectra({{0.3f, 0.2f}});
    for (float pos : {0.0f, 0.4f, 1.0f, NAN}) EXPECT_EQ(one.read(0, pos, 0.3f), one.read(0, 0.0f, 0.3f));
}

TEST(Wavetable, MipLevelChoice) {
    struct Case {
        float frequency;
        float sampleRate;
        int level;
    };
    const Case cases[] = {
        {0.0f, 44100.0f, 0},
        {-5.0f, 44100.0f, 0},
        {NAN, 44100.0f, 0},
        {20.0f, 44100.0f, 0},      // r = 1102.5: all 1024 harmonics fit
        {21.5f, 44100.0f, 0},      // r = 1025.6
        {22.0f, 44100.0f, 1},      // r = 1002.3: 512 harmonics
        {24.0f, 48000.0f, 1},      // r = 1000
        {46.875f, 48000.0f, 1},    // r = 512 exactly
        {440.0f, 44100.0f, 5},     // r = 50.1: 32 harmonics
        {11025.0f, 44100.0f, 9},   // r = 2: log2(1024 / 2) = 9, two harmonics
        {22050.0f, 44100.0f, 10},  // at Nyquist, r = 1
        {30000.0f, 44100.0f, 10},  // above Nyquist
        {440.0f, NAN, 10},
        {440.0f, 0.0f, 10},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Wavetable::mipLevelFor(c.frequency, c.sampleRate), c.level) << c.frequency << " @ " << c.sampleRate;
}

TEST(Wavetable, MipLevelIsTheRoundedLog2sCeiling) {
    // The level read from the quotient's bits against ceil(log2f(1024 / r)):
    // quotients at every power of two from 2^0 to 2^10 and one to four units
    // above and below it, where log2f rounds to the power's exponent or past
    // it, and a sweep of frequencies at the usual rates.
    auto reference = [](float frequency, float rate) {
        const float r = rate / (2.0f * frequency);
        if (r >= 1024.0f) return 0;
        const float level = std::ceil(std::log2(1024.0f / r));
        if (!(level < 10.0f)) return 10;
        if (!(level > 0.0f)) return 0;
        return static_cast<int>(level);
    };
    for (int e = 0; e <= 10; ++e) {
        const float power = std::ldexp(1.0f, e);
        float up = power, down = power;
        for (int k = 0; k <= 4; ++k) {
            for (float x : {up, down}) {
                // r = 1024 / x exactly is not always a float: take the rate
                // that makes the engine's own division land on x.
                const float r = 1024.0f / x;
                const float frequency = 0.5f;
                EXPECT_EQ(Wavetable::mipLevelFor(frequency, r), reference(frequency, r)) << "x = " << x;
            }
            up = std::nextafter(up, 4096.0f);
            down = std::nextafter(down, 0.0f);
        }
    }
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
        for (float frequency = 8.0f; frequency < 30000.0f; frequency *= 1.0007f)
            EXPECT_EQ(Wavetable::mipLevelFor(frequency, rate), reference(frequency, rate)) << frequency << " @ " << rate;
}

TEST(Wavetable, ReadingDoesNotAllocate) {
    Wavetable t;
    t.buildFromSpectra({{1.0f, 0.5f}, {0.2f}});
    orvanta::test::AllocationCounter counter;
    float sum = 0.0f;
    for (int i = 0; i < 10000; ++i) sum += t.read(i % 11, static_cast<float>(i % 7) / 6.0f, static_cast<float>(i) * 0.0137f);
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_TRUE(std::isfinite(sum));
}

} // namespace wavetable_test
} // namespace
