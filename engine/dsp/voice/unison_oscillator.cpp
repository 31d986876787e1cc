#include "engine/dsp/voice/unison_oscillator.h"
#include "engine/dsp/voice/unison_groups.h"
#include "engine/dsp/voice/zero_fill.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumo::dsp {

namespace {

using namespace unison;

// Phase offsets of the variants for one sample.
struct Offsets {
    const float* modulator = nullptr;
    float depth = 0.0f;               // Modulated
    const float* depthBuffer = nullptr; // ModulatedFeedback
    float feedback = 0.0f;
    float* h1 = nullptr;
    float* h2 = nullptr;
};

// Samples [i0, i1) of the plain and modulated variants, one unison voice at a
// time: a serial pass advances the phase and stores the read phases, then a
// straight loop reads and accumulates (vectorised by the compiler). The plain
// variant instead takes runFused for whole groups of four samples (its table
// reads at AVX2 and above first runWide, for whole groups of eight), and this
// loop only for a chunk's last few. The sums add the voices in the
// same order as a sample-by-sample loop would.
template <Shape S, Frames F, bool Modulated, bool Ratios>
LUMO_HOT_CALL void runVoiceMajor(UnisonOscillator& o, const Block& b, const UnisonSettings& s, const Offsets& off,
                                 std::int32_t i0, std::int32_t i1, float* sumL, float* sumR, bool& bad) {
    alignas(64) float q[kChunk];
    alignas(64) float dt[kChunk];
    alignas(64) float y[kChunk];
    // Unmodulated phases of a chunk's last few samples (those after its whole
    // groups of four): four voices at a time, side by side.
    alignas(16) float qAll[kMaxUnison][kTailSamples];
    alignas(16) float dtAll[kMaxUnison][kTailSamples];
    for (std::int32_t chunk = i0; chunk < i1; chunk += kChunk) {
        // The stretch [c0, c0 + len) still to do in this chunk.
        std::int32_t c0 = chunk;
        std::int32_t len = std::min(kChunk, i1 - chunk);
        if constexpr (!Modulated) {
            // Plain table reads: whole groups of eight samples on eight lanes
            // where the level has them, the rest as without.
            if constexpr (S == Shape::Table) {
                if (b.kernels->eight != nullptr) {
                    const std::int32_t whole = len & ~7;
                    if (whole > 0) {
                        RampStretch ramp;
                        if constexpr (F == Frames::Ramp)
                            b.kernels->rampFramesEight(b.reader, c0, whole, ramp.frame, ramp.mix);
                        for (int k0 = 0; k0 < b.count; k0 += 8)
                            runWide<F, Ratios>(o, b, s.ratios, k0, c0, whole, sumL, sumR, bad, ramp);
                    }
                    c0 += whole;
                    len -= whole;
                }
            }
            // Whole groups of four samples with the reads beside the phase
            // steps; the last few samples of the chunk the way below.
            const std::int32_t whole = len & ~3;
            if (whole > 0) {
                RampStretch ramp;
                if constexpr (S == Shape::Table && F == Frames::Ramp) rampFrames(b.reader, c0, whole, ramp.frame, ramp.mix);
                for (int k0 = 0; k0 < b.count; k0 += 4)
                    runFused<S, F, Ratios>(o, b, s.ratios, k0, c0, whole, sumL, sumR, bad, ramp);
            }
            c0 += whole;
            len -= whole;
            if (len == 0) continue;
            advancePhases<Ratios>(o, b, s.ratios, c0, len, qAll, dtAll, bad);
        }
        for (int k = 0; k < b.count; ++k) {
            const float* qk = q;
            const float* dtk = dt;
            if constexpr (!Modulated) {
                qk = qAll[k];
                dtk = dtAll[k];
            } else {
                float p = o.phase[k];
                const float inc = b.inc[k];
                for (std::int32_t j = 0; j < len; ++j) {
                    const std::int32_t i = c0 + j;
                    float read = p;
                    if constexpr (Modulated) read = frac(p + off.depth * off.modulator[i]);
                    q[j] = safePhase(read, bad);
                    const float step = Ratios ? s.ratios[i] * inc : inc;
                    dt[j] = step;
                    p = wrapForward(p + step);
                }
                o.phase[k] = p;
            }
            // Reading into a local array keeps the table reads (a gather) apart
            // from the stores into the sums, so both loops vectorise.
            const float amp = b.amp[k];
            shapeBlock<S, F>(b.reader, qk, dtk, c0, len, y);
            for (std::int32_t j = 0; j < len; ++j) y[j] *= amp;
            const float gl = b.gainL[k];
            const float gr = b.gainR[k];
            float* outL = sumL + c0;
            float* outR = sumR + c0;
            for (std::int32_t j = 0; j < len; ++j) {
                outL[j] += y[j] * gl;
                outR[j] += y[j] * gr;
            }
        }
    }
}

template <Shape S, Frames F, bool Modulated>
LUMO_HOT_CALL void dispatchRatios(UnisonOscillator& o, const Block& b, const UnisonSettings& s, const Offsets& off,
                                  std::int32_t i0, std::int32_t i1, float* sumL, float* sumR, bool& bad) {
    if (s.ratios != nullptr)
        runVoiceMajor<S, F, Modulated, true>(o, b, s, off, i0, i1, sumL, sumR, bad);
    else
        runVoiceMajor<S, F, Modulated, false>(o, b, s, off, i0, i1, sumL, sumR, bad);
}

// Runs run.template operator()<S, F>() for the block's shape and frames:
// one instance of a kernel per pair (the saw reads no table, so it takes
// Frames::Single alone).
template <class Run>
void withShapeAndFrames(const Block& b, Run&& run) {
    const auto frames = [&]<Shape S>() {
        switch (b.frames) {
        case Frames::Single: run.template operator()<S, Frames::Single>(); break;
        case Frames::Fixed: run.template operator()<S, Frames::Fixed>(); break;
        case Frames::Ramp: run.template operator()<S, Frames::Ramp>(); break;
        }
    };
    switch (b.shape) {
    case Shape::Saw: run.template operator()<Shape::Saw, Frames::Single>(); break;
    case Shape::Table: frames.template operator()<Shape::Table>(); break;
    case Shape::Bend: frames.template operator()<Shape::Bend>(); break;
    case Shape::Pwm: frames.template operator()<Shape::Pwm>(); break;
    case Shape::Sync: frames.template operator()<Shape::Sync>(); break;
    case Shape::Fold: frames.template operator()<Shape::Fold>(); break;
    }
}

template <bool Modulated>
LUMO_HOT_CALL void dispatchVoiceMajor(UnisonOscillator& o, const Block& b, const UnisonSettings& s,
                                      const Offsets& off, std::int32_t i0, std::int32_t i1, float* sumL, float* sumR,
                                      bool& bad) {
    withShapeAndFrames(b, [&]<Shape S, Frames F>() {
        dispatchRatios<S, F, Modulated>(o, b, s, off, i0, i1, sumL, sumR, bad);
    });
}

// The SuperSaw's one-pole DC high-pass on one side, in place.
inline float highPass(float x, float& lp, float c) {
    lp += (x - lp) * c;
    return x - lp;
}

// Where renderAdded adds the samples, at which gains.
struct Destination {
    float* left = nullptr;
    float* right = nullptr;
    float gainL = 0.0f;
    float gainR = 0.0f;
};

// add[i] += gain x sample[i] on both sides.
void addScaled(const Destination& to, const float* left, const float* right, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) {
        to.left[i] += to.gainL * left[i];
        to.right[i] += to.gainR * right[i];
    }
}

