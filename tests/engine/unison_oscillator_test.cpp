#include "engine/dsp/common/avx2.h"
#include "engine/dsp/voice/factory_wavetables.h"
#include "engine/dsp/voice/unison_oscillator.h"
#include "float_bits.h"
#include "spectrum_fixture.h"
#include "tests/support/simd_levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {
namespace unison_oscillator_test {

using namespace lumo::dsp;

namespace {

constexpr double kRate = 48000.0;

UnisonSettings plain(const Wavetable* table, float frequency) {
    UnisonSettings s;
    s.table = table;
    s.frequency = frequency;
    s.rate = kRate;
    return s;
}

// An oscillator after a note-on with random phases from `seed`.
UnisonOscillator started(std::uint32_t seed) {
    UnisonOscillator o;
    o.startNote(&seed);
    o.randomizePhases(&seed);
    return o;
}

// Every level's reads: four lanes (SSE2), eight (AVX2), and eight or
// sixteen samples of a voice at a time (AVX-512).
class UnisonAtLevel : public orvanta::test::AtSimdLevel {};
// The levels above SSE2, each against the four-lane reads.
class UnisonWideReads : public orvanta::test::AtSimdLevel {};

// Renders blocks of the given lengths from one starting state with the reads
// of `level` and with the four-lane ones (the table position per block from
// positionAt) and holds every sample and phase to the same bits.
template <std::size_t N, typename PositionAt>
void expectLevelAsFourLanes(SimdLevel level, const UnisonOscillator& start, UnisonSettings s,
                            const int (&lengths)[N], PositionAt positionAt) {
    UnisonOscillator wide = start;
    UnisonOscillator narrow = start;
    wide.setSimdLevel(level);
    narrow.setSimdLevel(SimdLevel::Sse2);
    std::vector<float> lw(256), rw(256), ln(256), rn(256);
    int block = 0;
    for (const int n : lengths) {
        s.position = positionAt(block);
        wide.render(lw.data(), rw.data(), n, s);
        narrow.render(ln.data(), rn.data(), n, s);
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(float_bits::bitsOf(lw[i]), float_bits::bitsOf(ln[i])) << "block " << block << " sample " << i;
            ASSERT_EQ(float_bits::bitsOf(rw[i]), float_bits::bitsOf(rn[i])) << "block " << block << " sample " << i;
        }
        // A phase at 1 reads as one at 0, so the phases are held after every block.
        for (int k = 0; k < s.unison; ++k)
            ASSERT_EQ(float_bits::bitsOf(wide.phase[k]), float_bits::bitsOf(narrow.phase[k]))
                << "block " << block << " voice " << k;
        ++block;
    }
}

} // namespace

TEST(UnisonOscillator, LayoutSpreadsDetuneAndPan) {
    struct Case {
        int count;
        float curve;
        std::vector<float> detunes;  // detune 30 cents
    };
    const std::vector<Case> cases = {
        {4, 0.5f, {-30.0f, -10.0f, 10.0f, 30.0f}},                 // even spacing
        {3, 0.5f, {-30.0f, 0.0f, 30.0f}},
        {5, 0.0f, {-30.0f, -30.0f / 16.0f, 0.0f, 30.0f / 16.0f, 30.0f}},  // e = 4: 0.5^4
        {5, 1.0f, {-30.0f, -30.0f * std::sqrt(std::sqrt(0.5f)), 0.0f, 30.0f * std::sqrt(std::sqrt(0.5f)), 30.0f}},
        {1, 0.5f, {0.0f}},
    };
    for (const Case& c : cases) {
        UnisonOscillator o;
        o.layout(c.count, 30.0f, 0.5f, 0, 0.0f, c.curve);
        for (int k = 0; k < c.count; ++k) {
            EXPECT_NEAR(o.detuneCents[k], c.detunes[static_cast<std::size_t>(k)], 1e-4f) << c.count << " " << k;
            EXPECT_NEAR(o.pan[k], c.detunes[static_cast<std::size_t>(k)] / 60.0f, 1e-5f);
        }
        EXPECT_NEAR(o.unisonSpreadCents(), c.count > 1 ? 60.0f : 0.0f, 1e-4f);
    }
}

