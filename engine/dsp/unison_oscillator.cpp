/*
 * Renders a stack of up to kMaxUnison detuned, panned voices into a stereo pair, reading a
 * wavetable or computing a saw. A note begins with startNote, which clears the layout and ramps;
 * randomizePhases may follow it, but not precede it, since startNote zeroes the phases. Each
 * render call passes through setUpBlock, which turns the settings into a Block of per-voice
 * constants, and then picks a template kernel for the shape and frame access. Without feedback the
 * kernels run voice by voice; with feedback they run sample by sample. Phases, drift, ramp
 * starting points and high-pass state live in UnisonOscillator and carry over from block to block.
 */
#include "engine/dsp/unison_oscillator.h"

#include "engine/dsp/interpolate.h"
#include "engine/dsp/random.h"

#include <algorithm>
#include <cmath>

namespace lumo::dsp {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kQuarterPi = 0.7853982f;
// Wraps a sample index by bit masking, which needs a power-of-two frame size. Index -1 becomes the
// last sample.
constexpr std::int32_t kFrameMask = Wavetable::kFrameSize - 1;
// The kernels work through a block in chunks of this many samples.
constexpr std::int32_t kChunk = 64;

// Uses floor, not truncation, so a negative phase wraps upwards: -0.25 gives 0.75. A tiny negative
// input can round to exactly 1.0, which readFrame's index mask still handles.
inline float frac(float x) { return x - std::floor(x); }

// How the read phase becomes a sample.
enum class Shape { Table, Bend, Pwm, Sync, Fold, Saw };
// Where in the table: one frame, two fixed frames cross-faded, or a position
// that moves through the block.
enum class Frames { Single, Fixed, Ramp };

// Per-block table access, set up once per render call.
struct Reader {
    // The frame pointers borrow the table's storage, so the table must stay alive and unchanged
    // for the whole render call.
    const float* frameA = nullptr;   // Single and Fixed
    const float* frameB = nullptr;   // Fixed
    float mixB = 0.0f;               // Fixed: weight of frame B
    const Wavetable::Level* level = nullptr;  // Ramp
    std::int32_t lastFrame = 0;      // Ramp: frames - 1
    // Dividing by n rather than n - 1 leaves the last sample one step short of the target, which
    // is where the next block starts. From 0.2 to 0.6 over 4 samples gives 0.2, 0.3, 0.4, 0.5.
    float pos0 = 0.0f;               // position ramp: pos0 + i x posDiff / n
    float posDiff = 0.0f;
    float warp0 = 0.0f;              // warp ramp, likewise
    float warpDiff = 0.0f;
    float n = 1.0f;
};

// One Catmull-Rom read of a 2048-sample frame at phase q (wrapping).
inline float readFrame(const float* frame, float q) {
    // Truncation equals floor here because callers pass q of zero or more. With 2048 samples, q =
    // 0.25 gives index 512 and t = 0; near the end, index 2047 reads neighbours 2046, 0 and 1.
    const float s = static_cast<float>(Wavetable::kFrameSize) * q;
    const auto i = static_cast<std::int32_t>(s);
    const float t = s - static_cast<float>(i);
    return cubicInterpolate(frame[(i - 1) & kFrameMask], frame[i & kFrameMask], frame[(i + 1) & kFrameMask],
                            frame[(i + 2) & kFrameMask], t);
}

// The frame mode is a template argument, so the choice costs nothing per sample. The index i
// matters to Ramp alone.
template <Frames F>
inline float readTable(const Reader& r, float q, std::int32_t i) {
    if constexpr (F == Frames::Single) {
        return readFrame(r.frameA, q);
    } else if constexpr (F == Frames::Fixed) {
        const float a = readFrame(r.frameA, q);
        const float b = readFrame(r.frameB, q);
        return a + (b - a) * r.mixB;
    } else {
        // Frames cross-faded linearly at the sample's position.
        const float pos = r.pos0 + static_cast<float>(i) * r.posDiff / r.n;
        // With 5 frames and position 0.6, p is 2.4: frames 2 and 3 are read and mixed with weight
        // 0.4. At position 1 both indices are the last frame, so there is no read past the end.
        const float p = static_cast<float>(r.lastFrame) * pos;
        const float whole = std::trunc(p);
        const std::int32_t fi = std::clamp(static_cast<std::int32_t>(whole), 0, r.lastFrame);
        const std::int32_t fj = std::min(r.lastFrame, fi + 1);
        const float a = readFrame(r.level->frames[static_cast<std::size_t>(fi)].data(), q);
        const float b = readFrame(r.level->frames[static_cast<std::size_t>(fj)].data(), q);
        return a + (b - a) * (p - whole);
    }
}

// One unison voice's sample at read phase q (sample index i of the block,
// dt = this sample's phase increment, for the saw's PolyBLEP).
template <Shape S, Frames F>
inline float shapeSample(const Reader& r, float q, float dt, std::int32_t i) {
    // The PolyBLEP rounds the jump at the phase wrap over one increment on either side. Both
    // corrections bring the saw to 0 at the wrap itself. With dt = 0.01 and q = 0.005, t is 0.5
    // and y goes from -0.99 to -0.74.
    if constexpr (S == Shape::Saw) {
        float y = 2.0f * q - 1.0f;
        // The test on dt avoids dividing by zero when the increment is 0; the other branch is then
        // not taken either, as q does not exceed 1.
        if (dt > 0.0f && q < dt) {
            const float t = q / dt;
            y -= 2.0f * t - t * t - 1.0f;
        } else if (q > 1.0f - dt) {
            const float t = (q - 1.0f) / dt;
            y -= t * t + 2.0f * t + 1.0f;
        }
        return y;
    } else {
        if constexpr (S == Shape::Table) {
            return readTable<F>(r, q, i);
        } else {
            const float w = r.warp0 + static_cast<float>(i) * r.warpDiff / r.n;
            if constexpr (S == Shape::Bend || S == Shape::Pwm) {
                // With warp held to 0..1 by setUpBlock, the knee stays between 0.01 and 0.99, so
                // neither division below can hit zero. At w = 0 the knee is 0.5 and the phase
                // passes unchanged.
                const float knee = S == Shape::Bend ? 0.5f - 0.49f * w : 0.5f + 0.49f * w;
                // The part before the knee is stretched or squeezed onto the first half of the
                // table, the rest onto the second half. For Bend at w = 0.5 the knee is 0.255, so
                // q = 0.1275 reads the table at 0.25.
                const float qq = q < knee ? q * 0.5f / knee : (q - knee) * 0.5f / (1.0f - knee) + 0.5f;
                return readTable<F>(r, qq, i);
            } else if constexpr (S == Shape::Sync) {
                // The table is run through 3w + 1 times per cycle: once at w = 0, four times at w
                // = 1. A fractional count cuts the last pass short at the wrap.
                return readTable<F>(r, frac(q * (3.0f * w + 1.0f)), i);
            } else {
                const float y0 = readTable<F>(r, q, i);
                // The gain runs from 1 to 6, and the triangle function below reflects whatever
                // passes ±1 back inside. With y0 = 0.5 and w = 1 the driven value 3 folds to -1;
                // at w = 0 a sample within ±1 comes out unchanged.
                const float g = 5.0f * w + 1.0f;
                const float z = g * y0 - 1.0f;
                return std::fabs(z - 4.0f * std::floor(z / 4.0f) - 2.0f) - 1.0f;
            }
        }
    }
}

// The per-block constants of one render call.
struct Block {
    // The number of leading entries in the arrays below that are filled and used.
    std::int32_t count = 1;
    float norm = 1.0f;
    // Cycles per sample, before any per-sample ratio. updateDrift rewrites these in the middle of
    // a block.
    float inc[kMaxUnison] = {};
    float gainL[kMaxUnison] = {};
    float gainR[kMaxUnison] = {};
    float amp[kMaxUnison] = {};
    Reader reader;
    // When set, the renderers return early with the output at zero, leaving phases and drift where
    // they were.
    bool silent = false;  // no table to read
    Shape shape = Shape::Table;
    Frames frames = Frames::Single;
};

enum class Variant { Plain, Modulated, ModulatedFeedback, Feedback };

// Phase offsets of the variants for one sample.
struct Offsets {
    const float* modulator = nullptr;
    float depth = 0.0f;               // Modulated
    const float* depthBuffer = nullptr; // ModulatedFeedback
    float feedback = 0.0f;
    // The last two mono outputs, held by the caller so that feedback continues from one block to
    // the next. Both must be non-null for the feedback variants.
    float* h1 = nullptr;
    float* h2 = nullptr;
};

} // namespace