LUMO_HOT_CALL void renderVoiceMajor(UnisonOscillator& o, float* left, float* right, std::int32_t n,
                                    const UnisonSettings& s, const Offsets& off, bool modulated,
                                    const Destination* to = nullptr) {
    if (n <= 0) return;
    Block b = setUpBlock(o, n, s);
    // Plain table reads of whole groups of eight samples between the drift's
    // moves (every 64 samples from a multiple of eight on) run entirely on
    // the eight lanes.
    b.direct = b.kernels->eight != nullptr && !modulated && !b.silent && b.shape == Shape::Table && n % 8 == 0 &&
               o.driftCountdown > 0 && o.driftCountdown % 8 == 0;
    if (!b.direct) zeroBoth(left, right, n);
    if (b.silent) {
        if (to != nullptr) addScaled(*to, left, right, n);
        return;
    }
    if (to != nullptr && b.direct) {
        b.addLeft = to->left;
        b.addRight = to->right;
        b.addGainL = to->gainL;
        b.addGainR = to->gainR;
    }
    bool bad = false;
    // Split at the samples where the drift moves (every 64 samples).
    std::int32_t i0 = 0;
    while (i0 < n) {
        const std::int32_t untilDrift = std::max(o.driftCountdown, 1);
        const std::int32_t i1 = std::min(n, i0 + untilDrift);
        if (modulated)
            dispatchVoiceMajor<true>(o, b, s, off, i0, i1, left, right, bad);
        else
            dispatchVoiceMajor<false>(o, b, s, off, i0, i1, left, right, bad);
        o.driftCountdown -= i1 - i0;
        if (o.driftCountdown <= 0) {
            o.driftCountdown = 64;
            updateDrift(o, b, s, i1 < n);
        }
        i0 = i1;
    }
    const float norm = b.norm;
    std::int32_t i = b.direct ? n : 0;
    if (b.kernels->scale != nullptr && !b.direct) i = b.kernels->scale(left, right, n, norm);
    for (; i < n; ++i) {
        left[i] *= norm;
        right[i] *= norm;
    }
    if (s.supersaw) {
        const float c = static_cast<float>(502.65485 / (s.rate + 502.65485));
        for (std::int32_t i = 0; i < n; ++i) {
            left[i] = highPass(left[i], o.highPassLeft, c);
            right[i] = highPass(right[i], o.highPassRight, c);
        }
    }
    if (bad) left[0] = right[0] = std::numeric_limits<float>::quiet_NaN();
    if (to == nullptr) return;
    if (!b.direct) {
        addScaled(*to, left, right, n);
    } else if (bad) {
        to->left[0] = to->right[0] = std::numeric_limits<float>::quiet_NaN();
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
    bool bad = false;
    for (std::int32_t i = 0; i < n; ++i) {
        float offset = (h1 + h2) * 0.5f * off.feedback;
        if (modulated) offset = off.modulator[i] * off.depthBuffer[i] + offset;
        const float r = s.ratios != nullptr ? s.ratios[i] : 1.0f;
        float sumL = 0.0f;
        float sumR = 0.0f;
        for (int k = 0; k < b.count; ++k) {
            const float q = safePhase(frac(o.phase[k] + offset), bad);
            const float step = r * b.inc[k];
            const float y = shapeSample<S, F>(b.reader, q, step, i) * b.amp[k];
            sumL += y * b.gainL[k];
            sumR += y * b.gainR[k];
            o.phase[k] = frac(o.phase[k] + step);
        }
        sumL *= b.norm;
        sumR *= b.norm;
        if constexpr (S == Shape::Saw) {
            sumL = highPass(sumL, o.highPassLeft, c);
            sumR = highPass(sumR, o.highPassRight, c);
        }
        left[i] = sumL;
        right[i] = sumR;
        h2 = h1;
        h1 = (sumL + sumR) * 0.5f;
        if (--o.driftCountdown <= 0) {
            o.driftCountdown = 64;
            updateDrift(o, b, s);
        }
    }
    *off.h1 = h1;
    *off.h2 = h2;
    if (bad) left[0] = right[0] = std::numeric_limits<float>::quiet_NaN();
}

void renderSampleMajor(UnisonOscillator& o, float* left, float* right, std::int32_t n, const UnisonSettings& s,
                       const Offsets& off, bool modulated) {
    zeroBoth(left, right, n);
    if (n <= 0) return;
    Block b = setUpBlock(o, n, s);
    if (b.silent) return;
    withShapeAndFrames(b, [&]<Shape S, Frames F>() { runFeedback<S, F>(o, b, s, off, modulated, left, right, n); });
}

} // namespace