TEST(UnisonOscillator, UnisonOneIsCentredAndCountsClamp) {
    auto sine = makeSineTable();
    for (int unison : {0, -5, 1}) {
        UnisonOscillator o;
        o.phase[0] = 0.25f;  // sine peak
        UnisonSettings s = plain(sine.get(), 440.0f);
        s.unison = unison;
        float l[1], r[1];
        o.render(l, r, 1, s);
        EXPECT_EQ(o.layoutCount, 1);
        EXPECT_NEAR(l[0], std::cos(0.7853982f), 1e-5f);  // gain cos(pi/4), norm 1
        EXPECT_EQ(l[0], r[0]);
    }
    UnisonOscillator o;
    UnisonSettings s = plain(sine.get(), 440.0f);
    s.unison = 40;
    float l[8], r[8];
    o.render(l, r, 8, s);
    EXPECT_EQ(o.layoutCount, 16);
}

TEST(UnisonOscillator, SuperSawCentreVoiceIsCutByTheMix) {
    UnisonOscillator a, b;
    UnisonSettings s = plain(nullptr, 100.0f);
    s.supersaw = true;
    std::vector<float> la(64), ra(64), lb(64), rb(64);
    s.mix = 0.0f;
    a.render(la.data(), ra.data(), 64, s);
    s.mix = 1.0f;
    b.render(lb.data(), rb.data(), 64, s);
    // One voice: the whole output scales by 1 - 0.55 (the high-pass is linear).
    for (int i = 0; i < 64; ++i) EXPECT_NEAR(lb[static_cast<std::size_t>(i)], 0.45f * la[static_cast<std::size_t>(i)], 1e-6f);
}

TEST(UnisonOscillator, PositionRampsOverABlockAfterTheFirst) {
    auto table = makeAnalogStackTable();  // 16 frames
    UnisonOscillator o;
    UnisonSettings s = plain(table.get(), 220.0f);
    s.position = 0.5f;
    std::vector<float> l(64), r(64);
    o.render(l.data(), r.data(), 64, s);
    EXPECT_EQ(o.prevPosition, 0.5f);  // first block: no ramp
    s.position = 1.0f;
    const float phaseBefore = o.phase[0];
    o.render(l.data(), r.data(), 64, s);
    // Sample i reads position 0.5 + i x 0.5 / 64.
    const int level = Wavetable::mipLevelFor(220.0f, 48000.0f);
    float p = phaseBefore;
    const float inc = static_cast<float>(220.0 / kRate);
    for (int i = 0; i < 64; ++i) {
        const float expected = table->read(level, 0.5f + static_cast<float>(i) * 0.5f / 64.0f, p) * std::cos(0.7853982f);
        ASSERT_NEAR(l[static_cast<std::size_t>(i)], expected, 1e-6f) << i;
        p = (p + inc) - std::floor(p + inc);
    }
}

TEST(UnisonOscillator, DriftZeroKeepsTheLayoutDetune) {
    auto sine = makeSineTable();
    UnisonOscillator o;
    std::uint32_t state = 5;
    o.startNote(&state);
    UnisonSettings s = plain(sine.get(), 300.0f);
    s.unison = 5;
    s.detune = 20.0f;
    s.driftRate = 0.5f;
    std::vector<float> l(64), r(64);
    for (int b = 0; b < 10; ++b) o.render(l.data(), r.data(), 64, s);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(o.driftCents[k], 0.0f);
    s.driftAmount = 10.0f;
    for (int b = 0; b < 10; ++b) o.render(l.data(), r.data(), 64, s);
    EXPECT_GT(o.largestDriftCents(), 0.0f);
    EXPECT_LE(o.largestDriftCents(), 10.0f);
}

