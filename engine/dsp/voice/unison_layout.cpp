/*
 * Resets a note's unison voices and spreads them over detune and pan. startNote zeroes the stored
 * count, so the next layout with a nonzero count recomputes; otherwise layout returns early while
 * its settings equal the stored ones. randomizePhases has to come after startNote, which zeroes
 * the phases.
 */
#include "engine/dsp/voice/unison_oscillator.h"
#include "engine/dsp/common/float_functions.h"
#include "engine/dsp/common/random.h"

#include <algorithm>
#include <cmath>

namespace lumo::dsp {

namespace {

constexpr float kQuarterPi = 0.7853982f;

} // namespace

float warpMipRatio(std::int32_t mode, float a) {
    switch (mode) {
    case 1:
    // Runs from 1 at a = 0 to 50 at a = 1, where 0.49 keeps the divisor at 0.01 instead of zero.
    case 2: return 0.5f / (0.5f - 0.49f * a);
    case 3: return 3.0f * a + 1.0f;
    case 4: return 5.0f * a + 1.0f;
    default: return 1.0f;
    }
}

void UnisonOscillator::startNote(std::uint32_t* randomState) {
    for (int k = 0; k < kMaxUnison; ++k) {
        phase[k] = 0.0f;
        detuneCents[k] = 0.0f;
        pan[k] = 0.0f;
        driftCents[k] = 0.0f;
        driftPhase[k] = xorshiftUniform(*randomState);
    }
    layoutCount = 0;
    firstBlock = true;
    driftCountdown = 64;
}

void UnisonOscillator::randomizePhases(std::uint32_t* randomState) {
    for (float& p : phase) p = xorshiftUniform(*randomState);
}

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
    if (count <= 1) {
        detuneCents[0] = 0.0f;
        pan[0] = 0.0f;
    } else {
        const float s = std::clamp(curve, 0.0f, 1.0f);
        // Curve 0, 0.5 and 1 give exponents 4, 1 and 0.25: voices gathered at the centre, evenly
        // spaced, or pushed outwards. With five voices, k = 3 has x = 0.5, which exponent 4 turns
        // into 0.0625.
        const float e = std::pow(4.0f, 1.0f - 2.0f * s);
        for (int k = 0; k < count; ++k) {
            const float x = 2.0f * static_cast<float>(k) / static_cast<float>(count - 1) - 1.0f;
            // The power takes the magnitude, since a negative base with a fractional exponent
            // gives NaN; the sign is put back afterwards.
            const float y = std::copysign(std::pow(std::fabs(x), e), x);
            detuneCents[k] = y * detune;
            pan[k] = y * width;
        }
    }
    for (int k = 0; k < std::max(count, 1); ++k) {
        // Pan -1 .. 1 becomes an angle of 0 .. pi/2, so the squared gains sum to one; centre gives
        // about 0.707 per side.
        const float a = (pan[k] + 1.0f) * kQuarterPi;
        panGainLeft[k] = cosFloat(a);
        panGainRight[k] = sinFloat(a);
    }
}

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
    for (int k = 0; k < std::max(1, layoutCount); ++k) m = std::max(m, std::fabs(driftCents[k]));
    return m;
}

} // namespace lumo::dsp
