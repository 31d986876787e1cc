#pragma once
// The breath humanizer of a voice: a slowly wandering breath value b (0..1)
// per note that fades in over 1.8 s and moves towards a new random target
// about every 1 / breath_rate seconds (smoothing time constant 0.5 / rate).
// Once per block it gives
//   pitchCents   = 6 b depth + ampLevel x amp_pitch_depth
//                  + overshoot x attack_overshoot + vibrato,
//   cutoffFactor = 2^(0.5 b depth)            (up to half an octave),
//   ampFactor    = 1 + (10^0.05 - 1) b depth  (up to about 1 dB),
// with a vibrato that fades in over 0.4 s and speeds up with the breath, and
// an attack overshoot that decays with a time constant of attack_overshoot_t / 5.
#include "engine/param_table.h"

#include <cstdint>

namespace lumo::dsp {

struct BreathHumanizer {
    // The settings of `render`, in order, as indices into its array.
    enum Setting : int {
        Rate = 0,        // breath_rate, Hz
        Depth,           // breath_depth, 0..1
        Noise,           // breath_noise, 0..1
        VibratoDepth,    // breath_vib_depth, cents
        VibratoRate,     // breath_vib_rate, Hz
        AmpPitchDepth,   // amp_pitch_depth, cents
        Overshoot,       // attack_overshoot, cents
        OvershootTime,   // attack_overshoot_t, ms
        SettingCount
    };

    double rate = 44100.0;
    float onset = 0.0f;          // fade-in after the note start, 0..1
    float level = 0.0f;          // smoothed breath level
    float target = 0.5f;         // breath level being approached
    std::int32_t countdown = 0;  // samples until a new target is drawn
    float vibratoPhase = 0.0f;   // cycles 0..1
    float vibratoFade = 0.0f;    // 0..1
    float overshoot = 0.0f;      // attack overshoot envelope, 1 at a non-legato start
    std::uint32_t randomState = 0xB1EA7401u;
    float pitchCents = 0.0f;     // output: pitch offset in cents
    float cutoffFactor = 1.0f;   // output: filter cutoff factor
    float ampFactor = 1.0f;      // output: amplitude factor
    float value = 0.0f;          // output: breath value 0..1
    // The level's smoothing step for a block, 1 - exp(-n / (0.5 fs / rate)),
    // of the last block length, rate setting (as bits) and sample rate:
    // blocks mostly keep all three, so the exponential is rarely taken again.
    struct LevelStep {
        std::int32_t frames = 0;
        std::uint32_t rateBits = 0;
        double sampleRate = 0.0;
        float step = 0.0f;
        bool known = false;
    };
    LevelStep levelStep;
    // The onset's and the vibrato fade's steps for the last block length and
    // sample rate (as bits).
    struct FadeSteps {
        std::int32_t frames = 0;
        std::uint64_t sampleRateBits = 0;
        float onset = 0.0f;
        float vibrato = 0.0f;
        bool known = false;
    };
    FadeSteps fadeSteps;
    // The vibrato's phase step for the last speed (as bits), length and rate.
    struct VibratoStep {
        std::uint32_t speedBits = 0;
        std::int32_t frames = 0;
        std::uint64_t sampleRateBits = 0;
        float step = 0.0f;
        bool known = false;
    };
    VibratoStep vibratoStep;
    // The cutoff factor of the last octave offset (as bits): 0 while the
    // breath has no depth.
    struct CutoffMemo {
        std::uint32_t octaveBits = 0;
        float factor = 1.0f;
        bool known = false;
    };
    CutoffMemo cutoffMemo;

    void prepare(double sampleRate);
    // A new note; a legato note (glide) keeps its vibrato fade and has no
    // attack overshoot. Audio thread.
    void startNote(bool legato, std::uint32_t seed);
    // Back to rest; the random state is kept. Audio thread.
    void reset();
    // One block of n samples with the eight settings in `Setting` order and the
    // amp envelope's current level. Audio thread.
    void render(int n, const float* settings, float ampLevel);
};

// The rows of `render`'s settings, in order.
inline constexpr int kBreathRows[BreathHumanizer::SettingCount] = {
    lumo::instrument::ParamRow::breath_rate,      lumo::instrument::ParamRow::breath_depth,
    lumo::instrument::ParamRow::breath_noise,     lumo::instrument::ParamRow::breath_vib_depth,
    lumo::instrument::ParamRow::breath_vib_rate,  lumo::instrument::ParamRow::amp_pitch_depth,
    lumo::instrument::ParamRow::attack_overshoot, lumo::instrument::ParamRow::attack_overshoot_t,
};

// Fills the eight settings through working(row) -> float, e.g.
// [&](int row) { return params[row].working; }.
template <class Working>
void readBreathSettings(Working&& working, float (&settings)[BreathHumanizer::SettingCount]) {
    for (int i = 0; i < BreathHumanizer::SettingCount; ++i) settings[i] = working(kBreathRows[i]);
}

} // namespace lumo::dsp
