#pragma once
// Low-frequency oscillator, run globally by the modulation matrix and per voice.
// One state record and two stepping functions: `value` advances a whole block
// and yields one value (control rate), `render` yields one value per sample
// (audio-rate routings). Output -1..1, or 0..1 when unipolar.
//
// Shapes (LfoShape choice index) of the shape phase x = frac(phaseOffset + phase):
//   0 sine sin(2 pi x)     1 triangle 4x - 1 / 3 - 4x     2 saw up 2x - 1
//   3 saw down 1 - 2x      4 square +1 below 0.5, else -1
//   5 sample and hold: a new xorshift32 value each time the shape phase wraps
//   6 custom: the drawn 256-entry table, linearly interpolated (0 without one)
//   7 chaos: (0.6 sin(2 pi a + 1) + sin(2 pi x) + 0.4 sin(2 pi b + 2)) x 0.5, with
//     a and b extra phases running at 1.61803399 and 2.71828183 times the rate.
// The phase is kept in double precision so that slow LFOs do not drift.
#include "engine/dsp/common/divisions.h"
#include "engine/param_table.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace lumo::dsp {

inline constexpr int kLfoCount = 4;

// x - floor(x). Phases mostly arrive in (0, 2): there the floor is 0 or 1
// and the difference is taken without it (x - 0 is x, x - 1 is exact).
inline double lfoPhaseFrac(double x) {
    if (x > 0.0 && x < 1.0) return x;
    if (x >= 1.0 && x < 2.0) return x - 1.0;
    return x - std::floor(x);
}

// Phase advance of `frames` samples. A rate or sample rate that is not a
// usable number (modulation gone wrong) freezes the LFO instead of poisoning
// its phase with NaN.
inline double lfoPhaseAdvance(float rateHz, double frames, double sampleRate) {
    const double inc = frames * static_cast<double>(rateHz) / sampleRate;
    return std::isfinite(inc) ? inc : 0.0;
}

inline constexpr int kDrawnShapeSize = 256;
inline constexpr std::uint32_t kLfoShapeCount = 8;

struct Lfo {
    enum Shape : std::uint32_t { Sine = 0, Triangle, SawUp, SawDown, Square, SampleAndHold, Custom, Chaos };

    // A one-shot LFO stops at 255/256 of its cycle and holds that value.
    static constexpr double kOneShotEnd = 0.99609375;

    double sampleRate = 44100.0;
    double phase = 0.0;         // running phase, 0 <= phase < 1
    float lastValue = 0.0f;     // last output (named apart from the stepping function `value`)
    float phaseOffset = 0.0f;   // 0..1, added before the shape is read
    bool unipolar = false;      // output mapped from -1..1 to 0..1
    bool oneShot = false;
    bool finished = false;      // a one-shot LFO has completed its cycle
    float holdValue = 0.0f;     // current sample-and-hold value
    std::uint32_t rng = 42;     // xorshift32 state of sample and hold, never 0
    double chaosA = 0.0;        // phases of the chaos shape's extra sines, 0..1
    double chaosB = 0.0;
    std::int32_t delaySamples = 0;
    std::int32_t delayLeft = 0;
    std::int32_t fadeSamples = 0;
    std::int32_t fadeLeft = 0;
    // The phase advance `value` last took and what it came from (the rate as
    // bits, the frames and the sample rate as bits).
    struct Advance {
        std::uint32_t rateBits = 0;
        std::uint32_t frames = 0;
        std::uint64_t sampleRateBits = 0;
        double advance = 0.0;
        bool known = false;
    };
    Advance advanceMemo;

    // Shapes 0..4 at shape phase x (0..1); 0 for any other index.
    static float shapeValue(std::uint32_t shape, float x);

