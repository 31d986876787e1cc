#include "engine/dsp/common/denormal.h"
#include "engine/dsp/common/tanh_single.h"
#include "engine/dsp/common/interpolate.h"
#include "engine/dsp/common/random.h"
#include "engine/dsp/effects/tape.h"
#include "float_bits.h"
#include "fx_test_support.h"
#include "tests/support/simd_levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <memory>
#include <numbers>
#include <vector>

namespace {
namespace tape_test {

using namespace lumo::dsp;

namespace {

std::unique_ptr<Tape> makeTape(double rate) {
    auto t = std::make_unique<Tape>();
    t->mix.request(1.0f);
    t->prepare(rate);
    t->inactive = false;
    return t;
}

void run(Tape& t, std::vector<float>& l, std::vector<float>& r) {
    fxtest::runBlocks([&](float* a, float* b, int n) { t.process(a, b, n); }, l, r);
}

std::vector<float> noise(std::size_t n, float level, std::uint32_t s = 3) {
    std::vector<float> x(n);
    for (float& v : x) {
        s = s * 1664525u + 1013904223u;
        v = level * (static_cast<float>(s >> 8) / 8388608.0f - 1.0f);
    }
    return x;
}

class TapeWobbleAtLevel : public orvanta::test::AtSimdLevel {};
class TapeAtLevel : public orvanta::test::AtSimdLevel {};

} // namespace

TEST(Tape, DeEmphasisInvertsPreEmphasis) {
    for (double rate : {44100.0, 96000.0}) {
        auto t = makeTape(rate);
        const auto x = noise(5000, 0.8f);
        float pre = 0.0f, in = 0.0f, out = 0.0f;
        for (float v : x) ASSERT_NEAR(t->deEmphasis(t->preEmphasis(v, pre), in, out), v, 2e-6f);
    }
}

TEST(Tape, StillTapeIsATenMillisecondDelayThroughTheSaturation) {
    // Wow and flutter 0 and tone 0.5: pre-emphasis, exactly 441 samples of
    // delay at 44.1 kHz, tanh(x g + bias) x make-up, the 38 Hz DC blocker and
    // the de-emphasis. The reference runs the same chain in double precision.
    const double rate = 44100.0;
    auto t = makeTape(rate);
    t->setDrive(0.5f); // g = 4, make-up 0.7 / tanh(2.8)
    t->bias = 0.1f;
    const auto x = noise(6000, 0.6f);
    auto l = x, r = x;
    run(*t, l, r);

    const double f = std::exp(-17119.1666879415 / rate);
    const double rr = std::exp(-240.58316541190635 / rate);
    const double g = 4.0, makeUp = 0.7 / std::tanh(2.8);
    double pre = 0.0, dcIn = 0.0, dcOut = 0.0, deIn = 0.0, deOut = 0.0;
    std::vector<double> e(x.size());
    for (std::size_t n = 0; n < x.size(); ++n) {
        pre += (x[n] - pre) * (1.0 - f);
        e[n] = x[n] + 0.7 * (x[n] - pre);
        const double delayed = n >= 441 ? e[n - 441] : 0.0;
        const double s = std::tanh(delayed * g + 0.1) * makeUp;
        const double dc = s - dcIn + rr * dcOut;
        dcIn = s;
        dcOut = dc;
        const double d = (dc - f * deIn + 1.7 * f * deOut) / (1.0 + 0.7 * f);
        deIn = dc;
        deOut = d;
        ASSERT_NEAR(l[n], d, 2e-4) << n;
        ASSERT_EQ(l[n], r[n]);
    }
}

TEST(Tape, ToneSettings) {
    // Small signals keep the saturation linear; comparing each tone with tone
    // 0.5 leaves only the tone filter: a one-pole low-pass at 2 kHz for tone 0,
    // the +6 dB high shelf at 4 kHz for tone 1.
    const double rate = 48000.0;
    auto response = [&](float tone, double freq) {
        auto t = makeTape(rate);
        t->setTone(tone);
        std::vector<float> l(24000);
        for (std::size_t i = 0; i < l.size(); ++i)
            l[i] = 1e-3f * static_cast<float>(std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(i) / rate));
        auto r = l;
        run(*t, l, r);
        return fxtest::sineAmplitude(l, 4000, 24000, rate, freq);
    };
    const double c = 1.0 - std::exp(-2.0 * std::numbers::pi * 2000.0 / rate);
    for (double f : {500.0, 2000.0, 8000.0}) {
        const double w = 2.0 * std::numbers::pi * f / rate;
        const double onePole = c / std::abs(std::complex<double>(1.0, 0.0) - (1.0 - c) * std::polar(1.0, -w));
        EXPECT_NEAR(fxtest::db(response(0.0f, f) / response(0.5f, f)), fxtest::db(onePole), 0.05) << f;
        const auto shelf = Biquad::highShelf(rate, 4000.0, 0.7071067811865476, 6.0);
        EXPECT_NEAR(fxtest::db(response(1.0f, f) / response(0.5f, f)), Biquad::magnitudeDb(shelf, rate, f), 0.05) << f;
    }
}

TEST(Tape, BiasOffsetIsBlocked) {
    auto t = makeTape(48000.0);
    t->bias = 0.3f;
    t->setDrive(1.0f);
    std::vector<float> l(96000), r;
    for (std::size_t i = 0; i < l.size(); ++i) l[i] = 0.5f * std::sin(0.03f * static_cast<float>(i));
    r = l;
    run(*t, l, r);
    double mean = 0.0;
    for (std::size_t i = 48000; i < l.size(); ++i) mean += l[i];
    mean /= 48000.0;
    EXPECT_LT(std::fabs(mean), 1e-3);
}

TEST(TapeWobble, SegmentsMoveAtLeastHalfAwayAndStayInRange) {
    TapeWobble w;
    w.prepare(44100.0);
    w.seedGenerators(0x12345678u);
    EXPECT_EQ(w.from, 0.0); // the first segment starts at 0
    for (int i = 0; i < 20000; ++i) {
        ASSERT_GE(w.to, -1.0);
        ASSERT_LE(w.to, 1.0);
        ASSERT_GE(std::fabs(w.to - w.from), 0.5 - 1e-12);
        ASSERT_GT(w.duration, 0.0);
        // (0.6 .. 1.0) x 1.153 units per second.
        ASSERT_LE(w.duration, std::fabs(w.to - w.from) / (0.6 * 1.153) + 1e-12);
        w.nextSegment();
    }
}

TEST(TapeWobble, DelayStaysWithinItsDepthsAndTheLine) {
    auto t = makeTape(44100.0);
    t->wobble.setDepths(1.0f, 1.0f);
    const float reach = 0.0085f * 44100.0f; // 8 ms of wow plus 0.5 ms of flutter
    float lo = 1e9f, hi = -1e9f;
    for (int i = 0; i < 441000; ++i) {
        const float m = t->wobble.step();
        lo = std::min(lo, m);
        hi = std::max(hi, m);
    }
    EXPECT_GE(lo, -reach);
    EXPECT_LE(hi, reach);
    EXPECT_GT(hi - lo, 0.5f * reach); // it does move
    // The longest delay (10 + 8.5 ms) plus the read's older neighbour stays
    // inside the 64 ms line.
    EXPECT_LT(t->baseDelay + reach + 2.0f, static_cast<float>(t->lineLength));
}

TEST(TapeWobble, SeedsRestartTheSameMotion) {
    EXPECT_EQ(tapeFlutterSeed(0x4F7276616E746178ull),
              foldRaw32(streamKey("tape-flutter", 0x4F7276616E746178ull)));
    auto a = makeTape(48000.0), b = makeTape(48000.0);
    a->wobble.setDepths(0.5f, 0.5f);
    b->wobble.setDepths(0.5f, 0.5f);
    a->setSeed(77);
    b->setSeed(77);
    std::vector<float> ma, mb;
    for (int i = 0; i < 1000; ++i) ma.push_back(a->wobble.step());
    for (int i = 0; i < 1000; ++i) mb.push_back(b->wobble.step());
    EXPECT_EQ(ma, mb);
    b->setSeed(78);
    std::vector<float> mc;
    for (int i = 0; i < 1000; ++i) mc.push_back(b->wobble.step());
    EXPECT_NE(ma, mc);
    // A reset starts the motion of the stored seed over.
    a->reset();
    std::vector<float> md;
    for (int i = 0; i < 1000; ++i) md.push_back(a->wobble.step());
    EXPECT_EQ(ma, md);
    // Seed 0 and the golden constant still make running generators.
    b->setSeed(0);
    EXPECT_EQ(b->wobble.flutterGenerator, 1u);
    b->setSeed(0x9e3779b9u);
    // The wow generator started at 1 and drew the first segment's two values.
    EXPECT_EQ(b->wobble.wowGenerator, XorShift32::step(XorShift32::step(1u)));
}

TEST_P(TapeWobbleAtLevel, StepsInChunksAreTheSingleSteps) {
    // steps() over chunks of every size up to its limit gives the values and
    // leaves the state of step() called once per sample, bit for bit: at rates
    // where a wow segment ends every few chunks (at 100 Hz up to twice within
    // one chunk) and at full depths as well as without wow or flutter. A still
    // tape only advances its wobble, in runs of samples that neither wrap the
    // phase nor end a segment, their phase terms computed ahead: advance()
    // over chunks keeps the state of one sample at a time, at 192 kHz too
    // (where the jitter outweighs the 6 Hz increment, so the phase also wraps
    // below 0) and at 100 Hz (where no run fits), over several whole chunks
    // at once too. The flutter terms come from four lanes of the generator at
    // SSE2, from eight at AVX2 and above; whole chunks of advance() take
    // theirs from terms made several chunks ahead.
    struct Case {
        double rate;
        float wow, flutter;
        std::uint32_t seed;
        int chunk;
        bool advancing = false; // advance() instead of steps()
    };
    const Case cases[] = {{48000.0, 1.0f, 1.0f, 5, 64}, {44100.0, 0.3f, 0.0f, 9, 61}, {1000.0, 1.0f, 0.5f, 11, 1},
                          {100.0, 1.0f, 1.0f, 13, 64},  {100.0, 0.0f, 1.0f, 17, 37}, {1000.0, 0.5f, 1.0f, 0, 0},
                          {44100.0, 0.0f, 0.0f, 3, 64, true}, {192000.0, 0.0f, 0.0f, 7, 0, true},
                          {1000.0, 0.0f, 0.0f, 0, 17, true},  {100.0, 0.0f, 0.0f, 13, 64, true},
                          {48000.0, 0.0f, 0.0f, 21, 200, true}, {1000.0, 0.0f, 0.0f, 23, 512, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        SCOPED_TRACE(c.chunk);
        SCOPED_TRACE(c.advancing ? "advance" : "steps");
        TapeWobble chunked, single;
        chunked.setSimdLevel(GetParam());
        for (TapeWobble* w : {&chunked, &single}) {
            w->prepare(c.rate);
            w->setDepths(c.wow, c.flutter);
            w->seedGenerators(c.seed);
        }
        int segments = 0, wraps = 0;
        double end = chunked.to;
        float out[TapeWobble::kMaxSteps];
        for (int k = 0, done = 0; done < 40000; ++k) {
            // Chunk 0 stands for sizes 1 .. 64 in turn.
            const int frames = c.chunk > 0 ? c.chunk : 1 + k % TapeWobble::kMaxSteps;
            if (c.advancing) chunked.advance(frames);
            else chunked.steps(out, frames);
            for (int i = 0; i < frames; ++i) {
                const float before = single.flutterPhase;
                if (c.advancing) single.advance();
                else ASSERT_EQ(float_bits::bitsOf(out[i]), float_bits::bitsOf(single.step())) << done + i;
                if (std::fabs(single.flutterPhase - before) > 1.0f) ++wraps;
            }
            done += frames;
            ASSERT_EQ(float_bits::bitsOf(chunked.flutterPhase), float_bits::bitsOf(single.flutterPhase)) << done;
            ASSERT_EQ(chunked.progress, single.progress) << done;
            if (chunked.to != end) ++segments;
            end = chunked.to;
        }
        EXPECT_EQ(chunked.flutterPhase, single.flutterPhase);
        EXPECT_EQ(chunked.flutterGenerator, single.flutterGenerator);
        EXPECT_EQ(chunked.wowGenerator, single.wowGenerator);
        EXPECT_EQ(chunked.progress, single.progress);
        EXPECT_GE(wraps, 1);
        if (c.rate <= 1000.0) {
            EXPECT_GE(segments, 10);
        }
    }
}

TEST_P(TapeWobbleAtLevel, AdvanceAfterWhateverMovedTheGeneratorIsTheSingleSteps) {
    // Whole chunks of advance() take their flutter terms from a look-ahead
    // made for several chunks at once. Between them the generator moves by
    // other paths (steps(), a part chunk, a new seed, the same seed again, a
    // new rate, another level); every advance() after that still leaves the
    // state of step() called once per sample.
    TapeWobble chunked, single;
    for (TapeWobble* w : {&chunked, &single}) {
        w->prepare(48000.0);
        w->setDepths(0.7f, 0.9f);
        w->seedGenerators(31);
    }
    chunked.setSimdLevel(GetParam());
    float out[TapeWobble::kMaxSteps];
    auto expectSame = [&](const char* after) {
        SCOPED_TRACE(after);
        ASSERT_EQ(float_bits::bitsOf(chunked.flutterPhase), float_bits::bitsOf(single.flutterPhase));
        ASSERT_EQ(chunked.progress, single.progress);
        ASSERT_EQ(chunked.flutterGenerator, single.flutterGenerator);
        ASSERT_EQ(chunked.wowGenerator, single.wowGenerator);
    };
    auto advance = [&](int frames) {
        chunked.advance(frames);
        for (int i = 0; i < frames; ++i) single.advance();
        expectSame("advance");
    };
    auto steps = [&](int frames) {
        chunked.steps(out, frames);
        for (int i = 0; i < frames; ++i) ASSERT_EQ(float_bits::bitsOf(out[i]), float_bits::bitsOf(single.step()));
        expectSame("steps");
    };
    advance(64);
    advance(128);
    steps(64);     // the generator a chunk past the look-ahead's next
    advance(64);
    advance(37);   // a part chunk
    advance(64);
    for (TapeWobble* w : {&chunked, &single}) w->seedGenerators(31);
    advance(192);  // the same seed: its look-ahead made anew or found
    for (TapeWobble* w : {&chunked, &single}) w->seedGenerators(32);
    advance(64);
    for (TapeWobble* w : {&chunked, &single}) w->prepare(44100.0); // another increment
    advance(64);
    chunked.setSimdLevel(GetParam() == SimdLevel::Sse2 ? SimdLevel::Avx2 : SimdLevel::Sse2);
    advance(64);
    advance(512);
}

TEST_P(TapeWobbleAtLevel, CallPatternsLeaveTheStateOfOneCall) {
    // The wobble's state after calls of 1, 7, 13 or 64 samples, or of mixed
    // sizes, advanced or stepped with their values, is the state one
    // advance() over all the samples leaves, bit for bit: the phase's groups
    // and the segment's progress counted across calls. At 48 kHz the phase
    // wraps now and then, at 192 kHz it also wraps below 0, and at 1 kHz
    // segments end every few hundred samples.
    struct Case {
        double rate;
        std::uint32_t seed;
        std::vector<int> sizes; // in turn
        bool stepping;          // steps() instead of advance() for every other call
    };
    const Case cases[] = {
        {48000.0, 5, {1}, false},   {48000.0, 6, {7}, false},   {1000.0, 7, {13}, false},
        {192000.0, 8, {64}, false}, {1000.0, 9, {1}, true},     {48000.0, 10, {7}, true},
        {192000.0, 11, {13}, true}, {1000.0, 12, {64}, true},
        {48000.0, 13, {64, 7, 1, 13, 64, 64, 3, 128, 40, 64}, false},
        {1000.0, 14, {5, 64, 64, 59, 512, 1, 63, 2}, true},
        {192000.0, 15, {200, 13, 64, 8, 8, 64, 1, 7}, true},
    };
    constexpr int kTotal = 30000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        SCOPED_TRACE(c.seed);
        TapeWobble split, once;
        for (TapeWobble* w : {&split, &once}) {
            w->setSimdLevel(GetParam());
            w->prepare(c.rate);
            w->setDepths(0.6f, 0.8f);
            w->seedGenerators(c.seed);
        }
        float out[TapeWobble::kMaxSteps];
        int done = 0;
        for (std::size_t k = 0; done < kTotal; ++k) {
            const int frames = std::min(c.sizes[k % c.sizes.size()], kTotal - done);
            if (c.stepping && k % 2 == 1) {
                for (int i = 0; i < frames; i += TapeWobble::kMaxSteps)
                    split.steps(out, std::min(frames - i, TapeWobble::kMaxSteps));
            } else {
                split.advance(frames);
            }
            done += frames;
        }
        once.advance(kTotal);
        EXPECT_EQ(float_bits::bitsOf(split.flutterPhase), float_bits::bitsOf(once.flutterPhase));
        EXPECT_EQ(float_bits::bitsOf(split.flutterBase), float_bits::bitsOf(once.flutterBase));
        EXPECT_EQ(float_bits::bitsOf(split.flutterSum), float_bits::bitsOf(once.flutterSum));
        EXPECT_EQ(split.flutterCount, once.flutterCount);
        EXPECT_EQ(split.flutterGenerator, once.flutterGenerator);
        EXPECT_EQ(split.progress, once.progress);
        EXPECT_EQ(split.segmentStart, once.segmentStart);
        EXPECT_EQ(split.segmentSteps, once.segmentSteps);
        EXPECT_EQ(split.to, once.to);
        EXPECT_EQ(split.wowGenerator, once.wowGenerator);
    }
}

TEST(TapeWobble, PhaseAndProgressStayCloserToTheExactWalkThanStepByStepSums) {
    // The same walk in higher precision: the flutter phase from the same
    // float terms summed in double and wrapped by the same 2 pi, the wow's
    // progress as steps x per-sample pace in long double. The grouped phase
    // (one rounding at the phase's size per step, none carried over) and the
    // progress from the segment's start (one product, one sum) stay closer
    // to it than a float phase and a double progress summed step by step.
    // Over the first wow segment (some 15000 to 200000 samples), phase errors
    // as the root mean square over every step and at the end. The depths only
    // scale the sine of the phase and the wow made from the progress.
    struct Case {
        double rate;
        std::uint32_t seed;
    };
    const Case cases[] = {{44100.0, 1}, {44100.0, 0x12345678u}, {48000.0, 77}, {96000.0, 5}, {192000.0, 0xdeadbeefu},
                          {22050.0, 31}};
    constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
    auto distance = [&](double a, double b) {
        const double d = std::fabs(a - b);
        return std::min(d, static_cast<double>(kTwoPi) - d);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        SCOPED_TRACE(c.seed);
        TapeWobble w;
        w.prepare(c.rate);
        w.seedGenerators(c.seed);
        std::uint32_t generator = c.seed == 0 ? 1u : c.seed;
        const float increment = w.flutterIncrement;
        const double to = w.to;
        const long double pace = w.perSample;
        float serialPhase = 0.0f;
        double exactPhase = 0.0;
        double serialProgress = 0.0;
        double groupedSquares = 0.0, serialSquares = 0.0;
        long long n = 0;
        for (; static_cast<long double>(n + 1) * pace < 0.999L; ++n) {
            w.advance();
            ASSERT_EQ(w.to, to); // still the first segment
            const float term = 0.002f * (2.0f * xorshiftUniform(generator) - 1.0f) + increment;
            serialPhase += term;
            if (serialPhase >= kTwoPi) serialPhase -= kTwoPi;
            else if (serialPhase < 0.0f) serialPhase += kTwoPi;
            exactPhase += static_cast<double>(term);
            if (exactPhase >= static_cast<double>(kTwoPi)) exactPhase -= static_cast<double>(kTwoPi);
            else if (exactPhase < 0.0) exactPhase += static_cast<double>(kTwoPi);
            serialProgress += w.perSample;
            groupedSquares += std::pow(distance(w.flutterPhase, exactPhase), 2.0);
            serialSquares += std::pow(distance(serialPhase, exactPhase), 2.0);
        }
        ASSERT_GT(n, 10000);
        const double groupedRms = std::sqrt(groupedSquares / static_cast<double>(n));
        const double serialRms = std::sqrt(serialSquares / static_cast<double>(n));
        const double groupedEnd = distance(w.flutterPhase, exactPhase);
        const double serialEnd = distance(serialPhase, exactPhase);
        const long double exactProgress = static_cast<long double>(n) * pace;
        const double groupedProgressError = static_cast<double>(std::fabs(w.progress - exactProgress));
        const double serialProgressError = static_cast<double>(std::fabs(serialProgress - exactProgress));
        EXPECT_LE(groupedRms, serialRms);
        EXPECT_LE(groupedEnd, serialEnd);
        EXPECT_LE(groupedProgressError, serialProgressError);
        EXPECT_LE(groupedProgressError, 2.3e-16);
    }
}

TEST_P(TapeAtLevel, AdvancedSilenceKeepsTheRunningTapesMotion) {
    // Silence advanced in spans of whole chunks, part chunks and many chunks
    // at once leaves the wobble and the write position where processing the
    // same silence does; sound afterwards comes out the same, bit for bit,
    // and so does the motion after that sound.
    auto running = makeTape(48000.0), resting = makeTape(48000.0);
    for (Tape* t : {running.get(), resting.get()}) {
        t->setSimdLevel(GetParam());
        t->setSeed(12345u);
        t->wobble.setDepths(0.8f, 1.0f);
        t->setDrive(0.6f);
    }
    auto expectSameMotion = [&](int span) {
        ASSERT_EQ(float_bits::bitsOf(resting->wobble.flutterPhase), float_bits::bitsOf(running->wobble.flutterPhase))
            << span;
        ASSERT_EQ(resting->wobble.progress, running->wobble.progress) << span;
        ASSERT_EQ(resting->wobble.flutterGenerator, running->wobble.flutterGenerator) << span;
        ASSERT_EQ(resting->wobble.wowGenerator, running->wobble.wowGenerator) << span;
        ASSERT_EQ(resting->writeIndex, running->writeIndex) << span;
    };
    std::vector<float> l(512), r(512);
    auto silence = [&](int span) {
        std::fill(l.begin(), l.begin() + span, 0.0f);
        std::fill(r.begin(), r.begin() + span, 0.0f);
        running->process(l.data(), r.data(), span);
        resting->advanceSilent(span);
        expectSameMotion(span);
    };
    const int spans[] = {64, 512, 64, 37, 64, 200, 128, 1, 64};
    for (int round = 0; round < 200; ++round)
        for (const int span : spans) silence(span);
    // Sound into both: the lines held only silence, so the same output.
    std::vector<float> la = noise(4096, 0.5f), ra = noise(4096, 0.4f, 9);
    std::vector<float> lb = la, rb = ra;
    run(*running, la, ra);
    run(*resting, lb, rb);
    for (std::size_t i = 0; i < la.size(); ++i) {
        ASSERT_EQ(float_bits::bitsOf(la[i]), float_bits::bitsOf(lb[i])) << i;
        ASSERT_EQ(float_bits::bitsOf(ra[i]), float_bits::bitsOf(rb[i])) << i;
    }
    expectSameMotion(0);
    for (const int span : spans) silence(span);
}

TEST(Tape, BlockSizesDoNotChangeTheOutput) {
    // The tape works in stages over up to 64 frames, four reads at a time
    // where they lie behind the writes; one frame per call runs every stage
    // sample by sample. Both give the same bits, with the delay swinging over
    // its whole range, at 1 kHz too (where the shortest delay is 1.5 samples
    // and the reads reach the sample being written).
    struct Case {
        double rate;
        float tone, wow, flutter;
        int block;
    };
    const Case cases[] = {{48000.0, 0.5f, 1.0f, 1.0f, 256}, {48000.0, 0.2f, 0.6f, 0.3f, 61},
                          {44100.0, 0.9f, 1.0f, 0.0f, 64},  {1000.0, 0.3f, 1.0f, 1.0f, 100},
                          {1000.0, 0.8f, 1.0f, 1.0f, 7},    {96000.0, 0.5f, 0.0f, 1.0f, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        SCOPED_TRACE(c.block);
        auto render = [&](int block) {
            auto t = makeTape(c.rate);
            t->setSeed(99);
            t->setDrive(0.7f);
            t->setTone(c.tone);
            t->bias = 0.1f;
            t->wobble.setDepths(c.wow, c.flutter);
            // Half a second, or 8 s at 1 kHz: long enough for the wow to
            // sweep the delay down to its shortest.
            std::vector<float> l = noise(std::max<std::size_t>(static_cast<std::size_t>(c.rate * 0.5), 8000), 0.9f, 5);
            std::vector<float> r = noise(l.size(), 0.5f, 6);
            fxtest::runBlocks([&](float* a, float* b, int n) { t->process(a, b, n); }, l, r, block);
            l.insert(l.end(), r.begin(), r.end());
            return l;
        };
        const auto one = render(1);
        const auto blocks = render(c.block);
        ASSERT_EQ(one.size(), blocks.size());
        for (std::size_t i = 0; i < one.size(); ++i) ASSERT_EQ(float_bits::bitsOf(one[i]), float_bits::bitsOf(blocks[i])) << i;
    }
}

namespace {

// The tape one sample at a time, both channels in turn, from the unit's own
// one-sample parts: the wobble's step, the emphasis pair, the Catmull-Rom
// read, tanh, the DC blocker, the tone filters and the mix.
void processOneByOne(Tape& t, float* left, float* right, int frames) {
    t.mix.begin();
    if (t.inactive || frames <= 0 || t.mix.silent()) return;
    const std::int32_t n = t.lineLength;
    float* io[2] = {left, right};
    std::vector<float>* lines[2] = {&t.lineLeft, &t.lineRight};
    for (int i = 0; i < frames; ++i) {
        const float delay = t.wobble.step() + t.baseDelay;
        const float m = t.mix.next();
        const double position = static_cast<double>(t.writeIndex) - static_cast<double>(delay);
        const double whole = std::floor(position);
        const float fraction = static_cast<float>(position - whole);
        const std::int32_t k = ((static_cast<std::int32_t>(whole) - 1) % n + n) % n;
        for (int c = 0; c < 2; ++c) {
            std::vector<float>& line = *lines[c];
            const float e = t.preEmphasis(io[c][i], t.preEmphasisStates[c]);
            auto tap = [&](int j) { return line[static_cast<std::size_t>((k + j) % n)]; };
            const float read = cubicInterpolate(tap(0), tap(1), tap(2), tap(3), fraction);
            line[static_cast<std::size_t>(t.writeIndex)] = e;
            const float s = tanhSingle(read * t.driveGain + t.bias) * t.makeUpGain;
            const float dc = flushTiny(s - t.dcInput[c] + t.dcCoefficient * t.dcOutput[c]);
            t.dcInput[c] = s;
            t.dcOutput[c] = dc;
            float d = t.deEmphasis(dc, t.deEmphasisInput[c], t.deEmphasisOutput[c]);
            if (t.tone < 0.5f) {
                t.toneLowPassStates[c] =
                    flushTiny(t.toneLowPassStates[c] + (d - t.toneLowPassStates[c]) * t.toneLowPassCoefficient);
                d = t.toneLowPassStates[c];
            } else if (t.tone > 0.5f) {
                d = Biquad::tick(t.toneShelf, t.toneShelfStates[c], d);
            }
            io[c][i] += (d - io[c][i]) * m;
        }
        t.writeIndex = (t.writeIndex + 1) % n;
    }
}

} // namespace

TEST_P(TapeAtLevel, ChunksMatchTheUnitRunOneSampleAtATime) {
    // The staged chunks give the bits of the one-sample chain, over block
    // sizes that end chunks and four-frame groups anywhere, with drive, tone,
    // bias and mix changed between blocks, across the whole drive and tone
    // range and both ends of the wobble (a still tape at whole and fractional
    // base delays), on loud noise, quiet noise (the polynomial side of tanh),
    // silence (flushed states) and noise near the flush floor (the recursive
    // filters run unflushed first and again flushed where a value fell below
    // it). A still tape reads a chunk's taps straight from the line where
    // they lie behind the chunk's writes: the base delays below take it to
    // either end of the line and just short of a chunk.
    struct Case {
        double rate;
        float wow, flutter;
        int block;
        float settings[2][4]; // drive, tone, bias, mix before and after half way
        float baseDelay = 0.0f; // samples; 0: the unit's own 10 ms
        float level = 1.0f;     // of the noise
        bool extremes = false;  // huge, subnormal and -0 samples, then infinities and NaN
    };
    const Case cases[] = {
        {48000.0, 1.0f, 1.0f, 256, {{0.35f, 0.5f, 0.0f, 1.0f}, {1.0f, 0.9f, 0.3f, 0.4f}}},
        {44100.0, 0.0f, 0.0f, 61, {{0.0f, 0.0f, 0.3f, 1.0f}, {0.7f, 1.0f, 0.0f, 1.0f}}},
        {48000.0, 0.4f, 0.7f, 3, {{0.8f, 0.55f, 0.1f, 0.5f}, {0.2f, 0.2f, 0.1f, 0.0f}}},
        {1000.0, 1.0f, 1.0f, 7, {{0.6f, 0.3f, 0.2f, 1.0f}, {1.0f, 0.5f, 0.0f, 1.0f}}},
        {96000.0, 0.2f, 1.0f, 1000, {{1.0f, 0.45f, 0.3f, 0.8f}, {0.0f, 0.6f, 0.0f, 1.0f}}},
        // A still tape whose base delay is not a whole number of samples.
        {30001.0, 0.0f, 0.0f, 64, {{0.9f, 0.7f, 0.2f, 1.0f}, {0.4f, 0.1f, 0.0f, 0.7f}}},
        // The line holds 2826 samples at 44.1 kHz: reads at its far end (the
        // oldest taps are where the chunk's later frames write), a chunk and
        // its taps behind, and less than a chunk behind.
        {44100.0, 0.0f, 0.0f, 64, {{0.6f, 0.5f, 0.1f, 1.0f}, {0.9f, 0.3f, 0.0f, 0.6f}}, 2817.25f},
        {44100.0, 0.0f, 0.0f, 64, {{0.6f, 0.5f, 0.1f, 1.0f}, {0.9f, 0.8f, 0.0f, 1.0f}}, 66.5f},
        {44100.0, 0.0f, 0.0f, 100, {{0.6f, 0.5f, 0.1f, 1.0f}, {0.9f, 0.3f, 0.0f, 1.0f}}, 65.0f},
        // Blocks shorter than a group of four frames.
        {44100.0, 0.0f, 0.0f, 3, {{0.5f, 0.4f, 0.2f, 1.0f}, {0.8f, 0.6f, 0.1f, 0.9f}}},
        // Noise around the flush floor of the recursive filters, without bias:
        // outputs below it, of either sign, now and then, still and moving.
        {44100.0, 0.0f, 0.0f, 64, {{0.0f, 0.5f, 0.0f, 1.0f}, {0.3f, 0.5f, 0.0f, 1.0f}}, 0.0f, 1e-15f},
        {48000.0, 1.0f, 1.0f, 64, {{0.0f, 0.5f, 0.0f, 1.0f}, {0.3f, 0.5f, 0.0f, 1.0f}}, 0.0f, 1e-15f},
        // The same with two frames after a chunk's last group of four, from
        // the line and gathered.
        {44100.0, 0.0f, 0.0f, 6, {{0.0f, 0.5f, 0.0f, 1.0f}, {0.3f, 0.5f, 0.0f, 1.0f}}, 0.0f, 1e-15f},
        {48000.0, 1.0f, 1.0f, 62, {{0.0f, 0.5f, 0.0f, 1.0f}, {0.3f, 0.5f, 0.0f, 1.0f}}, 0.0f, 1e-15f},
        // A still tape over wow segments ending and the flutter phase
        // wrapping (1.5 s), its chunks straight from the line.
        {4000.0, 0.0f, 0.0f, 32, {{0.5f, 0.5f, 0.0f, 1.0f}, {0.7f, 0.6f, 0.1f, 1.0f}}},
        // Huge, subnormal and negative-zero samples in the noise, infinities
        // and NaN at its end, into a still tape (the saturation a group of
        // frames ahead) and a moving one (its taps gathered), at full drive.
        {44100.0, 0.0f, 0.0f, 64, {{1.0f, 0.2f, 0.3f, 1.0f}, {1.0f, 0.8f, 0.0f, 0.6f}}, 0.0f, 1.0f, true},
        {48000.0, 1.0f, 1.0f, 50, {{1.0f, 0.7f, 0.1f, 1.0f}, {0.5f, 0.5f, 0.3f, 1.0f}}, 0.0f, 1.0f, true},
    };
    // At the level the stages run compiled for SSE2, for AVX2, or for AVX2
    // with their direct loop compiled for AVX-512.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        SCOPED_TRACE(c.block);
        auto chunked = makeTape(c.rate), single = makeTape(c.rate);
        chunked->setSimdLevel(GetParam());
        const std::size_t n = std::max<std::size_t>(static_cast<std::size_t>(c.rate * 0.4), 6000);
        std::vector<float> l = noise(n, 2.5f * c.level, 11), r = noise(n, 0.02f * c.level, 12);
        for (std::size_t i = n / 3; i < n / 3 + n / 8; ++i) l[i] = r[i] = 0.0f;
        if (c.extremes) {
            const float odd[] = {1e30f, -1e30f, 1e-40f, -1e-40f, -0.0f, 3e-39f, 2e20f};
            for (std::size_t i = 3, k = 0; i < n - 200; i += 29, ++k) {
                l[i] = odd[k % 7];
                r[i] = odd[(k + 3) % 7];
            }
            l[n - 150] = std::numeric_limits<float>::infinity();
            r[n - 120] = -std::numeric_limits<float>::infinity();
            l[n - 90] = r[n - 60] = std::numeric_limits<float>::quiet_NaN();
        }
        std::vector<float> wantL = l, wantR = r;
        for (Tape* t : {chunked.get(), single.get()}) {
            t->setSeed(31);
            t->wobble.setDepths(c.wow, c.flutter);
            if (c.baseDelay > 0.0f) t->baseDelay = c.baseDelay;
        }
        for (std::size_t i = 0; i < n; i += static_cast<std::size_t>(c.block)) {
            const int frames = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(c.block), n - i));
            const float* s = c.settings[i < n / 2 ? 0 : 1];
            for (Tape* t : {chunked.get(), single.get()}) {
                t->setDrive(s[0]);
                t->setTone(s[1]);
                t->bias = s[2];
                t->mix.request(s[3]);
            }
            chunked->process(l.data() + i, r.data() + i, frames);
            processOneByOne(*single, wantL.data() + i, wantR.data() + i, frames);
        }
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_TRUE(float_bits::sameBitsOrBothNaN(l[i], wantL[i])) << i << ": " << l[i] << ", want " << wantL[i];
            ASSERT_TRUE(float_bits::sameBitsOrBothNaN(r[i], wantR[i])) << i << ": " << r[i] << ", want " << wantR[i];
        }
        EXPECT_EQ(chunked->writeIndex, single->writeIndex);
        EXPECT_TRUE(float_bits::sameBitsOrBothNaN(chunked->deEmphasisOutput[1], single->deEmphasisOutput[1]));
        // A still wobble moves on as well, for when wow or flutter come.
        EXPECT_EQ(float_bits::bitsOf(chunked->wobble.flutterPhase), float_bits::bitsOf(single->wobble.flutterPhase));
        EXPECT_EQ(chunked->wobble.progress, single->wobble.progress);
        EXPECT_EQ(chunked->wobble.to, single->wobble.to);
        EXPECT_EQ(chunked->wobble.flutterGenerator, single->wobble.flutterGenerator);
    }
}