// The factory saw against an additive band-limited saw with the harmonics of
// the mip level the oscillator picks, read at the oscillator's own phases: what
// is left is the error of the table and its Catmull-Rom read.
TEST(UnisonOscillator, FactorySawMatchesTheBandLimitedReference) {
    auto saw = makeSawTable();
    struct Case {
        float frequency;
        double minimumDb;  // measured, rounded down
    };
    for (const Case c : {Case{55.0f, 75.0}, Case{440.0f, 119.0}, Case{2000.0f, 129.0}, Case{6000.0f, 130.0}}) {
        UnisonOscillator o;
        o.phase[0] = 0.123f;
        UnisonSettings s = plain(saw.get(), c.frequency);
        const int n = 8192;
        std::vector<float> l(n), r(n);
        float phase = o.phase[0];
        const float inc = static_cast<float>(std::exp2(0.0f) * c.frequency / kRate);
        for (int done = 0; done < n; done += 64) o.render(l.data() + done, r.data() + done, 64, s);
        const int harmonics = std::max(1, 1024 >> Wavetable::mipLevelFor(c.frequency, 48000.0f));
        double signal = 0.0, error = 0.0;
        const double gain = std::cos(0.7853982);
        for (int i = 0; i < n; ++i) {
            double ref = 0.0;
            for (int h = 1; h <= harmonics; ++h) ref += std::sin(2.0 * 3.14159265358979323846 * h * phase) / h;
            ref *= gain;
            signal += ref * ref;
            const double e = l[static_cast<std::size_t>(i)] - ref;
            error += e * e;
            phase = (phase + inc) - std::floor(phase + inc);
        }
        const double ser = 10.0 * std::log10(signal / error);
        EXPECT_GE(ser, 60.0) << c.frequency;
        EXPECT_GE(ser, c.minimumDb) << c.frequency;
        std::printf("saw %.0f Hz: %.1f dB signal to error\n", static_cast<double>(c.frequency), ser);
    }
}

// Alias energy (everything away from the harmonics of f0, DC excluded) relative
// to the whole, for the PolyBLEP SuperSaw and a naive saw at the same phases.
TEST(UnisonOscillator, SuperSawAliasesFarLessThanANaiveSaw) {
    const double f0 = 2950.0;  // does not divide the rate: aliases fall between harmonics
    const int n = 16384;
    UnisonOscillator o;
    UnisonSettings s = plain(nullptr, static_cast<float>(f0));
    s.supersaw = true;
    std::vector<float> l(n), r(n), naive(n);
    float phase = o.phase[0];
    const float inc = static_cast<float>(f0 / kRate);
    for (int i = 0; i < n; ++i) {
        naive[static_cast<std::size_t>(i)] = 2.0f * phase - 1.0f;
        phase = (phase + inc) - std::floor(phase + inc);
    }
    for (int done = 0; done < n; done += 64) o.render(l.data() + done, r.data() + done, 64, s);
    auto aliasRatio = [&](const std::vector<float>& x) {
        std::vector<float> w(x.size());
        for (std::size_t i = 0; i < x.size(); ++i)
            w[i] = x[i] * static_cast<float>(0.5 - 0.5 * std::cos(2.0 * 3.14159265358979323846 * i / (x.size() - 1)));
        const auto e = orvanta::test::harmonicEnergies(w);
        double total = 0.0, alias = 0.0;
        const double binHz = kRate / n;
        for (std::size_t b = 4; b < e.size(); ++b) {
            const double f = b * binHz;
            const double nearest = std::round(f / f0) * f0;
            total += e[b];
            if (std::fabs(f - nearest) > 4.0 * binHz) alias += e[b];
        }
        return 10.0 * std::log10(alias / total);
    };
    const double superSaw = aliasRatio(l);
    const double naiveSaw = aliasRatio(naive);
    std::printf("alias energy: supersaw %.1f dB, naive %.1f dB\n", superSaw, naiveSaw);
    EXPECT_LT(superSaw, naiveSaw - 15.0);
}

