#pragma once
// The multimode filter's block settings and one sample's steps, shared by the
// filter's own loops (multimode_filter.cpp) and those that run several filters
// side by side (multimode_filter_pairs.cpp, multimode_filter_chain.cpp).
// Audio thread; nothing allocates.
#include "engine/dsp/voice/multimode_filter.h"

#include "engine/dsp/common/denormal.h"
#include "engine/dsp/common/hot_call.h"
#include "engine/dsp/common/sine_run.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace lumo::dsp::multimode_detail {

// Clamp that maps NaN to the lower bound (settings may come from scripts).
inline float clampSafe(float x, float lo, float hi) { return x >= lo ? (x <= hi ? x : hi) : lo; }
inline double clampSafe(double x, double lo, double hi) { return x >= lo ? (x <= hi ? x : hi) : lo; }

// Integrator gain of the trapezoidal filters: tan(pi fc / fs), the cutoff kept
// between 20 Hz and 0.49 fs.
inline float prewarpedGain(float hz, double rate) {
    const double fc = clampSafe(static_cast<double>(hz), 20.0, 0.49 * rate);
    return static_cast<float>(tanBelowQuarterTurn(std::numbers::pi * fc / rate));
}

// The level-bounded resonator (damping below kBoundedDamping): the damping of
// this sample follows the ringing level of the last one.
constexpr float kInvRingLevelSq = 1.0f / (MultimodeFilter::kRingLevel * MultimodeFilter::kRingLevel);
// Caps the level term so that absurd input cannot overflow the damping.
constexpr float kMaxEnergy = 1.0e6f;

__attribute__((always_inline))
inline MultimodeFilter::SvfOut boundedTick(MultimodeFilter::SvfState& state, float& energy, float x, float g,
                                           float k, float m) {
    const float kEff = k - m + m * energy * kInvRingLevelSq;
    const MultimodeFilter::SvfOut o = MultimodeFilter::svfTick(state, x, g, kEff);
    energy = flushTiny(std::min(o.band * o.band + o.low * o.low, kMaxEnergy));
    return o;
}

struct SvfBlock {
    float g;      // integrator gain
    float k;      // damping of the linear filter
    float m;      // bounded resonator: 0.05 - k
    float scale;  // input scale sqrt(k / 2), 1 when bounded
    float offset; // 1e-5 when bounded (starts the self-oscillation), else 0
    float drive;  // drive gain D
};

// One sample of a type-T state-variable filter with settings b on the
// states st (and, bounded, the ringing levels energy): the input scaled,
// offset and driven, one stage (two for the 24 dB types) and the type's
// output.
template <std::uint32_t T, bool kDrive, bool kBounded>
__attribute__((always_inline))
inline float svfSample(MultimodeFilter::SvfState* st, float* energy, const SvfBlock& b, float in) {
    using Out = MultimodeFilter::SvfOut;
    auto tick = [&](int stage, float x) -> Out {
        if constexpr (kBounded) {
            return boundedTick(st[stage], energy[stage], x, b.g, b.k, b.m);
        } else {
            (void)energy;
            return MultimodeFilter::svfStep(st[stage], x, b.g, b.k);
        }
    };
    float x = b.scale * in + b.offset;
    if constexpr (kDrive) x = tanhOf(x * b.drive);
    const Out o = tick(0, x);
    if constexpr (T == MultimodeFilter::Lp12) {
        return o.low;
    } else if constexpr (T == MultimodeFilter::Lp24) {
        return tick(1, o.low).low;
    } else if constexpr (T == MultimodeFilter::Hp12) {
        return o.high;
    } else if constexpr (T == MultimodeFilter::Hp24) {
        return tick(1, o.high).high;
    } else if constexpr (T == MultimodeFilter::Bp) {
        return o.band;
    } else {
        return o.low + o.high;
    }
}

// A block's states handed back to f: the linear filter's flushed once a
// block (the bounded one flushes its level every sample).
template <bool kBounded>
__attribute__((always_inline))
inline void storeSvf(MultimodeFilter& f, MultimodeFilter::SvfState* st, const float* energy) {
    if constexpr (!kBounded) {
        MultimodeFilter::flushState(st[0]);
        MultimodeFilter::flushState(st[1]);
    }
    f.svf[0] = st[0];
    f.svf[1] = st[1];
    f.svfEnergy[0] = energy[0];
    f.svfEnergy[1] = energy[1];
}

inline bool isSvfType(std::uint32_t type) {
    using F = MultimodeFilter;
    return type == F::Lp12 || type == F::Lp24 || type == F::Hp12 || type == F::Hp24 || type == F::Bp ||
           type == F::Notch;
}

