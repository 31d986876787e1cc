#pragma once
// Struck resonator: six resonant modes tuned between the harmonic series and
// the free-free bar, struck at a position along the bar. Each mode is a
// coupled-form (rotating phasor) resonator:
//
//   a = u c + re,  b = u s + im        (u = input x inputGain, output b)
//   re' = r (c a - s b),  im' = r (c b + s a)
//
// with w = 2 pi f / rate, c = cos w, s = sin w and r = 10^(-3 / (T60 x rate)),
// so a mode rings at exactly f and falls by 60 dB in its decay time T60.
// Mono output.
#include <array>
#include <cstdint>

namespace lumo::dsp {

struct ModalSettings {
    float damping = 0.5f;        // 0..1: first-mode decay 2 s .. 0.08 s
    float inharmonicity = 0.0f;  // 0 harmonic .. 1 free-free bar
    float position = 0.3f;       // strike point 0..1 along the bar
};

// Partial ratios of the six modes: the harmonic series and the free-free bar
// (roots of cos x cosh x = 1, relative to the first).
inline constexpr std::array<float, 6> kHarmonicRatios = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};
inline constexpr std::array<float, 6> kBeamRatios = {1.0f,       2.7565384f, 5.4039178f,
                                                     8.93295f,   13.344287f, 18.637888f};

struct ModalBank {
    static constexpr int kMaxModes = 32;
    static constexpr int kStruckModes = 6;

    struct Mode {
        float frequency = 0.0f;  // Hz, before frequencyScale
        float inputGain = 0.0f;
        float decayTime = 0.0f;  // seconds to fall by 60 dB
        float gainLeft = 1.0f;
        float gainRight = 1.0f;
        float rc = 0.0f;         // r cos w
        float rs = 0.0f;         // r sin w
        float c = 0.0f;          // cos w
        float s = 0.0f;          // sin w
        float re = 0.0f;         // resonator state
        float im = 0.0f;
        bool disabled = true;
    };

    double rate = 44100.0;
    std::uint32_t counter = 0;  // 0..63, for the periodic denormal flush
    std::array<Mode, kMaxModes> modes{};
    std::int32_t modeCount = kStruckModes;
    float frequencyScale = 1.0f;    // multiplies every mode's frequency when tuned
    std::int32_t keepAmplitude = 1; // rescale a ringing mode when its frequency moves
    bool active = false;            // an inactive bank outputs nothing
    float baseFrequency = 0.0f;     // note frequency of the last strike, detuned
    float lastDamping = -1.0f;      // settings the modes were last tuned for
    float lastInharmonicity = -1.0f;

    // Stores the rate and clears the bank. No allocation.
    void prepare(double sampleRate);
    // Modes cleared, inactive. Audio thread.
    void reset();
    // Every slot to frequency, gain and decay 0, coefficients and state 0,
    // disabled; counter 0; frequencyScale 1.
    void clearModes();
    // Tunes the six modes for damping and inharmonicity (position is unused).
    // A mode at or below 1 Hz, or at or above 0.475 x rate, is disabled.
    void setModes(const ModalSettings& settings);
    // Strikes the bank: one xorshift32 draw detunes the note by up to +-2 cents,
    // then every state is replaced by the strike. Audio thread.
    void excite(std::uint32_t& randomState, float frequency, float velocity,
                const ModalSettings& settings);
    // Writes n samples into out when active (re-tuning first when damping or
    // inharmonicity moved); an inactive bank leaves out untouched. Audio thread.
    void render(float* out, int n, const ModalSettings& settings);
    // The resonator loop: input may be null (silence), right may be null.
    // Writes n samples into left (and right). Audio thread.
    void tick(const float* input, float* left, float* right, int n);
};

} // namespace lumo::dsp