TEST(UnisonOscillator, WarpMipRatios) {
    EXPECT_EQ(warpMipRatio(0, 1.0f), 1.0f);
    EXPECT_NEAR(warpMipRatio(1, 1.0f), 50.0f, 1e-4f);  // 0.5 / 0.01
    EXPECT_FLOAT_EQ(warpMipRatio(2, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ(warpMipRatio(3, 1.0f), 4.0f);
    EXPECT_FLOAT_EQ(warpMipRatio(4, 0.5f), 3.5f);
    EXPECT_EQ(warpMipRatio(9, 1.0f), 1.0f);
}

TEST(UnisonOscillator, PhaseModulationVariantsMatchAtZeroDepth) {
    auto table = makeAnalogStackTable();
    UnisonSettings s = plain(table.get(), 330.0f);
    s.unison = 4;
    s.detune = 12.0f;
    std::vector<float> mod(64, 0.7f), zeros(64, 0.0f);
    UnisonOscillator a, b, c;
    std::vector<float> la(64), ra(64), lb(64), rb(64), lc(64), rc(64);
    float h1 = 0.0f, h2 = 0.0f;
    for (int block = 0; block < 4; ++block) {
        a.render(la.data(), ra.data(), 64, s);
        b.renderPhaseModulated(lb.data(), rb.data(), 64, s, mod.data(), 0.0f);
        c.renderPhaseModulatedFeedback(lc.data(), rc.data(), 64, s, mod.data(), zeros.data(), 0.0f, &h1, &h2);
        EXPECT_EQ(la, lb);
        EXPECT_EQ(la, lc);
        EXPECT_EQ(ra, rc);
    }
    EXPECT_EQ(h1, (lc[63] + rc[63]) * 0.5f);
}

// The plain variant works through a block four (or eight) samples at a time
// with the unison voices side by side; the feedback variant at zero feedback goes
// sample by sample through the same arithmetic. Both must give the same bits
// for every count, shape, frame mode and block length (lengths that leave one
// to three samples over, blocks split by the drift's 64-sample steps): every
// shape with and without pitch ratios (the groups' phase tests on and off),
// in one group of voices and in several, and steps of a cycle or more (the
// phase tests' floor).
TEST_P(UnisonAtLevel, PlainRenderMatchesTheSampleBySampleVariantBitForBit) {
    auto table = makeAnalogStackTable();
    struct Case {
        int unison;
        int warp;
        float position;
        bool moving;   // the position moves every block (frames cross-faded per sample)
        bool supersaw;
        bool ratios;
        float frequency = 523.0f;
    };
    const Case cases[] = {
        {1, 0, 0.0f, false, false, false}, {2, 0, 0.0f, false, false, false}, {3, 0, 0.37f, false, false, false},
        {4, 0, 0.0f, false, false, false}, {5, 1, 0.2f, false, false, false}, {7, 2, 0.0f, true, false, false},
        {8, 3, 0.6f, false, false, false}, {9, 4, 0.0f, true, false, false},  {16, 0, 0.9f, false, false, true},
        {6, 0, 0.0f, false, true, false},  {4, 0, 0.0f, false, false, true},
        // Plain table reads while the position moves (two groups of voices).
        {6, 0, 0.1f, true, false, false},  {3, 0, 0.55f, true, false, true},
        // The SuperSaw and the warps with pitch ratios, and the warps on one
        // frame over three groups of voices.
        {11, 0, 0.0f, false, true, true},  {10, 1, 0.0f, false, false, false}, {3, 2, 0.0f, false, false, true},
        {12, 3, 0.3f, true, false, true},  {7, 4, 0.5f, false, false, true},
        // Steps of a cycle or more without ratios: the phase tests and their floor.
        {5, 0, 0.3f, false, false, false, 61000.0f}, {6, 2, 0.2f, true, false, false, 97000.0f},
        {4, 0, 0.0f, false, true, false, 61000.0f},
    };
    const int lengths[] = {64, 37, 5, 3, 130, 64, 1, 66};
    std::vector<float> ratios(256);
    for (std::size_t i = 0; i < ratios.size(); ++i) ratios[i] = 1.0f + 0.01f * static_cast<float>(i % 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "unison " << c.unison << " warp " << c.warp << " position " << c.position
                                        << " supersaw " << c.supersaw << " ratios " << c.ratios << " frequency "
                                        << c.frequency);
        UnisonSettings s = plain(table.get(), c.frequency);
        s.unison = c.unison;
        s.detune = 25.0f;
        s.driftAmount = 8.0f;
        s.driftRate = 0.4f;
        s.width = 0.8f;
        s.warpMode = c.warp;
        s.warpAmount = 0.45f;
        s.supersaw = c.supersaw;
        s.mix = 0.6f;
        s.ratios = c.ratios ? ratios.data() : nullptr;
        UnisonOscillator a = started(1234u);
        UnisonOscillator b = started(1234u);
        a.setSimdLevel(GetParam());
        b.setSimdLevel(GetParam());
        float h1 = 0.0f;
        float h2 = 0.0f;
        std::vector<float> la(256), ra(256), lb(256), rb(256);
        int block = 0;
        for (const int n : lengths) {
            s.position = c.moving ? c.position + 0.1f * static_cast<float>(block % 5) : c.position;
            a.render(la.data(), ra.data(), n, s);
            b.renderFeedback(lb.data(), rb.data(), n, s, 0.0f, &h1, &h2);
            for (int i = 0; i < n; ++i) {
                ASSERT_EQ(la[i], lb[i]) << "block " << block << " sample " << i;
                ASSERT_EQ(ra[i], rb[i]) << "block " << block << " sample " << i;
            }
            ++block;
        }
        for (int k = 0; k < c.unison; ++k) EXPECT_EQ(a.phase[k], b.phase[k]);
    }
}

// The reads of AVX2 (eight lanes) and of AVX-512 (sixteen samples of a voice
// at a time, eight with pitch ratios) give the four-lane reads' bits: voice
// counts that fill one or two groups of eight or leave lanes over, one frame, two fixed
// frames and a moving position, pitch ratios, steps of a cycle or more (the
// phase tests and the floor), every warp, and block lengths that leave up to
// seven samples over. The second set of lengths has blocks whose every
// sample goes through the eight-lane reads (whole groups of eight while the
// drift moves on a multiple of eight: the reads write and scale the sums
// themselves) between blocks that throw the drift's countdown off the groups
// of eight and bring it back.
TEST_P(UnisonWideReads, GiveTheFourLaneBits) {
    auto table = makeAnalogStackTable();
    struct Case {
        int unison;
        float position;
        bool moving;
        int warp;
        bool ratios;
        float frequency;
    };
    const Case cases[] = {
        {1, 0.0f, false, 0, false, 523.0f},  {2, 0.37f, false, 0, false, 523.0f},
        {4, 0.0f, true, 0, false, 523.0f},   {5, 0.6f, false, 0, true, 523.0f},
        {6, 0.25f, true, 0, false, 523.0f},  {7, 0.0f, false, 0, false, 4100.0f},
        {8, 0.9f, true, 0, true, 523.0f},    {9, 0.0f, false, 0, false, 523.0f},
        {12, 0.4f, true, 0, false, 523.0f},  {16, 0.3f, false, 0, true, 523.0f},
        {16, 0.1f, true, 0, false, 523.0f},  {3, 0.5f, true, 0, false, 61000.0f},
        {5, 0.2f, true, 1, false, 523.0f},   {6, 0.0f, false, 2, false, 523.0f},
        {8, 0.7f, true, 3, true, 523.0f},    {10, 0.3f, false, 4, false, 523.0f},
        // Low pitches, where a voice's sixteen reads lie within a few dozen
        // samples (up to about 90 Hz) and are read through one window.
        {6, 0.25f, true, 0, false, 65.0f},   {4, 0.0f, false, 0, false, 89.0f},
        {16, 0.6f, false, 0, false, 41.0f},  {8, 0.45f, true, 0, false, 7.0f},
        // Groups of one to three voices on sixteen lanes, alone and as the
        // last group after a full one, through the window reads and not.
        {3, 0.0f, false, 0, false, 523.0f},  {3, 0.55f, true, 0, false, 80.0f},
        {1, 0.0f, false, 0, false, 70.0f},   {2, 0.8f, true, 0, false, 150.0f},
        {10, 0.5f, false, 0, false, 523.0f}, {11, 0.35f, true, 0, false, 523.0f},
        {11, 0.35f, true, 0, false, 60.0f},  {13, 0.2f, true, 0, true, 523.0f},
    };
    const int lengths[] = {64, 37, 5, 8, 130, 64, 1, 71, 256, 15};
    const int wholeLengths[] = {64, 8, 16, 37, 27, 64, 256, 5, 59, 128, 24, 40};
    std::vector<float> ratios(256);
    for (std::size_t i = 0; i < ratios.size(); ++i) ratios[i] = 1.0f + 0.013f * static_cast<float>(i % 11);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "unison " << c.unison << " position " << c.position << " moving "
                                        << c.moving << " warp " << c.warp << " frequency " << c.frequency);
        UnisonSettings s = plain(table.get(), c.frequency);
        s.unison = c.unison;
        s.detune = 31.0f;
        s.driftAmount = 6.0f;
        s.driftRate = 0.7f;
        s.width = 0.6f;
        s.warpMode = c.warp;
        s.warpAmount = 0.35f;
        s.ratios = c.ratios ? ratios.data() : nullptr;
        const UnisonOscillator start = started(77u);
        const auto positionAt = [&](int block) {
            return c.moving ? c.position + 0.07f * static_cast<float>(block % 4) : c.position;
        };
        expectLevelAsFourLanes(GetParam(), start, s, lengths, positionAt);
        expectLevelAsFourLanes(GetParam(), start, s, wholeLengths, positionAt);
    }
}