// How much faster than the plain phase the warp can read the table, or for mode 4 the fold's gain;
// setUpBlock scales the frequency by it to pick a mip level. Modes 1 and 2 share a formula because
// their steepest slopes are equal: a = 0.5 gives about 1.96, a = 1 gives 50. Expects a in 0..1.
float warpMipRatio(std::int32_t mode, float a) {
    switch (mode) {
    case 1:
    case 2: return 0.5f / (0.5f - 0.49f * a);
    case 3: return 3.0f * a + 1.0f;
    case 4: return 5.0f * a + 1.0f;
    default: return 1.0f;
    }
}

// Draws one random value for every possible voice, whatever the unison count, so the generator
// advances by the same amount on each note.
void UnisonOscillator::startNote(std::uint32_t* randomState) {
    for (int k = 0; k < kMaxUnison; ++k) {
        phase[k] = 0.0f;
        detuneCents[k] = 0.0f;
        pan[k] = 0.0f;
        // The drift phase is random but its cents start at 0, so the first 64 samples play without
        // drift.
        driftCents[k] = 0.0f;
        driftPhase[k] = xorshiftUniform(*randomState);
    }
    // No real layout has count 0, since setUpBlock clamps it to at least 1. This forces layout()
    // to rebuild the detune and pan just cleared.
    layoutCount = 0;
    // Makes the next block start its position and warp ramps at their targets instead of gliding
    // from the previous note's values.
    firstBlock = true;
    driftCountdown = 64;
}