namespace unison {

// Both sides times the norm, eight samples at a time; returns how many it did.
__attribute__((target("avx2"))) LUMO_HOT_CALL std::int32_t scaleEight(float* left, float* right, std::int32_t n, float norm) {
    const Lanes<8> g(norm);
    std::int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        (Lanes<8>::load(left + i) * g).store(left + i);
        (Lanes<8>::load(right + i) * g).store(right + i);
    }
    return i;
}

} // namespace unison

void UnisonOscillator::render(float* left, float* right, std::int32_t n, const UnisonSettings& s) {
    renderVoiceMajor(*this, left, right, n, s, Offsets{}, false);
}

void UnisonOscillator::renderAdded(float* addLeft, float* addRight, float gainL, float gainR, float* left,
                                   float* right, std::int32_t n, const UnisonSettings& s) {
    const Destination to{addLeft, addRight, gainL, gainR};
    renderVoiceMajor(*this, left, right, n, s, Offsets{}, false, &to);
}

void UnisonOscillator::renderPhaseModulated(float* left, float* right, std::int32_t n, const UnisonSettings& s,
                                            const float* modulator, float depth) {
    Offsets off;
    off.modulator = modulator;
    off.depth = depth;
    renderVoiceMajor(*this, left, right, n, s, off, true);
}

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

void UnisonOscillator::renderFeedback(float* left, float* right, std::int32_t n, const UnisonSettings& s,
                                      float feedback, float* h1, float* h2) {
    Offsets off;
    off.feedback = feedback;
    off.h1 = h1;
    off.h2 = h2;
    renderSampleMajor(*this, left, right, n, s, off, false);
}

} // namespace lumo::dsp