TEST(Tape, SettingsGivenAgainKeepTheirDesignAndChangesRedesign) {
    // Drive and tone designs are kept while the same settings come again;
    // a different setting or a new rate designs afresh, as a fresh unit would.
    auto fresh = [](double rate, float drive, float tone) {
        auto t = makeTape(rate);
        t->setDrive(drive);
        t->setTone(tone);
        return t;
    };
    auto t = makeTape(48000.0);
    const std::pair<float, float> settings[] = {{0.3f, 0.2f}, {0.3f, 0.2f}, {0.8f, 0.9f}, {0.3f, 0.2f}, {0.3f, 0.9f}};
    for (const auto& [drive, tone] : settings) {
        t->setDrive(drive);
        t->setTone(tone);
        const auto f = fresh(48000.0, drive, tone);
        EXPECT_EQ(t->driveGain, f->driveGain);
        EXPECT_EQ(t->makeUpGain, f->makeUpGain);
        if (tone < 0.5f) {
            EXPECT_EQ(t->toneLowPassCoefficient, f->toneLowPassCoefficient);
        } else {
            EXPECT_EQ(t->toneShelf.b0, f->toneShelf.b0);
            EXPECT_EQ(t->toneShelf.a2, f->toneShelf.a2);
        }
    }
    t->setTone(0.2f);
    t->prepare(96000.0);
    t->setTone(0.2f);
    EXPECT_EQ(t->toneLowPassCoefficient, fresh(96000.0, 0.3f, 0.2f)->toneLowPassCoefficient);
    EXPECT_NE(t->toneLowPassCoefficient, fresh(48000.0, 0.3f, 0.2f)->toneLowPassCoefficient);
    // A first drive below the range is the drive 0 design.
    Tape below;
    below.setDrive(-1.0f);
    Tape zero;
    zero.setDrive(0.0f);
    EXPECT_EQ(below.makeUpGain, zero.makeUpGain);
    EXPECT_NE(below.makeUpGain, 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Levels, TapeWobbleAtLevel, orvanta::test::kEverySimdLevel, orvanta::test::simdLevelName);
INSTANTIATE_TEST_SUITE_P(Levels, TapeAtLevel, orvanta::test::kEverySimdLevel, orvanta::test::simdLevelName);

} // namespace tape_test
} // namespace
