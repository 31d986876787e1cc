/*
 * Steps a low-frequency oscillator and reads its shape, either once per block through value or
 * once per sample through render. Both add the rate's advance to a double-precision phase, add
 * phaseOffset for the reading, look up the shape there, map it to 0..1 if unipolar and apply the
 * start fade. An initial delay gives zeros and holds the phase at 0, and a finished one-shot
 * repeats its held output. stepVoiceLfo drives this for one voice: it copies the row values into
 * the state, restarts it on a new note, then picks one of the two stepping functions.
 */
#include "engine/dsp/modulation/lfo.h"
#include "engine/dsp/common/float_functions.h"

#include "engine/dsp/common/divisions.h"
#include "engine/dsp/common/random.h"
#include "engine/param_table.h"

#include <bit>
#include <cmath>

namespace lumo::dsp {
namespace {

constexpr float kTwoPi = 6.2831855f;
// Rates of the chaos shape's two extra sines relative to the LFO rate.
constexpr double kChaosRatioA = 1.61803399;
constexpr double kChaosRatioB = 2.71828183;

// The weights add up to 0.6 + 1 + 0.4 = 2, so the final factor 0.5 keeps the sum within -1..1.
float chaosValue(double a, float x, double b) {
    return (0.6f * sinFloat(kTwoPi * static_cast<float>(a) + 1.0f) + sinFloat(kTwoPi * x) +
            0.4f * sinFloat(kTwoPi * static_cast<float>(b) + 2.0f)) *
           0.5f;
}

// The difference is taken in 64 bits because an unsigned frame count may exceed the i32 range. A
// counter of 100 less 256 frames gives 0, not -156.
std::int32_t countDown(std::int32_t left, std::uint32_t frames) {
    const std::int64_t n = static_cast<std::int64_t>(left) - static_cast<std::int64_t>(frames);
    return n > 0 ? static_cast<std::int32_t>(n) : 0;
}

// One sample of `render`, the shape chosen at compile time so that the
// per-sample loop does not branch on it.
template <std::uint32_t S>
void renderLoop(Lfo& lfo, float rateHz, std::uint32_t frames, float* out, const float* table) {
    const double step = lfoPhaseAdvance(rateHz, 1.0, lfo.sampleRate);
    const double stepA = step * kChaosRatioA;
    const double stepB = step * kChaosRatioB;
    // The held value of a one-shot LFO is the output of the sample that
    // finished it, also when that happens inside this block.
    float held = lfo.lastValue;
    for (std::uint32_t i = 0; i < frames; ++i) {
        // Tested on each sample, since the flag may have been set earlier in this same loop.
        if (lfo.oneShot && lfo.finished) {
            out[i] = held;
            continue;
        }
        const double old = lfo.phase;
        double p = old + step;
        if (lfo.oneShot && p >= 1.0) {
            // At 1 the phase would wrap and read the start of the cycle. 255/256 with no phase
            // offset falls exactly on entry 255 of a drawn shape, so the hold rests on its last
            // point.
            p = Lfo::kOneShotEnd;
            lfo.finished = true;
        } else {
            p = lfoPhaseFrac(p);
        }
        lfo.phase = p;
        const float x = static_cast<float>(lfoPhaseFrac(static_cast<double>(lfo.phaseOffset) + p));
        float v;
        if constexpr (S == Lfo::SampleAndHold) {
            // A shape phase that falls from one sample to the next has wrapped: 0.95 plus a step
            // of 0.1 gives 0.05. Both sides are narrowed to float the same way, so rounding alone
            // does not look like a wrap.
            if (static_cast<float>(lfoPhaseFrac(old + static_cast<double>(lfo.phaseOffset))) > x)
                lfo.holdValue = xorshiftUniform(lfo.rng) * 2.0f - 1.0f;
            v = lfo.holdValue;
        } else if constexpr (S == Lfo::Custom) {
            v = table ? sampleDrawnShape(table, x) : 0.0f;
        } else if constexpr (S == Lfo::Chaos) {
            lfo.chaosA = lfoPhaseFrac(lfo.chaosA + stepA);
            lfo.chaosB = lfoPhaseFrac(lfo.chaosB + stepB);
            v = chaosValue(lfo.chaosA, x, lfo.chaosB);
        } else {
            v = Lfo::shapeValue(S, x);
        }
        if (lfo.unipolar) v = (v + 1.0f) * 0.5f;
        out[i] = v;
        held = v;
    }
}

} // namespace

float Lfo::shapeValue(std::uint32_t shape, float x) {
    switch (shape) {
    case Sine: return sinFloat(kTwoPi * x);
    // Both halves give 1 at x = 0.5, so the peak has no jump; the cycle starts and ends at -1.
    case Triangle: return x < 0.5f ? 4.0f * x - 1.0f : 3.0f - 4.0f * x;
    case SawUp: return 2.0f * x - 1.0f;
    case SawDown: return 1.0f - 2.0f * x;
    case Square: return x < 0.5f ? 1.0f : -1.0f;
    default: return 0.0f;
    }
}

float Lfo::value(float rateHz, std::uint32_t shape, std::uint32_t frames, const float* table) {
    if (delayLeft >= 1) {
        // The delay ends on a block boundary: with 100 samples left and 256 frames the whole block
        // is still 0, and the phase starts moving in the next call.
        delayLeft = countDown(delayLeft, frames);
        phase = 0.0;
        lastValue = 0.0f;
        return 0.0f;
    }
    if (oneShot && finished) return lastValue;

    const double advance = blockAdvance(rateHz, frames);
    const double old = phase;
    double p = old + advance;
    if (oneShot && p >= 1.0) {
        p = kOneShotEnd;
        finished = true;
    } else {
        p = lfoPhaseFrac(p);
    }
    phase = p;

    // The offset enters the reading and not the stored phase, so it can be modulated without
    // disturbing the running cycle, and a one-shot still ends after one full cycle of phase.
    const float x = static_cast<float>(lfoPhaseFrac(static_cast<double>(phaseOffset) + p));
    float out;
    switch (shape) {
    case SampleAndHold:
        // At most one new value per call, when the shape phase wrapped.
        if (static_cast<float>(lfoPhaseFrac(old + static_cast<double>(phaseOffset))) > x)
            holdValue = xorshiftUniform(rng) * 2.0f - 1.0f;
        out = holdValue;
        break;
    case Custom:
        out = table ? sampleDrawnShape(table, x) : 0.0f;
        break;
    case Chaos:
        // The extra phases are accumulated on their own. Taken as phase times the ratio, they
        // would jump whenever the main phase wraps.
        chaosA = lfoPhaseFrac(chaosA + advance * kChaosRatioA);
        chaosB = lfoPhaseFrac(chaosB + advance * kChaosRatioB);
        out = chaosValue(chaosA, x, chaosB);
        break;
    default:
        out = shapeValue(shape, x);
        break;
    }
    // Mapped before the fade, so a unipolar output fades in from 0 rather than from its midpoint
    // 0.5.
    if (unipolar) out = (out + 1.0f) * 0.5f;
    if (fadeLeft > 0 && fadeSamples > 0) {
        float g = 1.0f - static_cast<float>(fadeLeft) / static_cast<float>(fadeSamples);
        // fadeSamples may change while fadeLeft is still counting down from an older length. With
        // 800 left of a fade now 400 long the gain would be -1, which is held at 0.
        g = g < 0.0f ? 0.0f : (g > 1.0f ? 1.0f : g);
        out *= g;
        fadeLeft = countDown(fadeLeft, frames);
    }
    lastValue = out;
    return out;
}

float Lfo::valueAtPhase(std::uint32_t shape) {
    const float x = static_cast<float>(lfoPhaseFrac(static_cast<double>(phaseOffset) + phase));
    float out = shapeValue(shape, x);
    if (unipolar) out = (out + 1.0f) * 0.5f;
    lastValue = out;
    return out;
}

void Lfo::render(float rateHz, std::uint32_t shape, std::uint32_t frames, float* out, const float* table) {
    if (delayLeft >= 1) {
        delayLeft = countDown(delayLeft, frames);
        phase = 0.0;
        lastValue = 0.0f;
        for (std::uint32_t i = 0; i < frames; ++i) out[i] = 0.0f;
        return;
    }
    switch (shape) {
    case Sine: renderLoop<Sine>(*this, rateHz, frames, out, table); break;
    case Triangle: renderLoop<Triangle>(*this, rateHz, frames, out, table); break;
    case SawUp: renderLoop<SawUp>(*this, rateHz, frames, out, table); break;
    case SawDown: renderLoop<SawDown>(*this, rateHz, frames, out, table); break;
    case Square: renderLoop<Square>(*this, rateHz, frames, out, table); break;
    case SampleAndHold: renderLoop<SampleAndHold>(*this, rateHz, frames, out, table); break;
    case Custom: renderLoop<Custom>(*this, rateHz, frames, out, table); break;
    case Chaos: renderLoop<Chaos>(*this, rateHz, frames, out, table); break;
    default: renderLoop<kLfoShapeCount>(*this, rateHz, frames, out, table); break;  // silent
    }
    // One fade gain, taken at the start of the block, for the whole block.
    if (fadeLeft >= 1 && fadeSamples >= 1) {
        float g = 1.0f - static_cast<float>(fadeLeft) / static_cast<float>(fadeSamples);
        g = g < 0.0f ? 0.0f : (g > 1.0f ? 1.0f : g);
        for (std::uint32_t i = 0; i < frames; ++i) out[i] *= g;
        fadeLeft = countDown(fadeLeft, frames);
    }
    // The stored value is the faded one, as in value. An empty block has no last sample and leaves
    // the previous value standing.
    if (frames > 0) lastValue = out[frames - 1];
}

void Lfo::restart(std::uint32_t seed) {
    // Xorshift can't leave a state of 0: it would return the same number for ever.
    rng = seed == 0 ? 1u : seed;
    phase = 0.0;
    lastValue = 0.0f;
    holdValue = 0.0f;
    chaosA = 0.0;
    chaosB = 0.0;
    // The counters are loaded from the current lengths, so those have to be set before this call.
    delayLeft = delaySamples;
    fadeLeft = fadeSamples;
    finished = false;
}

float sampleDrawnShape(const float* table, float phase) {
    float f = phase - std::floor(phase);
    if (!(f >= 0.0f && f <= 1.0f)) f = 0.0f;  // NaN or infinite phase
    const float p = f * static_cast<float>(kDrawnShapeSize);
    const float whole = std::floor(p);
    // A tiny negative phase can round to f = 1, giving position 256; the mask turns that into
    // entry 0. The mask works because the table size is a power of two. At phase 0.999 the
    // position is 255.744, which blends entry 255 with entry 0.
    const auto i = static_cast<std::uint32_t>(whole) & (kDrawnShapeSize - 1);
    const float a = table[i];
    const float b = table[(i + 1) & (kDrawnShapeSize - 1)];
    return a + (b - a) * (p - whole);
}

void fillRisingRamp(float* table) {
    for (int j = 0; j < kDrawnShapeSize; ++j) table[j] = 2.0f * static_cast<float>(j) / 256.0f - 1.0f;
}

void fillFallingRamp(float* table) {
    for (int j = 0; j < kDrawnShapeSize; ++j) table[j] = 1.0f - 2.0f * static_cast<float>(j) / 256.0f;
}

std::uint32_t lfoVoiceSeed(std::uint32_t lfoIndex, std::uint64_t noteSeed) {
    // mix64 is the finaliser alone; the golden increment is added here, before
    // each of the two mixes.
    const std::uint64_t a = mix64(static_cast<std::uint64_t>(lfoIndex) + kGolden);
    // The index is mixed before it meets the note seed. XORed in raw, index 1 with seed 4 would
    // give the same state as index 0 with seed 5.
    const std::uint64_t b = mix64((a ^ noteSeed) + kGolden);
    return fold32(b);
}

std::int32_t lfoMillisecondsToSamples(float ms, double sampleRate) {
    const double n = static_cast<double>(ms) * 0.001 * sampleRate;
    // Written negated so that NaN gives 0 as well. The two tests also keep the cast within the i32
    // range; 2.5 ms at 44100 Hz is 110.25 and becomes 110.
    if (!(n >= 1.0)) return 0;
    if (!(n < 2147483647.0)) return 2147483647;
    return static_cast<std::int32_t>(n);
}

float stepVoiceLfo(Lfo& lfo, std::uint32_t index, const LfoRowValues& rows, bool restart, std::uint64_t noteSeed,
                   std::uint32_t frames, const float* table, double tempo, float* audioOut) {
    if (!(rows.mode > 0.5f)) return 0.0f;  // global LFO: the matrix runs it

    // Delay and fade lengths are read every block but only a restart loads the
    // counters, so a changed length takes effect at the next note.
    lfo.delaySamples = lfoMillisecondsToSamples(rows.delayMs, lfo.sampleRate);
    lfo.fadeSamples = lfoMillisecondsToSamples(rows.fadeMs, lfo.sampleRate);
    // Wraps any finite offset into one cycle: 1.25 becomes 0.25 and -0.25 becomes 0.75. NaN or
    // infinity fails the range test below and becomes 0.
    const float offset = rows.phase - std::floor(rows.phase);
    lfo.phaseOffset = offset >= 0.0f && offset <= 1.0f ? offset : 0.0f;
    lfo.unipolar = rows.unipolar > 0.5f;
    lfo.oneShot = rows.oneShot > 0.5f;
    if (restart) lfo.restart(lfoVoiceSeed(index, noteSeed));

    const std::uint32_t shape = lfoShapeIndex(rows.shape);
    const float rate = lfoRateHz(rows.rate, rows.sync, rows.division, tempo);
    // Both paths advance the same phase and counters, so a voice may change between them from
    // block to block without restarting its cycle.
    if (audioOut) {
        lfo.render(rate, shape, frames, audioOut, table);
        return frames > 0 ? audioOut[frames - 1] : lfo.lastValue;
    }
    return lfo.value(rate, shape, frames, table);
}

} // namespace lumo::dsp