// Draws a value for each slot, used or not, so raising the unison count later in the note brings
// in voices that already have random phases.
void UnisonOscillator::randomizePhases(std::uint32_t* randomState) {
    for (float& p : phase) p = xorshiftUniform(*randomState);
}

// Spreads the voices symmetrically around the centre and caches the result by its arguments, since
// setUpBlock asks for it on each block and pow is costly.
void UnisonOscillator::layout(std::int32_t count, float detune, float width, std::uint32_t supersaw, float mix,
                              float curve) {
    if (count == layoutCount && detune == layoutDetune && width == layoutWidth && supersaw == layoutSupersaw &&
        mix == layoutMix && curve == layoutCurve)
        return;
    layoutCount = count;
    layoutDetune = detune;
    layoutWidth = width;
    layoutSupersaw = supersaw;
    layoutMix = mix;
    layoutCurve = curve;
    // A lone voice sits in the centre; returning here also avoids dividing by count - 1 = 0 below.
    if (count <= 1) {
        detuneCents[0] = 0.0f;
        pan[0] = 0.0f;
        return;
    }
    const float s = std::clamp(curve, 0.0f, 1.0f);
    // The exponent is 4 at curve 0, 1 at 0.5 (even spacing) and 0.25 at 1. High exponents gather
    // the inner voices near the centre, low ones push them outwards.
    const float e = std::pow(4.0f, 1.0f - 2.0f * s);
    for (int k = 0; k < count; ++k) {
        // Voices run evenly from -1 to 1. With 5 voices, k = 1 gives x = -0.5, which becomes about
        // -0.06 at curve 0 and -0.84 at curve 1.
        const float x = 2.0f * static_cast<float>(k) / static_cast<float>(count - 1) - 1.0f;
        // The power is taken of the magnitude and the sign put back, because pow of a negative
        // base with a fractional exponent is NaN.
        const float y = std::copysign(std::pow(std::fabs(x), e), x);
        detuneCents[k] = y * detune;
        pan[k] = y * width;
    }
}

// Distance between the lowest and highest voice: detune reaches to both sides, so a detune of 20
// cents gives 40. Slots past layoutCount are left out, as they may hold values from an earlier,
// larger layout.
float UnisonOscillator::unisonSpreadCents() const {
    if (layoutCount <= 1) return 0.0f;
    float lo = detuneCents[0];
    float hi = detuneCents[0];
    for (int k = 1; k < layoutCount; ++k) {
        lo = std::min(lo, detuneCents[k]);
        hi = std::max(hi, detuneCents[k]);
    }
    return hi - lo;
}

float UnisonOscillator::largestDriftCents() const {
    float m = 0.0f;
    // Voice 0 is counted even before the first layout, when layoutCount is still 0.
    for (int k = 0; k < std::max(1, layoutCount); ++k) m = std::max(m, std::fabs(driftCents[k]));
    return m;
}