// The eight-lane reads at the edges of their shortcuts: phases exactly 1
// (the range test's limit), just inside and outside the frame's ends where
// the reads wrap, increments of nearly a cycle, a position that moves below
// the first frame, drift phases at zero, tiny, on quarter turns and
// stepping a cycle and more at once, and increments of an exact power of two
// (no detune or drift) whose steps land exactly on 1; the four-lane reads'
// bits every time.
TEST_P(UnisonWideReads, GiveTheFourLaneBitsAtTheEdges) {
    auto table = makeAnalogStackTable();
    const float justBelowStart = std::nextafter(1.0f / 2048.0f, 0.0f);
    const float lastInside = std::nextafter(2046.0f / 2048.0f, 0.0f);
    const float topPhase = std::nextafter(1.0f, 0.0f);
    struct Case {
        int unison;
        float frequency;
        float position;
        bool moving;
        float driftRate;  // Hz; 1125 steps 1.5 cycles per move at 48 kHz
        std::vector<float> phases;  // voice k's starting phase and drift phase, the rest random
        bool spread = true;  // detune and drift; without, 375 Hz steps 2^-7 exactly
    };
    const Case cases[] = {
        {7, 523.0f, 0.25f, true, 0.0f,
         {1.0f, 0.0f, topPhase, 1.0f / 2048.0f, justBelowStart, 2046.0f / 2048.0f, lastInside}},
        {4, 523.0f, 0.0f, false, 0.0f, {0.0f, 1.0f / 2048.0f, 1.0e-6f, 0.125f}},
        {3, 47990.0f, 0.5f, false, 1125.0f, {topPhase, 1.0f, 0.5f}},
        {8, 47990.0f, -0.3f, true, 0.3f, {topPhase, topPhase, 0.0f, 1.0f, lastInside, 0.25f, 0.75f, justBelowStart}},
        {9, 1.0f, -0.2f, true, 750.0f, {1.0f, 0.0f, lastInside, 2046.0f / 2048.0f, justBelowStart, 1.0f / 2048.0f}},
        {4, 375.0f, 0.4f, true, 0.0f, {0.5f, 0.25f, 0.75f, 0.0f}, false},
        {6, 375.0f, 0.0f, false, 0.0f, {0.5f, 0.0078125f, 0.984375f, 0.125f, 0.625f, 0.0f}, false},
        // A low pitch's window reads beside the frame's ends and across the wrap.
        {6, 65.0f, 0.3f, true, 0.0f,
         {2047.5f / 2048.0f, lastInside, 2030.0f / 2048.0f, 1.0f / 2048.0f, justBelowStart, 2000.0f / 2048.0f}},
    };
    const int lengths[] = {64, 8, 57, 256, 16};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "unison " << c.unison << " frequency " << c.frequency << " position "
                                        << c.position);
        UnisonSettings s = plain(table.get(), c.frequency);
        s.unison = c.unison;
        s.detune = c.spread ? 19.0f : 0.0f;
        s.width = 0.7f;
        s.driftAmount = c.spread ? 9.0f : 0.0f;
        s.driftRate = c.driftRate;
        UnisonOscillator start = started(5u);
        for (std::size_t k = 0; k < c.phases.size(); ++k) start.phase[k] = start.driftPhase[k] = c.phases[k];
        expectLevelAsFourLanes(GetParam(), start, s, lengths, [&](int block) {
            return c.moving ? c.position + 0.11f * static_cast<float>(block % 3) : c.position;
        });
    }
}

