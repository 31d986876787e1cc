/*
 * Works out what a render call holds constant for its unison voices and moves their slow pitch
 * drift. setUpBlock refreshes the layout, turns position and warp changes into ramps, picks the
 * table frames to read and returns them in a Block with increments and gains. updateDrift advances
 * the drift and, unless told not to, rebuilds the increments from the new cents. Both reach the
 * per-voice arithmetic through the oscillator's kernels. State that outlives a block stays in the
 * UnisonOscillator; the Block points into it and into the wavetable, so both must outlive it.
 */
#include "engine/dsp/voice/unison_phases.h"
#include "engine/dsp/common/float_functions.h"

#include <bit>

namespace lumo::dsp::unison {

namespace {

constexpr float kTwoPi = 6.2831855f;

// A voice's phase increment: its drift and detune in cents on the frequency.
inline float incrementOf(float driftCents, float detuneCents, float frequency, double rate) {
    // The frequency is multiplied in float and only the division runs in double; incrementsOf
    // keeps this order to give the same bits. At 1200 cents, 440 Hz and rate 44100 the result is
    // 880 / 44100, about 0.02 cycles per sample.
    return static_cast<float>(exp2Float((driftCents + detuneCents) / 1200.0f) * frequency / rate);
}

// A drift phase moved by one step, and its drift in cents.
inline void moveDrift(float& phase, float& cents, float step, float amount) {
    float p = phase + step;
    if (p >= 1.0f) p -= std::floor(p);
    phase = p;
    cents = sinFloat(kTwoPi * p) * amount;
}

// The increments of the block's voices.
LUMO_HOT_CALL void setIncrements(const UnisonOscillator& o, Block& b, const UnisonSettings& s) {
    b.kernels->increments(o, b.count, s.frequency, s.rate, b.inc);
}

// The per-voice set-up W voices at a time (exp2Lanes and sinLanes: the same
// bits as exp2Float and sinFloat). Voices past the count are worked out but
// never stored.

// Lanes 0 .. lanes - 1 of four, as a bit set.
inline std::uint32_t laneMask(int lanes) { return (1u << std::min(lanes, 4)) - 1; }

// The increments of voices 0 .. count - 1 (incrementOf).
template <int W>
LUMO_LANES_INLINE void incrementsOf(const UnisonOscillator& o, std::int32_t count, float frequency, double rate,
                                    float* inc) {
    using L = Lanes<W>;
    for (int k0 = 0; k0 < count; k0 += W) {
        // Only voices in use decide between the fast path and the fallback: with count 6 the
        // second group has mask 3, so leftover cents in its upper two lanes have no say.
        const std::uint32_t active = laneMask(count - k0);
        const L x = (L::load(o.driftCents + k0) + L::load(o.detuneCents + k0)) / L(1200.0f);
        alignas(16) float v[W];
        // NaN fails this comparison too, so such a voice sends its group to the scalar function,
        // as does an offset of 128 octaves or more.
        if ((maskBits(abs(x) < L(128.0f)) & active) == active) [[likely]] {
            const DoubleLanes<W> scaled = toDoubles<W>(exp2Lanes<W>(x) * L(frequency)).part[0];
            toFloats<W, W>(DoublesOf<W, W>{{scaled / DoubleLanes<W>(rate)}}).store(v);
        } else {
            for (int l = 0; l < W && k0 + l < count; ++l)
                v[l] = incrementOf(o.driftCents[k0 + l], o.detuneCents[k0 + l], frequency, rate);
        }
        // Stopping at the count keeps the increments past it at zero, as Block promises.
        for (int l = 0; l < W && k0 + l < count; ++l) inc[k0 + l] = v[l];
    }
}

// moveDrift for voices 0 .. count - 1.
template <int W>
LUMO_LANES_INLINE void driftOf(UnisonOscillator& o, std::int32_t count, float step, float amount) {
    using L = Lanes<W>;
    for (int k0 = 0; k0 < count; k0 += W) {
        const std::uint32_t active = laneMask(count - k0);
        L p = L::load(o.driftPhase + k0) + L(step);
        // p - floor(p) from 1 on (there p is positive, and floor is trunc).
        p = select(p >= L(1.0f), p - truncateLanes<W>(p), p);
        const L y = L(kTwoPi) * p;
        alignas(16) float phases[W];
        alignas(16) float cents[W];
        // Stored before the range test because the fallback takes its sines from these phases.
        p.store(phases);
        // A wrapped phase is below 1, so y normally stays under 2 pi; only NaN or a phase stepped
        // far below zero, which is never wrapped, fails here.
        if ((maskBits(abs(y) < L(120.0f)) & active) == active) [[likely]] {
            (sinLanes<W>(y) * L(amount)).store(cents);
        } else {
            for (int l = 0; l < W; ++l) cents[l] = sinFloat(kTwoPi * phases[l]) * amount;
        }
        for (int l = 0; l < W && k0 + l < count; ++l) {
            o.driftPhase[k0 + l] = phases[l];
            o.driftCents[k0 + l] = cents[l];
        }
    }
}

} // namespace

Block setUpBlock(UnisonOscillator& o, std::int32_t n, const UnisonSettings& s) {
    Block b;
    b.kernels = &o.kernels();
    b.count = std::clamp(s.unison, 1, kMaxUnison);
    // Must come before setIncrements and the gain pointers below, which use the detunes and pan
    // gains it sets.
    o.layout(b.count, s.detune, s.width, s.supersaw ? 1u : 0u, s.mix, s.curve);
    const float warp = std::clamp(s.warpAmount, 0.0f, 1.0f);
    const std::int32_t mode = std::clamp(s.warpMode, 0, 4);
    if (b.count != o.normCount) {
        o.normCount = b.count;
        o.norm = 1.0f / std::sqrt(static_cast<float>(b.count));
    }
    b.norm = o.norm;

    // Starting from the current values makes both differences zero, so a new note does not glide
    // from an older position or warp.
    if (o.firstBlock) {
        o.prevPosition = s.position;
        o.prevWarp = warp;
        o.firstBlock = false;
    }
    Reader& r = b.reader;
    // At least 1, since the ramps divide by it.
    r.n = static_cast<float>(std::max(n, 1));
    r.pos0 = o.prevPosition;
    // Sample i reads pos0 + i x posDiff / n: from 0.2 to 0.6 over 64 samples, sample 32 reads 0.4,
    // and the next block starts exactly at 0.6.
    r.posDiff = s.position - o.prevPosition;
    r.warp0 = o.prevWarp;
    r.warpDiff = warp - o.prevWarp;
    o.prevPosition = s.position;
    o.prevWarp = warp;

    if (s.supersaw) {
        b.shape = Shape::Saw;
    } else {
        static constexpr Shape shapes[5] = {Shape::Table, Shape::Bend, Shape::Pwm, Shape::Sync, Shape::Fold};
        b.shape = shapes[mode];
        const Wavetable* t = s.table;
        if (t == nullptr || t->levels.empty()) {
            b.silent = true;
        } else {
            // The level is chosen once per block from the oscillator frequency.
            const float f = mode == 0 ? s.frequency : warpMipRatio(mode, warp) * s.frequency;
            const auto rate = static_cast<float>(s.rate);
            // Comparing bits lets even a NaN frequency match itself. The key holds the warped
            // frequency, so a change of warp that alters the ratio also picks the level afresh.
            if (!o.mipKnown || std::bit_cast<std::uint32_t>(f) != o.mipFrequencyBits ||
                std::bit_cast<std::uint32_t>(rate) != o.mipRateBits) {
                o.mipFrequencyBits = std::bit_cast<std::uint32_t>(f);
                o.mipRateBits = std::bit_cast<std::uint32_t>(rate);
                o.mipLevel = Wavetable::mipLevelFor(f, rate);
                o.mipKnown = true;
            }
            // Clamped on every block, not in the cache, because the table is no part of the key
            // and another one may have fewer levels.
            const std::int32_t level = std::clamp(o.mipLevel, 0, static_cast<std::int32_t>(t->levels.size()) - 1);
            const Wavetable::Level& lv = t->levels[static_cast<std::size_t>(level)];
            const auto frameCount = static_cast<std::int32_t>(lv.frames.size());
            if (frameCount == 0) {
                b.silent = true;
            } else if (frameCount == 1) {
                b.frames = Frames::Single;
                r.frameA = lv.frames[0].data();
            } else if (r.posDiff == 0.0f) {
                // With 5 frames and position 0.3, p is about 1.2: frames 1 and 2 at mix 0.2.
                // Position 1 gives p = 4, the last frame alone.
                const std::int32_t last = frameCount - 1;
                const float p = static_cast<float>(last) * s.position;
                const float whole = std::trunc(p);
                const std::int32_t fi = std::clamp(static_cast<std::int32_t>(whole), 0, last);
                const std::int32_t fj = std::min(last, fi + 1);
                r.frameA = lv.frames[static_cast<std::size_t>(fi)].data();
                r.frameB = lv.frames[static_cast<std::size_t>(fj)].data();
                r.mixB = p - whole;
                // a + (b - a) x 0 is a itself: one frame read is enough.
                b.frames = r.mixB == 0.0f ? Frames::Single : Frames::Fixed;
            } else {
                // The frame pair can change from sample to sample, so the reader gets the whole
                // level instead of two frame pointers.
                b.frames = Frames::Ramp;
                r.level = &lv;
                r.lastFrame = frameCount - 1;
            }
        }
    }
    setIncrements(o, b, s);
    b.gainL = o.panGainLeft;
    b.gainR = o.panGainRight;
    for (int k = 0; k < b.count; ++k) b.amp[k] = 1.0f;
    // Index count / 2 is the middle of an odd count (3 of 7) and the upper middle of an even one;
    // a lone voice is cut too. Mix 1 leaves 0.45.
    if (s.supersaw) b.amp[b.count / 2] = 1.0f - 0.55f * s.mix;
    return b;
}

void updateDrift(UnisonOscillator& o, Block& b, const UnisonSettings& s, bool increments) {
    // Cycles per move of 64 samples: 0.5 Hz at rate 48000 gives about 0.00067.
    const float step = static_cast<float>(static_cast<double>(s.driftRate) * 64.0 / s.rate);
    b.kernels->drift(o, b.count, step, s.driftAmount);
    // Has to follow the drift kernel, whose new cents it reads.
    if (increments) setIncrements(o, b, s);
}

// One voice at a time, the reference whose bits incrementsOf must reproduce.
LUMO_HOT_CALL void incrementsOne(const UnisonOscillator& o, std::int32_t count, float frequency, double rate, float* inc) {
    for (int k = 0; k < count; ++k) inc[k] = incrementOf(o.driftCents[k], o.detuneCents[k], frequency, rate);
}

LUMO_HOT_CALL void driftOne(UnisonOscillator& o, std::int32_t count, float step, float amount) {
    for (int k = 0; k < count; ++k) moveDrift(o.driftPhase[k], o.driftCents[k], step, amount);
}

// Four voices side by side, compiled for AVX2 so that their doubles take
// four-lane vectors.
__attribute__((target("avx2"))) LUMO_HOT_CALL void incrementsFour(const UnisonOscillator& o, std::int32_t count,
                                                                 float frequency, double rate, float* inc) {
    incrementsOf<4>(o, count, frequency, rate, inc);
}

// Needs a processor with AVX2, like incrementsFour; count may be at most kMaxUnison, as whole
// groups of four are loaded from the oscillator's arrays.
__attribute__((target("avx2"))) LUMO_HOT_CALL void driftFour(UnisonOscillator& o, std::int32_t count, float step,
                                                            float amount) {
    driftOf<4>(o, count, step, amount);
}

} // namespace lumo::dsp::unison