namespace {

// Sets up the block: layout, mip level, ramps, increments, gains.
Block setUpBlock(UnisonOscillator& o, std::int32_t n, const UnisonSettings& s) {
    Block b;
    b.count = std::clamp(s.unison, 1, kMaxUnison);
    o.layout(b.count, s.detune, s.width, s.supersaw ? 1u : 0u, s.mix, s.curve);
    const float warp = std::clamp(s.warpAmount, 0.0f, 1.0f);
    const std::int32_t mode = std::clamp(s.warpMode, 0, 4);
    // Adding n unrelated voices raises the level by about the square root of n, so four voices are
    // scaled by 0.5.
    b.norm = 1.0f / std::sqrt(static_cast<float>(b.count));

    if (o.firstBlock) {
        o.prevPosition = s.position;
        o.prevWarp = warp;
        o.firstBlock = false;
    }
    Reader& r = b.reader;
    r.n = static_cast<float>(std::max(n, 1));
    r.pos0 = o.prevPosition;
    r.posDiff = s.position - o.prevPosition;
    r.warp0 = o.prevWarp;
    r.warpDiff = warp - o.prevWarp;
    o.prevPosition = s.position;
    o.prevWarp = warp;

    if (s.supersaw) {
        b.shape = Shape::Saw;
    } else {
        // The order must match the mode numbers in warpMipRatio, or a warp would get another
        // warp's mip level.
        static constexpr Shape shapes[5] = {Shape::Table, Shape::Bend, Shape::Pwm, Shape::Sync, Shape::Fold};
        b.shape = shapes[mode];
        const Wavetable* t = s.table;
        if (t == nullptr || t->levels.empty()) {
            b.silent = true;
        } else {
            // The level is chosen once per block from the oscillator frequency.
            const float f = mode == 0 ? s.frequency : warpMipRatio(mode, warp) * s.frequency;
            // Uses the block's target warp rather than the ramped one. At 440 Hz, mode 3 with warp
            // 1 selects the level for 1760 Hz. The clamp keeps the index inside the levels the
            // table really has.
            const std::int32_t level = std::clamp(Wavetable::mipLevelFor(f, static_cast<float>(s.rate)), 0,
                                                  static_cast<std::int32_t>(t->levels.size()) - 1);
            const Wavetable::Level& lv = t->levels[static_cast<std::size_t>(level)];
            const auto frameCount = static_cast<std::int32_t>(lv.frames.size());
            if (frameCount == 0) {
                b.silent = true;
            } else if (frameCount == 1) {
                b.frames = Frames::Single;
                r.frameA = lv.frames[0].data();
            } else if (r.posDiff == 0.0f) {
                // The position is still for the whole block, so the frame pair and weight are
                // worked out once, by the same arithmetic as the Ramp case in readTable.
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
                b.frames = Frames::Ramp;
                r.level = &lv;
                r.lastFrame = frameCount - 1;
            }
        }
    }
    for (int k = 0; k < b.count; ++k) {
        // 1200 cents double the frequency. At 440 Hz and a rate of 44100, an undetuned voice
        // advances about 0.00998 cycles per sample.
        b.inc[k] = static_cast<float>(std::exp2((o.driftCents[k] + o.detuneCents[k]) / 1200.0f) * s.frequency / s.rate);
        // Equal-power panning: pan -1 gives an angle of 0 (left only), pan 0 gives 45 degrees and
        // about 0.707 on both sides, pan 1 gives right only.
        const float a = (o.pan[k] + 1.0f) * kQuarterPi;
        b.gainL[k] = std::cos(a);
        b.gainR[k] = std::sin(a);
        b.amp[k] = 1.0f;
    }
    // Lowers the middle voice, from 1 at mix 0 to 0.45 at mix 1. With 7 voices that is index 3;
    // with an even count it is the voice just above the centre, and a single voice is lowered too.
    if (s.supersaw) b.amp[b.count / 2] = 1.0f - 0.55f * s.mix;
    return b;
}

// Every 64 samples the drift moves: new drift cents and increments.
void updateDrift(UnisonOscillator& o, Block& b, const UnisonSettings& s) {
    // Drift phase covered in 64 samples. The 64 must equal the value driftCountdown is reloaded
    // with, or the drift would run at the wrong speed.
    const float step = static_cast<float>(static_cast<double>(s.driftRate) * 64.0 / s.rate);
    for (int k = 0; k < b.count; ++k) {
        float p = o.driftPhase[k] + step;
        if (p >= 1.0f) p -= std::floor(p);
        o.driftPhase[k] = p;
        o.driftCents[k] = std::sin(kTwoPi * p) * s.driftAmount;
        // Same formula as in setUpBlock, so the pitch does not jump at the next block, which
        // recomputes the increments from the stored drift cents.
        b.inc[k] = static_cast<float>(std::exp2((o.driftCents[k] + o.detuneCents[k]) / 1200.0f) * s.frequency / s.rate);
    }
}

// Samples [i0, i1) of the plain and modulated variants, one unison voice at a
// time: a serial pass advances the phase and stores the read phases, then a
// straight loop reads and accumulates (vectorised by the compiler). The sums
// add the voices in the same order as a sample-by-sample loop would.
template <Shape S, Frames F, bool Modulated, bool Ratios>
void runVoiceMajor(UnisonOscillator& o, const Block& b, const UnisonSettings& s, const Offsets& off,
                   std::int32_t i0, std::int32_t i1, float* sumL, float* sumR) {
    alignas(64) float q[kChunk];
    alignas(64) float dt[kChunk];
    // Indices stay relative to the whole block, so the ramps, ratios and modulator line up however
    // the block is split.
    for (std::int32_t c0 = i0; c0 < i1; c0 += kChunk) {
        const std::int32_t len = std::min(kChunk, i1 - c0);
        for (int k = 0; k < b.count; ++k) {
            float p = o.phase[k];
            const float inc = b.inc[k];
            for (std::int32_t j = 0; j < len; ++j) {
                const std::int32_t i = c0 + j;
                float read = p;
                // The offset moves just the read position. The stored phase advances unmodulated,
                // so modulation does not shift the pitch permanently.
                if constexpr (Modulated) read = frac(p + off.depth * off.modulator[i]);
                q[j] = read;
                // A ratio scales the increment for one sample: 2 doubles the pitch there. The
                // saw's PolyBLEP receives the scaled step as well.
                const float step = Ratios ? s.ratios[i] * inc : inc;
                dt[j] = step;
                p = frac(p + step);
            }
            o.phase[k] = p;
            const float amp = b.amp[k];
            const float gl = b.gainL[k];
            const float gr = b.gainR[k];
            float* outL = sumL + c0;
            float* outR = sumR + c0;
            for (std::int32_t j = 0; j < len; ++j) {
                const float y = shapeSample<S, F>(b.reader, q[j], dt[j], c0 + j) * amp;
                outL[j] += y * gl;
                outR[j] += y * gr;
            }
        }
    }
}

// Settles the null test on ratios once per segment, so the inner loop is compiled with or without
// it.
template <Shape S, Frames F, bool Modulated>
void dispatchRatios(UnisonOscillator& o, const Block& b, const UnisonSettings& s, const Offsets& off,
                    std::int32_t i0, std::int32_t i1, float* sumL, float* sumR) {
    if (s.ratios != nullptr)
        runVoiceMajor<S, F, Modulated, true>(o, b, s, off, i0, i1, sumL, sumR);
    else
        runVoiceMajor<S, F, Modulated, false>(o, b, s, off, i0, i1, sumL, sumR);
}

template <bool Modulated>
void dispatchVoiceMajor(UnisonOscillator& o, const Block& b, const UnisonSettings& s, const Offsets& off,
                        std::int32_t i0, std::int32_t i1, float* sumL, float* sumR) {
// Turns the run-time frame mode into a template argument for one shape.
#define LUMO_FRAMES(SHAPE)                                                                                   \
    switch (b.frames) {                                                                                      \
    case Frames::Single: dispatchRatios<SHAPE, Frames::Single, Modulated>(o, b, s, off, i0, i1, sumL, sumR); break; \
    case Frames::Fixed: dispatchRatios<SHAPE, Frames::Fixed, Modulated>(o, b, s, off, i0, i1, sumL, sumR); break;   \
    case Frames::Ramp: dispatchRatios<SHAPE, Frames::Ramp, Modulated>(o, b, s, off, i0, i1, sumL, sumR); break;     \
    }
    switch (b.shape) {
    // The saw reads no table and its Reader has no frame pointers, so a single Frames instance is
    // enough.
    case Shape::Saw: dispatchRatios<Shape::Saw, Frames::Single, Modulated>(o, b, s, off, i0, i1, sumL, sumR); break;
    case Shape::Table: LUMO_FRAMES(Shape::Table) break;
    case Shape::Bend: LUMO_FRAMES(Shape::Bend) break;
    case Shape::Pwm: LUMO_FRAMES(Shape::Pwm) break;
    case Shape::Sync: LUMO_FRAMES(Shape::Sync) break;
    case Shape::Fold: LUMO_FRAMES(Shape::Fold) break;
    }
#undef LUMO_FRAMES
}

// The SuperSaw's one-pole DC high-pass on one side, in place.
inline float highPass(float x, float& lp, float c) {
    // lp follows the slow part of the signal, and what remains is the output. A constant input of
    // 1 gives 1 - c, then (1 - c) squared, fading to 0. lp must persist between blocks to avoid a
    // step at each start.
    lp += (x - lp) * c;
    return x - lp;
}

void renderVoiceMajor(UnisonOscillator& o, float* left, float* right, std::int32_t n, const UnisonSettings& s,
                      const Offsets& off, bool modulated) {
    // The kernels add into these buffers, so they must start at zero. The modulator must not share
    // memory with them, as it would be wiped before it is read.
    for (std::int32_t i = 0; i < n; ++i) left[i] = right[i] = 0.0f;
    if (n <= 0) return;
    Block b = setUpBlock(o, n, s);
    if (b.silent) return;
    // Split at the samples where the drift moves (every 64 samples).
    std::int32_t i0 = 0;
    while (i0 < n) {
        // At least 1, so that each pass makes progress. With a countdown of 10 and n = 128 the
        // segments are 10, 64 and 54 samples, and the countdown ends at 10 again.
        const std::int32_t untilDrift = std::max(o.driftCountdown, 1);
        const std::int32_t i1 = std::min(n, i0 + untilDrift);
        if (modulated)
            dispatchVoiceMajor<true>(o, b, s, off, i0, i1, left, right);
        else
            dispatchVoiceMajor<false>(o, b, s, off, i0, i1, left, right);
        o.driftCountdown -= i1 - i0;
        // Updated after the segment, even when it ends with the block; the new drift cents then
        // reach the next block through setUpBlock.
        if (o.driftCountdown <= 0) {
            o.driftCountdown = 64;
            updateDrift(o, b, s);
        }
        i0 = i1;
    }
    const float norm = b.norm;
    for (std::int32_t i = 0; i < n; ++i) {
        left[i] *= norm;
        right[i] *= norm;
    }
    if (s.supersaw) {
        // Depends on the sample rate so that the filter's corner stays at about the same
        // frequency; at 48000 it is about 0.0104.
        const float c = static_cast<float>(502.65485 / (s.rate + 502.65485));
        for (std::int32_t i = 0; i < n; ++i) {
            left[i] = highPass(left[i], o.highPassLeft, c);
            right[i] = highPass(right[i], o.highPassRight, c);
        }
    }
}

// The feedback variants: each sample's phase offset needs the previous
// sample's output, so they run sample by sample across the unison voices.
template <Shape S, Frames F>
void runFeedback(UnisonOscillator& o, Block& b, const UnisonSettings& s, const Offsets& off, bool modulated,
                 float* left, float* right, std::int32_t n) {
    const float c = static_cast<float>(502.65485 / (s.rate + 502.65485));
    float h1 = *off.h1;
    float h2 = *off.h2;
    for (std::int32_t i = 0; i < n; ++i) {
        // Averaging two past outputs damps the sample-to-sample flipping that strong feedback can
        // cause. With h1 = 0.4, h2 = 0.2 and feedback 0.5 the offset is 0.15 cycles, shared by all
        // voices.
        float offset = (h1 + h2) * 0.5f * off.feedback;
        if (modulated) offset = off.modulator[i] * off.depthBuffer[i] + offset;
        const float r = s.ratios != nullptr ? s.ratios[i] : 1.0f;
        float sumL = 0.0f;
        float sumR = 0.0f;
        for (int k = 0; k < b.count; ++k) {
            const float q = frac(o.phase[k] + offset);
            const float step = r * b.inc[k];
            const float y = shapeSample<S, F>(b.reader, q, step, i) * b.amp[k];
            sumL += y * b.gainL[k];
            sumR += y * b.gainR[k];
            o.phase[k] = frac(o.phase[k] + step);
        }
        sumL *= b.norm;
        sumR *= b.norm;
        // Filtered inside the loop, unlike in renderVoiceMajor, because the feedback must take the
        // filtered output.
        if constexpr (S == Shape::Saw) {
            sumL = highPass(sumL, o.highPassLeft, c);
            sumR = highPass(sumR, o.highPassRight, c);
        }
        left[i] = sumL;
        right[i] = sumR;
        // h2 takes the old h1 before h1 is overwritten. Feedback uses the mono mean of the
        // finished, normalised output.
        h2 = h1;
        h1 = (sumL + sumR) * 0.5f;
        // Counts the same 64-sample cycle as renderVoiceMajor, so switching between variants keeps
        // the drift in step.
        if (--o.driftCountdown <= 0) {
            o.driftCountdown = 64;
            updateDrift(o, b, s);
        }
    }
    *off.h1 = h1;
    *off.h2 = h2;
}

void renderSampleMajor(UnisonOscillator& o, float* left, float* right, std::int32_t n, const UnisonSettings& s,
                       const Offsets& off, bool modulated) {
    for (std::int32_t i = 0; i < n; ++i) left[i] = right[i] = 0.0f;
    if (n <= 0) return;
    Block b = setUpBlock(o, n, s);
    // Returning here leaves the caller's h1 and h2 untouched.
    if (b.silent) return;
#define LUMO_FRAMES(SHAPE)                                                                             \
    switch (b.frames) {                                                                                \
    case Frames::Single: runFeedback<SHAPE, Frames::Single>(o, b, s, off, modulated, left, right, n); break; \
    case Frames::Fixed: runFeedback<SHAPE, Frames::Fixed>(o, b, s, off, modulated, left, right, n); break;   \
    case Frames::Ramp: runFeedback<SHAPE, Frames::Ramp>(o, b, s, off, modulated, left, right, n); break;     \
    }
    switch (b.shape) {
    case Shape::Saw: runFeedback<Shape::Saw, Frames::Single>(o, b, s, off, modulated, left, right, n); break;
    case Shape::Table: LUMO_FRAMES(Shape::Table) break;
    case Shape::Bend: LUMO_FRAMES(Shape::Bend) break;
    case Shape::Pwm: LUMO_FRAMES(Shape::Pwm) break;
    case Shape::Sync: LUMO_FRAMES(Shape::Sync) break;
    case Shape::Fold: LUMO_FRAMES(Shape::Fold) break;
    }
#undef LUMO_FRAMES
}

} // namespace