// A phase or an increment that is not a number (a poisoned state) is never
// read as a table index: the block comes out marked not finite either way.
TEST_P(UnisonAtLevel, PhasesOutOfRangeMarkTheBlockNotFinite) {
    auto table = makeAnalogStackTable();
    for (const float bad : {std::nanf(""), -0.5f, 3.0f}) {
        UnisonSettings s = plain(table.get(), 440.0f);
        s.unison = 4;
        UnisonOscillator o;
        o.setSimdLevel(GetParam());
        std::uint32_t seed = 99u;
        o.startNote(&seed);
        o.randomizePhases(&seed);
        o.phase[2] = bad;
        std::vector<float> l(64), r(64);
        o.render(l.data(), r.data(), 64, s);
        EXPECT_TRUE(std::isnan(l[0])) << bad;
    }
    UnisonSettings s = plain(table.get(), std::numeric_limits<float>::infinity());
    s.unison = 3;
    UnisonOscillator o;
    o.setSimdLevel(GetParam());
    std::vector<float> l(64), r(64);
    o.render(l.data(), r.data(), 64, s);
    o.render(l.data(), r.data(), 64, s);
    EXPECT_TRUE(std::isnan(l[0]));
}

// An oscillator without a table writes silence over whatever the buffers
// held, at every level and block length.
TEST_P(UnisonAtLevel, NoTableWritesSilence) {
    for (const int n : {64, 8, 37}) {
        UnisonSettings s = plain(nullptr, 440.0f);
        s.unison = 6;
        UnisonOscillator o = started(3u);
        o.setSimdLevel(GetParam());
        std::vector<float> l(64, 0.5f), r(64, -0.5f);
        o.render(l.data(), r.data(), n, s);
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(float_bits::bitsOf(l[i]), 0u) << "length " << n << " sample " << i;
            ASSERT_EQ(float_bits::bitsOf(r[i]), 0u) << "length " << n << " sample " << i;
        }
    }
}