inline float driveGain(float drv, bool driven) {
    return driven ? static_cast<float>(std::pow(10.0, static_cast<double>(drv) * 24.0 / 20.0)) : 1.0f;
}

// prewarpedGain of the filter's cutoff and rate, taken again from its memo
// when both are the bits it was last worked out for.
inline float filterGain(const MultimodeFilter& f) {
    MultimodeFilter::GainMemo& m = f.gainMemo;
    const auto cutoffBits = std::bit_cast<std::uint32_t>(f.cutoff);
    const auto rateBits = std::bit_cast<std::uint64_t>(f.rate);
    if (!m.known || cutoffBits != m.cutoffBits || rateBits != m.rateBits) {
        m.cutoffBits = cutoffBits;
        m.rateBits = rateBits;
        m.g = prewarpedGain(f.cutoff, f.rate);
        m.known = true;
    }
    return m.g;
}

// A state-variable filter's block settings from its integrator gain,
// resonance and drive gain; bounded tells the level-bounded resonator.
inline LUMO_HOT_CALL SvfBlock svfBlock(float g, float res, float D, bool& bounded) {
    SvfBlock b{};
    b.g = g;
    b.k = 2.0f * (1.0f - res);
    b.drive = D;
    bounded = b.k < MultimodeFilter::kBoundedDamping;
    if (bounded) {
        b.m = MultimodeFilter::kBoundedDamping - b.k;
        b.scale = 1.0f;
        b.offset = 1.0e-5f;
    } else {
        b.m = 0.0f;
        b.scale = std::sqrt(b.k / 2.0f);
        b.offset = 0.0f;
    }
    return b;
}

// The settings the state-variable lanes read of a linear filter's SvfBlock.
struct LaneBlock {
    float g;
    float k;
    float scale;
};

// A ladder's block settings.
struct LadderBlock {
    float G;      // stage gain g / (1 + g)
    float k;      // feedback 0..4
    float drive;  // drive gain D
    float offset; // 1e-5 near self-oscillation (starts it), else 0
    bool driven;
};

// A block with f's drive gain and flag set, the rest zero.
template <class Block>
Block drivenBlock(const MultimodeFilter& f) {
    const float drv = clampSafe(f.drive, 0.0f, 1.0f);
    Block b{};
    b.driven = drv > 0.001f;
    b.drive = driveGain(drv, b.driven);
    return b;
}

inline LadderBlock ladderBlock(const MultimodeFilter& f) {
    const float res = clampSafe(f.resonance, 0.0f, 1.0f);
    LadderBlock b = drivenBlock<LadderBlock>(f);
    const float g = prewarpedGain(f.cutoff, f.rate);
    b.G = g / (1.0f + g);
    b.k = 4.0f * res;
    b.offset = res > 0.99f ? 1.0e-5f : 0.0f;
    return b;
}

// A formant filter's block settings: the three band-passes' gains and
// dampings, and the output's divisor sqrt(q).
struct FormantBlock {
    float g[3];
    float k[3];
    float norm;
    float drive;  // drive gain D
    bool driven;
};

inline FormantBlock formantBlock(const MultimodeFilter& f) {
    const float res = clampSafe(f.resonance, 0.0f, 1.0f);
    FormantBlock b = drivenBlock<FormantBlock>(f);
    const MultimodeFilter::Formants fm = MultimodeFilter::vowelFormants(f.vowel);
    const float q = 4.0f * res + 1.0f;
    for (int i = 0; i < 3; ++i) {
        b.g[i] = prewarpedGain(fm.freq[i], f.rate);
        b.k[i] = std::max(0.001f, 1.0f / ((fm.freq[i] / std::max(1.0f, fm.bandwidth[i])) * q));
    }
    b.norm = std::sqrt(q);
    return b;
}

// Whether b's block settings are a's (the two filters of a stereo pair
// always are): then a's are not computed again for b.
inline bool sameSettings(const MultimodeFilter& a, const MultimodeFilter& b) {
    auto same = [](float x, float y) { return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y); };
    return a.rate == b.rate && same(a.cutoff, b.cutoff) && same(a.resonance, b.resonance) && same(a.drive, b.drive) &&
           same(a.vowel, b.vowel);
}

template <class Block>
Block secondBlock(const MultimodeFilter& a, const Block& blockA, const MultimodeFilter& b,
                  Block (*make)(const MultimodeFilter&)) {
    return sameSettings(a, b) ? blockA : make(b);
}

inline bool runsType(const MultimodeFilter& f, const float* buffer, std::uint32_t type) {
    return !f.bypass && f.type == type && buffer != nullptr;
}

} // namespace lumo::dsp::multimode_detail