// The default Offsets holds null pointers, which is fine because the unmodulated kernels do not
// read them.
void UnisonOscillator::render(float* left, float* right, std::int32_t n, const UnisonSettings& s) {
    renderVoiceMajor(*this, left, right, n, s, Offsets{}, false);
}

// depth is in cycles and constant over the block: 0.25 with a modulator value of 1 reads a quarter
// cycle ahead. modulator needs n values.
void UnisonOscillator::renderPhaseModulated(float* left, float* right, std::int32_t n, const UnisonSettings& s,
                                            const float* modulator, float depth) {
    Offsets off;
    off.modulator = modulator;
    off.depth = depth;
    renderVoiceMajor(*this, left, right, n, s, off, true);
}

// Here depth is a buffer with one value per sample, and the modulator's offset is added to the
// feedback offset. h1 and h2 are read at the start and written back at the end, so pass the same
// pair on each block of a note.
void UnisonOscillator::renderPhaseModulatedFeedback(float* left, float* right, std::int32_t n,
                                                    const UnisonSettings& s, const float* modulator,
                                                    const float* depth, float feedback, float* h1, float* h2) {
    Offsets off;
    off.modulator = modulator;
    off.depthBuffer = depth;
    off.feedback = feedback;
    off.h1 = h1;
    off.h2 = h2;
    renderSampleMajor(*this, left, right, n, s, off, true);
}

// Feedback alone: modulator and depthBuffer stay null and are not read, since modulated is false.
void UnisonOscillator::renderFeedback(float* left, float* right, std::int32_t n, const UnisonSettings& s,
                                      float feedback, float* h1, float* h2) {
    Offsets off;
    off.feedback = feedback;
    off.h1 = h1;
    off.h2 = h2;
    renderSampleMajor(*this, left, right, n, s, off, false);
}

} // namespace lumo::dsp