// Adding the samples into a destination at two gains (as a voice mixes its
// oscillators) gives the bits of rendering them and adding them after, with
// the reads of every level, in blocks that run entirely on the eight lanes
// and in blocks that do not, with one group of voices or two, and without a
// table; a block that is not finite leaves NaN in the destination.
TEST_P(UnisonAtLevel, RenderAddedAddsTheRenderedSamples) {
    auto table = makeAnalogStackTable();
    struct Case {
        int unison;
        bool moving;
        bool ratios;
        bool hasTable;
    };
    const Case cases[] = {
        {1, false, false, true}, {4, false, false, true}, {6, true, false, true},
        {9, true, false, true},  {16, false, true, true}, {5, false, false, false},
    };
    const int lengths[] = {64, 8, 37, 27, 64, 256, 5, 40};
    std::vector<float> ratios(256);
    for (std::size_t i = 0; i < ratios.size(); ++i) ratios[i] = 1.0f + 0.009f * static_cast<float>(i % 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "unison " << c.unison << " moving " << c.moving << " ratios " << c.ratios
                                        << " table " << c.hasTable);
        UnisonSettings s = plain(c.hasTable ? table.get() : nullptr, 197.0f);
        s.unison = c.unison;
        s.detune = 23.0f;
        s.driftAmount = 6.0f;
        s.driftRate = 0.5f;
        s.width = 0.65f;
        s.ratios = c.ratios ? ratios.data() : nullptr;
        UnisonOscillator added = started(808u);
        UnisonOscillator rendered = started(808u);
        added.setSimdLevel(GetParam());
        rendered.setSimdLevel(GetParam());
        const float gainL = 0.61f;
        const float gainR = 0.37f;
        std::vector<float> scratchL(256), scratchR(256), l(256), r(256);
        int block = 0;
        for (const int n : lengths) {
            s.position = c.moving ? 0.2f + 0.13f * static_cast<float>(block % 4) : 0.3f;
            // Destinations that already hold a signal, the same on both sides.
            std::vector<float> al(256), ar(256), rl(256), rr(256);
            for (int i = 0; i < 256; ++i) al[i] = rl[i] = ar[i] = rr[i] = 0.01f * static_cast<float>(i % 17) - 0.08f;
            added.renderAdded(al.data(), ar.data(), gainL, gainR, scratchL.data(), scratchR.data(), n, s);
            rendered.render(l.data(), r.data(), n, s);
            for (int i = 0; i < n; ++i) {
                rl[i] += gainL * l[i];
                rr[i] += gainR * r[i];
            }
            for (int i = 0; i < 256; ++i) {
                ASSERT_EQ(float_bits::bitsOf(al[i]), float_bits::bitsOf(rl[i])) << "block " << block << " sample " << i;
                ASSERT_EQ(float_bits::bitsOf(ar[i]), float_bits::bitsOf(rr[i])) << "block " << block << " sample " << i;
            }
            ++block;
        }
    }
    for (const int n : {64, 37}) {
        UnisonSettings s = plain(table.get(), 440.0f);
        s.unison = 4;
        UnisonOscillator o = started(99u);
        o.setSimdLevel(GetParam());
        o.phase[1] = std::nanf("");
        std::vector<float> al(64, 0.25f), ar(64, 0.25f), scratchL(64), scratchR(64);
        o.renderAdded(al.data(), ar.data(), 0.5f, 0.5f, scratchL.data(), scratchR.data(), n, s);
        EXPECT_TRUE(std::isnan(al[0]) && std::isnan(ar[0])) << "length " << n;
    }
}