    // Audio thread. Advances by `frames` samples at once and returns the value
    // at the end of the span. `table` is the drawn shape (256 entries) or null.
    float value(float rateHz, std::uint32_t shape, std::uint32_t frames, const float* table);
    // Whether `value` with this shape keeps no state beside the phase: no
    // delay or fade counting, no finished one-shot, shapes 0..4.
    bool keepsOnlyPhase(std::uint32_t shape) const;
    // Audio thread, where keepsOnlyPhase holds and oneShot is false: `value`
    // for a block whose value nobody reads, the phase advanced as `value`
    // advances it. valueAtPhase(shape) then gives what the last such call's
    // `value` would have returned (and sets lastValue), with phaseOffset and
    // unipolar as that call would have had them.
    void advanceUnread(float rateHz, std::uint32_t frames);
    float valueAtPhase(std::uint32_t shape);
    // Audio thread. Writes `frames` values into `out`, one per sample.
    void render(float rateHz, std::uint32_t shape, std::uint32_t frames, float* out, const float* table);

    // The phase advance of `frames` samples at rateHz (kept in advanceMemo).
    double blockAdvance(float rateHz, std::uint32_t frames);

    // Starts the cycle again for a new note: random state `seed` (0 becomes 1),
    // phase, last value, hold value and chaos phases 0, delay and fade counters full.
    void restart(std::uint32_t seed);
};

// The three below run for every global LFO in every render call: defined here
// so that the matrix's pass takes them without a call.
inline double Lfo::blockAdvance(float rateHz, std::uint32_t frames) {
    // Blocks mostly keep their length and the rate: the advance is taken
    // again only when one of its inputs moved.
    Advance& memo = advanceMemo;
    const auto rateBits = std::bit_cast<std::uint32_t>(rateHz);
    const auto rateKey = std::bit_cast<std::uint64_t>(sampleRate);
    if (!memo.known || memo.rateBits != rateBits || memo.frames != frames || memo.sampleRateBits != rateKey) {
        memo.rateBits = rateBits;
        memo.frames = frames;
        memo.sampleRateBits = rateKey;
        memo.advance = lfoPhaseAdvance(rateHz, static_cast<double>(frames), sampleRate);
        memo.known = true;
    }
    return memo.advance;
}

inline bool Lfo::keepsOnlyPhase(std::uint32_t shape) const {
    return delayLeft < 1 && !(oneShot && finished) && shape <= Square && !(fadeLeft > 0 && fadeSamples > 0);
}

inline void Lfo::advanceUnread(float rateHz, std::uint32_t frames) {
    phase = lfoPhaseFrac(phase + blockAdvance(rateHz, frames));
}

// Linear interpolation in a 256-entry drawn shape covering one cycle, wrapping.
// A phase that is not finite reads entry 0.
float sampleDrawnShape(const float* table, float phase);

// Default drawn shapes: entry j = 2j / 256 - 1 (-1 up to 0.9921875), the
// default of the four LFO shapes; entry j = 1 - 2j / 256, the default of the
// volume shaper's gain shape.
void fillRisingRamp(float* table);
void fillFallingRamp(float* table);

// Random state of a per-voice LFO: depends only on the voice's 64-bit note seed
// and the LFO number, so a note started from the same seed repeats its
// sample-and-hold sequence. Uses the SplitMix64 finaliser with the golden
// increment added explicitly, then folds high XOR low (0 becomes 1).
std::uint32_t lfoVoiceSeed(std::uint32_t lfoIndex, std::uint64_t noteSeed);

