// The voice's oscillator section: one oscillator from its parameters
// (renderOscillator: pitch, enable, level, pan, dispatch by mode) and the
// phase-FM section that replaces the three plain oscillator calls when fm_mode
// is "phase-fm".
//
// Phase FM adds depth x modulator to a carrier's read phase (in cycles), so
// fm_depth 1 swings the phase by 4 cycles at full modulator level. Algorithms:
// 0 and 1 osc 2 -> osc 1; 2 dual pair (2 -> 1, 4 -> 3); 3 stack (4 -> 2 -> 1);
// 4 dual to one (2 and 4 -> 1). Operator 4 is an internal sine tuned by osc 3's
// pitch and fm_op4_ratio. Audio thread.
#include "engine/dsp/voice/osc_rows.h"
#include "engine/dsp/common/pan.h"
#include "engine/dsp/voice/voice.h"
#include "engine/dsp/common/float_functions.h"

#include <algorithm>
#include <cmath>

namespace lumo::dsp {

namespace {

using lumo::instrument::ParamRow;

inline float w(const ParamSlot* values, int row) { return values[row].working; }

// NaN gives lo. The clamp comes before the cast because converting an out-of-range float to int is
// undefined. The fraction is dropped, so 2.9 becomes 2.
inline int truncated(float v, int lo, int hi) {
    if (!(v == v)) return lo;
    return static_cast<int>(std::clamp(v, static_cast<float>(lo), static_cast<float>(hi)));
}

constexpr float kTwoPi = 6.2831855f;

} // namespace

// Frequency and width come from the caller, since the FM paths scale the frequency by a ratio
// first. The audio-rate pitch ratios are not set here; callers assign s.ratios themselves from
// pitchRatioBuffer.
UnisonSettings Voice::unisonSettings(int o, const Wavetable* table, float frequency, float width,
                                     const ParamSlot* values) const {
    const OscRows& r = kOscRows[o];
    UnisonSettings s;
    s.frequency = frequency;
    s.position = std::clamp(w(values, r.wtPos), 0.0f, 1.0f);
    s.table = table;
    s.rate = sampleRate;
    s.unison = truncated(w(values, r.unison), 1, kMaxUnison);
    s.detune = w(values, r.detune);
    s.driftAmount = w(values, r.driftAmt);
    s.driftRate = w(values, r.driftRate);
    s.width = width;
    // Mode 1 is the supersaw.
    s.supersaw = truncated(w(values, r.mode), 0, 4) == 1;
    s.mix = w(values, r.ssMix);
    s.warpMode = truncated(w(values, r.warpMode), 0, 4);
    s.warpAmount = w(values, r.warpAmt);
    s.curve = w(values, r.spreadCurve);
    return s;
}

// Turns n offsets in cents into frequency ratios: 1200 gives 2, -1200 gives 0.5. Returns null when
// the oscillator has no active offsets. All oscillators share ratioScratch, so the result holds
// only until the next call that fills it; render with it before setting up another oscillator.
const float* Voice::pitchRatioBuffer(int o, std::int32_t n) {
    // Audio-rate slots: 1 osc1_tune, 2 osc2_tune; osc 3 has none.
    const int slot = o == 0 ? 1 : (o == 1 ? 2 : -1);
    if (slot < 0 || !audioRateActive[slot]) return nullptr;
    const float* cents = audioRateOffsets[slot].data();
    for (std::int32_t i = 0; i < n; ++i) ratioScratch[static_cast<std::size_t>(i)] = exp2Float(cents[i] / 1200.0f);
    return ratioScratch.data();
}

// Adds whatever the last render left in oscLeft and oscRight to the voice's output. A null env
// means no envelope.
void Voice::addPanned(float gainL, float gainR, std::int32_t n, const float* env) {
    float* dl = outLeft;
    float* dr = outRight;
    const float* sl = oscLeft.data();
    const float* sr = oscRight.data();
    if (env == nullptr) {
        for (std::int32_t i = 0; i < n; ++i) {
            dl[i] += gainL * sl[i];
            dr[i] += gainR * sr[i];
        }
    } else {
        for (std::int32_t i = 0; i < n; ++i) {
            dl[i] += gainL * env[i] * sl[i];
            dr[i] += gainR * env[i] * sr[i];
        }
    }
}

// Runs one oscillator without phase modulation. The FM algorithms also use it for osc 3 whenever
// that is not a carrier.
void Voice::renderOscillator(int o, const Wavetable* table, std::int32_t n, const ParamSlot* values, float f) {
    const OscRows& r = kOscRows[o];
    const float level = w(values, r.level);
    // A silent oscillator does not run at all: phases, strings and grains stand still.
    if (!(level > 0.0001f)) return;
    const int mode = truncated(w(values, r.mode), 0, 4);
    // A disabled oscillator with an audible level still goes on to the render call, with zero
    // gain, unlike one whose level is negligible.
    const float gain = (w(values, r.enabled) > 0.5f ? 1.0f : 0.0f) * level;
    const auto [gainL, gainR] = equalPowerPan(gain, w(values, r.pan));
    const float fOsc = oscillatorFrequency(o, f, values);
    // Modes 2 to 4 leave here, before any unison settings are built.
    if (mode >= 2) {
        renderGeneratorMode(o, mode, n, values, fOsc, gainL, gainR);
        return;
    }
    UnisonSettings s = unisonSettings(o, table, fOsc, w(values, r.stereoWidth), values);
    s.ratios = pitchRatioBuffer(o, n);
    osc[o].renderAdded(outLeft, outRight, gainL, gainR, oscLeft.data(), oscRight.data(), n, s);
}

// Leaves osc 2's stereo signal in oscLeft and oscRight. monoFmModulator and hearFmModulator must
// read it before a carrier is rendered, because carriers write to the same buffers. Osc 2's level
// and enable switch are not consulted, so a muted osc 2 still modulates.
void Voice::renderFmModulator(const Wavetable* table2, std::int32_t n, const ParamSlot* values, float f, float width,
                              float feedback, float ratio) {
    UnisonSettings s = unisonSettings(1, table2, oscillatorFrequency(1, f, values) * ratio, width, values);
    s.ratios = pitchRatioBuffer(1, n);
    // The feedback history sits in fmFeedback so that it continues from block to block; the plain
    // render leaves it untouched.
    if (feedback > 0.0001f)
        osc[1].renderFeedback(oscLeft.data(), oscRight.data(), n, s, 2.0f * feedback, &fmFeedback[Fm2H1],
                              &fmFeedback[Fm2H2]);
    else
        osc[1].render(oscLeft.data(), oscRight.data(), n, s);
}

// Returns false, with out untouched, when the level is negligible or NaN; the caller then skips
// the carrier. The settings point into the shared ratio buffer, so the carrier has to be rendered
// before the next setup.
bool Voice::pmCarrierSetup(int o, const Wavetable* table, std::int32_t n, const ParamSlot* values, float f,
                           float width, PmCarrier& out) {
    const OscRows& r = kOscRows[o];
    const float level = w(values, r.level);
    if (!(level > 0.0001f)) return false;
    const float gain = (w(values, r.enabled) > 0.5f ? 1.0f : 0.0f) * level;
    const auto [gainL, gainR] = equalPowerPan(gain, w(values, r.pan));
    out.gainL = gainL;
    out.gainR = gainR;
    out.settings = unisonSettings(o, table, oscillatorFrequency(o, f, values), width, values);
    out.settings.ratios = pitchRatioBuffer(o, n);
    return true;
}

void Voice::renderPmCarrier(int o, const Wavetable* table, std::int32_t n, const ParamSlot* values, float f,
                            float width, const float* modulator, float depth) {
    PmCarrier c;
    if (!pmCarrierSetup(o, table, n, values, f, width, c)) return;
    osc[o].renderPhaseModulated(oscLeft.data(), oscRight.data(), n, c.settings, modulator, depth);
    addPanned(c.gainL, c.gainR, n, nullptr);
}

// Differs from renderPmCarrier in taking a depth for each sample, self-feedback with its history
// in h1 and h2, and an envelope applied to the output after rendering.
void Voice::renderPmCarrierEnveloped(int o, const Wavetable* table, std::int32_t n, const ParamSlot* values, float f,
                                     float width, const float* modulator, const float* depth, float feedback,
                                     float* h1, float* h2, const float* env) {
    PmCarrier c;
    if (!pmCarrierSetup(o, table, n, values, f, width, c)) return;
    osc[o].renderPhaseModulatedFeedback(oscLeft.data(), oscRight.data(), n, c.settings, modulator, depth, feedback,
                                        h1, h2);
    addPanned(c.gainL, c.gainR, n, env);
}

// Here the enable switch counts towards the threshold. Returning early costs nothing, as the
// oscillator has already run for this block.
void Voice::hearFmModulator(std::int32_t n, const ParamSlot* values) {
    const float gain = (w(values, ParamRow::osc2_enabled) > 0.5f ? 1.0f : 0.0f) * w(values, ParamRow::osc2_level);
    if (!(gain > 0.0001f)) return;
    const auto [gl, gr] = equalPowerPan(gain, w(values, ParamRow::osc2_pan));
    for (std::int32_t i = 0; i < n; ++i) {
        outLeft[i] += gl * oscLeft[static_cast<std::size_t>(i)];
        outRight[i] += gr * oscRight[static_cast<std::size_t>(i)];
    }
}

// Averages the sides, so 0.6 and 0.2 give 0.4. The copy is needed because the carrier overwrites
// oscLeft and oscRight.
void Voice::monoFmModulator(float* out, std::int32_t n) const {
    for (std::int32_t i = 0; i < n; ++i)
        out[i] = (oscLeft[static_cast<std::size_t>(i)] + oscRight[static_cast<std::size_t>(i)]) * 0.5f;
}

void Voice::renderTwoOperatorFm(std::int32_t n, const ParamSlot* values, float f, const FmTables& t,
                                const float* fmOffsets) {
    float* B = fmModulator.data();
    float* depth = fmDepth.data();
    renderFmModulator(t.table2, n, values, f, t.width2, w(values, ParamRow::fm_feedback), 1.0f);
    monoFmModulator(B, n);
    hearFmModulator(n, values);
    // Depth in cycles: an fm_depth of 0.25 swings the phase by 1 cycle.
    const float k = 4.0f * w(values, ParamRow::fm_depth);
    // Audio-rate depth needs the per-sample renderer, which is called with zero feedback and the
    // unity buffer in the envelope's place.
    if (fmOffsets != nullptr) {
        for (std::int32_t i = 0; i < n; ++i) depth[i] = 4.0f * fmOffsets[i] + k;
        renderPmCarrierEnveloped(0, t.table1, n, values, f, t.width1, B, depth, 0.0f, &fmFeedback[Fm1H1],
                                 &fmFeedback[Fm1H2], unity.data());
    } else {
        renderPmCarrier(0, t.table1, n, values, f, t.width1, B, k);
    }
    renderOscillator(2, t.table1, n, values, f);
}

// Fills opEnvBuffer[k] for operator k + 1. Each call advances all four envelopes by n samples, so
// it must run just once per block. The times are set again each block to follow parameter changes.
void Voice::runOperatorEnvelopes(std::int32_t n, const ParamSlot* values) {
    static constexpr int envRows[4][4] = {
        {ParamRow::fm_op1_env_a, ParamRow::fm_op1_env_d, ParamRow::fm_op1_env_s, ParamRow::fm_op1_env_r},
        {ParamRow::fm_op2_env_a, ParamRow::fm_op2_env_d, ParamRow::fm_op2_env_s, ParamRow::fm_op2_env_r},
        {ParamRow::fm_op3_env_a, ParamRow::fm_op3_env_d, ParamRow::fm_op3_env_s, ParamRow::fm_op3_env_r},
        {ParamRow::fm_op4_env_a, ParamRow::fm_op4_env_d, ParamRow::fm_op4_env_s, ParamRow::fm_op4_env_r},
    };
    for (int k = 0; k < 4; ++k)
        opEnv[k].setTimes(w(values, envRows[k][0]), w(values, envRows[k][1]), w(values, envRows[k][2]),
                          w(values, envRows[k][3]));
    float* e[4] = {opEnvBuffer[0].data(), opEnvBuffer[1].data(), opEnvBuffer[2].data(), opEnvBuffer[3].data()};
    for (std::int32_t i = 0; i < n; ++i)
        for (int k = 0; k < 4; ++k) e[k][i] = opEnv[k].process();
}

void Voice::renderOperator4(std::int32_t n, const ParamSlot* values, float f, float ratioOffset) {
    float* D = fmOperator4.data();
    // Cycles per sample. With f 440 Hz, neutral tuning and both ratios at 1, a rate of 48 kHz
    // gives about 0.00917; one octave up doubles it.
    const double inc = std::exp2(static_cast<double>(std::round(w(values, ParamRow::osc3_octave)))) *
                       std::exp2(static_cast<double>(w(values, ParamRow::osc3_tune)) / 1200.0) * f *
                       std::exp2(static_cast<double>(std::round(w(values, ParamRow::osc3_semi))) / 12.0) *
                       w(values, ParamRow::fm_op4_ratio) * ratioOffset / sampleRate;
    const auto step = static_cast<float>(inc);
    const float fb = w(values, ParamRow::fm_op4_feedback);
    float h1 = fmFeedback[Op4H1];
    float h2 = fmFeedback[Op4H2];
    float phase = fmFeedback[Op4Phase];
    for (std::int32_t i = 0; i < n; ++i) {
        // Feedback, the sum of the last two outputs, shifts only the read position and not the
        // running phase. Subtracting the floor wraps negative values too: -0.25 reads at 0.75.
        const float a = (h1 + h2) * fb + phase;
        D[i] = sinFloat(kTwoPi * (a - std::floor(a)));
        const float next = phase + step;
        // Wrapping each sample keeps the float phase small, so it does not lose precision on long
        // notes.
        phase = next - std::floor(next);
        // h2 must take the old h1 before h1 is replaced.
        h2 = h1;
        h1 = D[i];
    }
    fmFeedback[Op4H1] = h1;
    fmFeedback[Op4H2] = h2;
    fmFeedback[Op4Phase] = phase;
}

// Osc 3 is a carrier here, so there is no plain renderOscillator call for it. Each modulator's
// envelope is folded into the depth, while the carrier's own envelope shapes what is heard.
void Voice::renderFmDualPair(std::int32_t n, const ParamSlot* values, float f, const FmTables& t) {
    const float* depth = fmDepth.data();
    float* depth2 = fmDepth2.data();
    const auto e = opEnvelopes();
    for (std::int32_t i = 0; i < n; ++i) depth2[i] = e[1][i] * depth[i];
    renderPmCarrierEnveloped(0, t.table1, n, values, f, t.width1, fmModulator.data(), depth2,
                             2.0f * w(values, ParamRow::fm_op1_feedback), &fmFeedback[Fm1H1], &fmFeedback[Fm1H2],
                             e[0]);
    // depth2 is reused; the first carrier has finished with it by now.
    for (std::int32_t i = 0; i < n; ++i) depth2[i] = depth[i] * e[3][i];
    renderPmCarrierEnveloped(2, t.table1, n, values, f, t.width3, fmOperator4.data(), depth2,
                             2.0f * w(values, ParamRow::fm_op3_feedback), &fmFeedback[Fm3H1], &fmFeedback[Fm3H2],
                             e[2]);
}

void Voice::renderFmStack(std::int32_t n, const ParamSlot* values, float f, const FmTables& t, float ratioOffset) {
    const float* depth = fmDepth.data();
    float* depth2 = fmDepth2.data();
    const auto e = opEnvelopes();
    // Operator 4's envelope scales how far it modulates osc 2.
    for (std::int32_t i = 0; i < n; ++i) depth2[i] = depth[i] * e[3][i];
    // Osc 2 runs a second time on the same state, modulated by operator 4.
    UnisonSettings s = unisonSettings(1, t.table2, oscillatorFrequency(1, f, values) * ratioOffset, t.width2, values);
    s.ratios = pitchRatioBuffer(1, n);
    osc[1].renderPhaseModulatedFeedback(oscLeft.data(), oscRight.data(), n, s, fmOperator4.data(), depth2,
                                        2.0f * w(values, ParamRow::fm_feedback), &fmFeedback[Fm2H1],
                                        &fmFeedback[Fm2H2]);
    float* B2 = fmSum.data();
    // Osc 2's envelope is applied to the signal itself, so osc 1 can take the unscaled depth.
    for (std::int32_t i = 0; i < n; ++i)
        B2[i] = (oscLeft[static_cast<std::size_t>(i)] + oscRight[static_cast<std::size_t>(i)]) * 0.5f * e[1][i];
    renderPmCarrierEnveloped(0, t.table1, n, values, f, t.width1, B2, depth,
                             2.0f * w(values, ParamRow::fm_op1_feedback), &fmFeedback[Fm1H1], &fmFeedback[Fm1H2],
                             e[0]);
    renderOscillator(2, t.table1, n, values, f);
}

void Voice::renderFmDualToOne(std::int32_t n, const ParamSlot* values, float f, const FmTables& t) {
    const float* B = fmModulator.data();
    const float* D = fmOperator4.data();
    const auto e = opEnvelopes();
    float* M = fmSum.data();
    // Each modulator gets its own envelope before the sum, so one depth serves both: 0.5 at
    // envelope 1 plus 0.5 at envelope 0.5 gives 0.75.
    for (std::int32_t i = 0; i < n; ++i) M[i] = B[i] * e[1][i] + D[i] * e[3][i];
    renderPmCarrierEnveloped(0, t.table1, n, values, f, t.width1, M, fmDepth.data(),
                             2.0f * w(values, ParamRow::fm_op1_feedback), &fmFeedback[Fm1H1], &fmFeedback[Fm1H2],
                             e[0]);
    renderOscillator(2, t.table1, n, values, f);
}

void Voice::renderOscillatorSection(std::int32_t n, const ParamSlot* values, float f, const Wavetable* table1,
                                    const Wavetable* table2, float width1, float width2, float width3) {
    // Rounded to the nearest algorithm, halves going up: 2.5 selects 3.
    const int alg = std::clamp(static_cast<int>(std::round(w(values, ParamRow::fm_algorithm))), 0, 4);
    // Audio-rate slot 0 carries offsets to fm_depth.
    const float* fmOffsets = audioRateActive[0] ? audioRateOffsets[0].data() : nullptr;
    const FmTables t{table1, table2, width1, width2, width3};
    // This path neither advances the operator envelopes nor applies fm_ratio_offset.
    if (alg <= 1) {
        renderTwoOperatorFm(n, values, f, t, fmOffsets);
        return;
    }
    // Four operators: their envelopes, the depth, osc 2 (heard beside its
    // modulation at its own level and pan, without an operator envelope),
    // operator 4, then the carriers of the algorithm.
    runOperatorEnvelopes(n, values);
    float* depth = fmDepth.data();
    const float baseDepth = 4.0f * w(values, ParamRow::fm_depth);
    // An fm_depth of 0.5 with an offset of 0.1 gives 2.4 cycles.
    for (std::int32_t i = 0; i < n; ++i) depth[i] = fmOffsets != nullptr ? 4.0f * fmOffsets[i] + baseDepth : baseDepth;
    // Scales osc 2 and operator 4 only; the carriers keep their own pitch.
    const float ratioOffset = w(values, ParamRow::fm_ratio_offset);
    renderFmModulator(table2, n, values, f, width2, w(values, ParamRow::fm_feedback), ratioOffset);
    monoFmModulator(fmModulator.data(), n);
    hearFmModulator(n, values);
    // Has to come before the algorithms below, all of which read fmOperator4.
    renderOperator4(n, values, f, ratioOffset);
    if (alg == 2)
        renderFmDualPair(n, values, f, t);
    else if (alg == 3)
        renderFmStack(n, values, f, t, ratioOffset);
    else
        renderFmDualToOne(n, values, f, t);
}

} // namespace lumo::dsp