// The mip level and the voices' norm are taken over from the block before
// while its pitch, rate and voice count stay: a block that changes any of
// them reads as an oscillator that never rendered one (every sample and
// phase the same bits), across mip levels up and down and at the same pitch.
TEST_P(UnisonAtLevel, ABlockAtANewPitchOrCountReadsAsAFreshChoice) {
    auto table = makeAnalogStackTable();
    struct Case {
        float fromHz, toHz;
        double fromRate, toRate;
        int fromCount, toCount;
    };
    const Case cases[] = {
        {220.0f, 3520.0f, kRate, kRate, 6, 6},   {3520.0f, 55.0f, kRate, kRate, 4, 4},
        {440.0f, 440.0f, kRate, kRate, 6, 6},    {440.0f, 440.0f, kRate, 96000.0, 3, 3},
        {880.0f, 880.0f, kRate, kRate, 6, 2},    {110.0f, 7000.0f, 96000.0, kRate, 1, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fromHz << " Hz x" << c.fromCount << " to " << c.toHz << " Hz x"
                                        << c.toCount << " rate " << c.toRate);
        UnisonSettings s = plain(table.get(), c.fromHz);
        s.rate = c.fromRate;
        s.unison = c.fromCount;
        s.detune = 19.0f;
        s.width = 0.5f;
        UnisonOscillator carried = started(4242u);
        carried.setSimdLevel(GetParam());
        std::vector<float> l(64), r(64), fl(64), fr(64);
        carried.render(l.data(), r.data(), 64, s);
        UnisonOscillator fresh = carried;
        fresh.mipKnown = false;
        fresh.normCount = 0;
        s.frequency = c.toHz;
        s.rate = c.toRate;
        s.unison = c.toCount;
        carried.render(l.data(), r.data(), 64, s);
        fresh.render(fl.data(), fr.data(), 64, s);
        for (int i = 0; i < 64; ++i) {
            ASSERT_EQ(float_bits::bitsOf(l[i]), float_bits::bitsOf(fl[i])) << "sample " << i;
            ASSERT_EQ(float_bits::bitsOf(r[i]), float_bits::bitsOf(fr[i])) << "sample " << i;
        }
        for (int k = 0; k < c.toCount; ++k)
            ASSERT_EQ(float_bits::bitsOf(carried.phase[k]), float_bits::bitsOf(fresh.phase[k])) << "voice " << k;
    }
}

// The drift and the steps of the voices a block plays move alone: voices
// that join later (a unison raised mid-note) start from the drift they had
// when they last played, at every level as at four lanes.
TEST_P(UnisonWideReads, VoicesJoiningMidNoteDriftAsAtFourLanes) {
    auto table = makeAnalogStackTable();
    for (const auto& [before, after] : {std::pair{6, 8}, std::pair{3, 11}, std::pair{8, 16}, std::pair{13, 16}}) {
        SCOPED_TRACE(testing::Message() << before << " voices, then " << after);
        UnisonSettings s = plain(table.get(), 330.0f);
        s.detune = 21.0f;
        s.driftAmount = 9.0f;
        s.driftRate = 3.0f;
        s.width = 0.7f;
        UnisonOscillator wide = started(777u);
        UnisonOscillator narrow = started(777u);
        wide.setSimdLevel(GetParam());
        narrow.setSimdLevel(SimdLevel::Sse2);
        // Every voice plays first, so that each has a drift of its own.
        const int counts[] = {16, before, before, before, after, after};
        std::vector<float> lw(64), rw(64), ln(64), rn(64);
        int block = 0;
        for (const int count : counts) {
            s.unison = count;
            wide.render(lw.data(), rw.data(), 64, s);
            narrow.render(ln.data(), rn.data(), 64, s);
            for (int i = 0; i < 64; ++i) {
                ASSERT_EQ(float_bits::bitsOf(lw[i]), float_bits::bitsOf(ln[i])) << "block " << block << " sample " << i;
                ASSERT_EQ(float_bits::bitsOf(rw[i]), float_bits::bitsOf(rn[i])) << "block " << block << " sample " << i;
            }
            ++block;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, UnisonAtLevel, orvanta::test::kEverySimdLevel, orvanta::test::simdLevelName);
INSTANTIATE_TEST_SUITE_P(Levels, UnisonWideReads, orvanta::test::kWideSimdLevels, orvanta::test::simdLevelName);

} // namespace unison_oscillator_test
} // namespace