// Whole part of a choice value, clamped to 0..7 (NaN gives 0).
inline std::uint32_t lfoShapeIndex(float shapeValue) {
    if (!(shapeValue >= 1.0f)) return 0;  // below 1 (whole part 0 or negative) and NaN
    if (!(shapeValue < 7.0f)) return 7;
    return static_cast<std::uint32_t>(shapeValue);
}
// Whole part of a note-division value as an index for `divisionBeats`; a value
// that is not a number or out of range gives an index outside the list (an
// eighth note).
inline std::uint32_t divisionIndex(float divisionValue) {
    if (!(divisionValue > -1.0f && divisionValue < 1.0e6f)) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(divisionValue));
}
// Rate in Hz: the rate row's value, or tempo / 60 / beats of the division when
// sync is above 0.5 and the tempo above 0.
inline float lfoRateHz(float rateValue, float syncValue, float divisionValue, double tempo) {
    if (syncValue > 0.5f && tempo > 0.0)
        return static_cast<float>(tempo / 60.0 / static_cast<double>(divisionBeats(divisionIndex(divisionValue))));
    return rateValue;
}
// Whole samples of a time in milliseconds; 0 for NaN or below one sample.
std::int32_t lfoMillisecondsToSamples(float ms, double sampleRate);

// Working values of one LFO's rows (modulated, plain values), as a voice sees
// them. Rows: mode lfoN_mode, rate lfoN_rate, shape lfoN_shape, delay
// lfoN_delay_ms, fade lfoN_fade_ms, sync lfoN_sync, division lfoN_division,
// phase lfoN_phase, unipolar lfoN_unipolar, one-shot lfoN_oneshot.
struct LfoRowValues {
    float mode = 0.0f;
    float rate = 0.0f;
    float shape = 0.0f;
    float delayMs = 0.0f;
    float fadeMs = 0.0f;
    float sync = 0.0f;
    float division = 0.0f;
    float phase = 0.0f;
    float unipolar = 0.0f;
    float oneShot = 0.0f;
};

// Row index of each field for LFO `index` (0..3).
struct LfoRows {
    int mode, rate, shape, delayMs, fadeMs, sync, division, phase, unipolar, oneShot;
};
// Defined here: the LFO updates of every block read it without a call.
inline LfoRows lfoRows(int index) {
    using lumo::instrument::ParamRow;
    const int i = index < 0 ? 0 : (index > 3 ? 3 : index);
    return LfoRows{ParamRow::lfo1_mode + i,     ParamRow::lfo1_rate + 3 * i,  ParamRow::lfo1_shape + 3 * i,
                   ParamRow::lfo1_delay_ms + i, ParamRow::lfo1_fade_ms + i,   ParamRow::lfo1_sync + i,
                   ParamRow::lfo1_division + i, ParamRow::lfo1_phase + i,     ParamRow::lfo1_unipolar + i,
                   ParamRow::lfo1_oneshot + i};
}

// Gathers the row values of LFO `index` through `working(row) -> float`.
template <class WorkingValue>
LfoRowValues readLfoRows(int index, WorkingValue&& working) {
    const LfoRows r = lfoRows(index);
    LfoRowValues v;
    v.mode = working(r.mode);
    v.rate = working(r.rate);
    v.shape = working(r.shape);
    v.delayMs = working(r.delayMs);
    v.fadeMs = working(r.fadeMs);
    v.sync = working(r.sync);
    v.division = working(r.division);
    v.phase = working(r.phase);
    v.unipolar = working(r.unipolar);
    v.oneShot = working(r.oneShot);
    return v;
}

// One per-voice LFO for one block, on the audio thread: the whole per-LFO body
// of the voice's LFO update. Returns the voice's value of this LFO:
//  - 0 when the mode value is not above 0.5 (the LFO runs globally); the state
//    is left untouched;
//  - otherwise sets delay and fade lengths, phase offset, unipolar and one-shot
//    from `rows`; when `restart` is true (the voice's new-note flag) restarts the
//    state with lfoVoiceSeed(index, noteSeed); then with `audioOut` non-null
//    renders `frames` samples into it and returns the last one (the state's
//    value when frames is 0), else advances by `frames` with `value`.
// `table` is the drawn shape of this LFO or null. `tempo` in BPM.
float stepVoiceLfo(Lfo& lfo, std::uint32_t index, const LfoRowValues& rows, bool restart,
                   std::uint64_t noteSeed, std::uint32_t frames, const float* table, double tempo,
                   float* audioOut);

} // namespace lumo::dsp
