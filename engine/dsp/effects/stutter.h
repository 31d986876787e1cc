#pragma once
// Stutter: a beat-repeat locked to the host's song position.
//
// The timeline (samples t; a time of b beats begins at ceil(b x spb), spb the
// samples per beat) is cut into intervals of 1..16 beats. In interval k a
// window opens offset beats in and lasts length beats, if the chance allows:
// the chance is drawn from (seed, k) alone, so the same song position decides
// the same way on every playback. Inside a window the sound is cut into grid
// steps (each ramp x shorter than the one before, down to 1/16 of the grid,
// when ramp > 0): a capture step records the input, the following repeats
// steps replay it, each pitch semitones lower (slower), (1 - decay)^n quieter,
// and backwards when reverse says so. Hold opens a window at the next grid
// step for as long as it is on. Mix adds the repeats to the dry sound, Insert
// plays the capture step dry and then only the repeats, Gate only the repeats.
// Every change of what is heard cross-fades over at most 3 ms (F samples); the
// reads reach F samples before a capture (pre-roll) and after it (post-roll)
// so the fades have real sound to come from.
#include "engine/dsp/effects/smoothed_mix.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace lumo::dsp {

struct Stutter {
    // Window ids: an interval index k >= 0, -2 - hold count for a hold window,
    // -1 for no window, and kNoStep before the first step.
    static constexpr std::int64_t kNoWindow = -1;
    static constexpr std::int64_t kNoStep = std::numeric_limits<std::int64_t>::min();
    // Ramps below this are no ramp: their steps would differ from plain grid
    // steps by less than a millionth of a step over any window.
    static constexpr float kMinRamp = 1e-7f;
    // Upper bound of the shrinking steps' count (reached only by ramps near
    // kMinRamp): keeps the count an exact, bounded integer.
    static constexpr double kMaxShrinkingSteps = 1.0e8;

    struct PreRoll {
        std::vector<float> left, right; // F samples each, the newest at F - 1
        std::int32_t length = 0;
    };
    struct Playback {
        double position = 0.0;  // samples into the capture (negative: the pre-roll)
        double increment = 1.0; // samples per sample, negative when reversed
        float gain = 1.0f;
        std::int32_t preRoll = 0;
    };
    struct Fade {
        bool active = false;
        std::uint32_t fromSource = 0;
        float fromDryGain = 1.0f;
        Playback from;
        double fromEnd = 0.0;
        std::int32_t length = 1;
        std::int32_t counter = 0;
    };

    double sampleRate = 44100.0;
    std::vector<float> captureLeft, captureRight; // capacity + F
    // Whether prepare sizes the capture (else it stays empty and the stutter
    // passes its input on; see module_buffers.h).
    bool buffersHeld = true;
    std::vector<float> historyLeft, historyRight; // F, a ring of the latest input
    std::int32_t historyIndex = 0;
    std::int32_t historyCount = 0;
    PreRoll preRolls[2];
    std::int32_t preRollToggle = 0;
    std::int32_t capacity = 176400;     // longest capturable step, 4 s
    std::int32_t fadeLength = 132;      // F, 3 ms

    // Converted parameters.
    double grid = 0.25;     // beats per step
    double interval = 4.0;  // beats
    double offset = 3.0;    // beats into the interval
    double length = 1.0;    // beats
    float chance = 1.0f;
    std::int32_t repeats = 0;
    float decay = 0.0f;
    float pitch = 0.0f;     // -24..0 semitones per repeat
    float ramp = 0.0f;      // 0..0.75
    std::int32_t reverse = 0; // 0 off, 1 alternate, 2 all
    bool hold = false;
    std::int32_t mode = 1;  // 0 Mix, 1 Insert, 2 Gate
    SmoothedMix mix{1.0f};
    bool inactive = true;
    std::uint32_t seed = 0;
    double tempo = 120.0;
    double beatPosition = -1.0;

    // Position.
    bool hadPosition = false;
    bool locked = false;
    double lastTempo = 0.0;
    std::int64_t expectedNext = 0;
    std::int64_t freeCounter = 0;
    // Hold.
    bool holdLatched = false;
    std::int64_t holdCount = 0;
    double holdStart = 0.0; // beats
    std::int64_t holdStartSample = 0;

    // The step being played.
    std::int64_t currentWindow = kNoStep;
    std::int64_t currentStep = 0;
    std::uint32_t stepKind = 0; // 0 pass, 1 capture, 2 repeat
    std::int32_t stepMode = 1;
    std::int32_t stepReverse = 0;
    float stepPitch = 0.0f;
    float stepDecay = 0.0f;
    std::uint32_t source = 0;   // 0 silence, 1 the live input, 2 the capture
    float dryGain = 1.0f;
    bool capturing = false;
    std::int64_t repeatNumber = 0;
    Playback playback;

    // The capture.
    std::int64_t capturedWindow = -1;
    std::int64_t capturedStep = 0;
    std::int32_t capturedCount = 0;
    std::int64_t expectedLength = 0;
    std::int32_t capturedLength = 1;
    std::int32_t postRollCount = 0;
    std::int32_t capturePreRoll = 0;
    bool capturedLengthSet = false; // the replay length belongs to the current capture

    Fade fade;
    std::int64_t chanceWindow = -1;
    float chanceDraw = 0.0f;

    void prepare(double rate);
    void reset();
    // A new seed from the engine's random streams; cached chance draws go.
    void setSeed(std::uint32_t newSeed);

    // The chance draw of interval k for a seed, 0..1.
    static float chanceFor(std::uint32_t seed, std::int64_t k);

    // In place on both channels. [audio-thread]
    void process(float* left, float* right, int frames);
    // Silence instead of process: moves only what changes with time alone (see
    // silent_advance.h); lines and filter states keep what they hold.
    // [audio-thread]
    // The chain is never skipped while the unit is active (it plays from its
    // capture without input): only the mix ramp's first-call jump is kept.
    void advanceSilent(int frames);

private:
    struct Where {
        std::int64_t window = kNoWindow;
        std::int64_t step = 0;
        std::int64_t offset = 0;
        std::int64_t length = 0;
    };
    struct StepRule {
        double grid;
        double spb;
        bool ramped;
        double r, q, lnq;
        std::int64_t shrinking; // N16
        double shrinkingSpan;   // S(N16), beats
    };

    StepRule stepRule(double spb) const;
    static double stepStart(const StepRule& rule, std::int64_t n);
    Where locate(std::int64_t t, const StepRule& rule, bool gridUsable);
    bool intervalWindow(std::int64_t t, double spb, std::int64_t& k, double& windowStart);
    void findStep(std::int64_t t, const StepRule& rule, double windowStart, Where& where) const;

    void startStep(const Where& where);
    void setKind(std::uint32_t kind);
    void startFade(std::uint32_t kind, std::int64_t span, const Playback& from, double fromEnd);
    void computePlayback(std::int64_t n, std::int64_t offsetSamples);
    void readCapture(double p, std::int32_t preRoll, float& l, float& r) const;
    void capturePreRollFromHistory(PreRoll& record) const;

    // The block's steps, in process's order.
    // The timeline sample of the block's first frame: the host's position,
    // kept on the expected count while the host moves as expected, or a free
    // count without a position.
    std::int64_t blockStartSample(double spb, int frames);
    // Hold turned on latches a window at the next grid step.
    void latchHold(std::int64_t blockStart, double spb, double gridSamples, bool gridUsable);
    // Mode, reverse, pitch or decay changed within a step: a fade to the
    // same step with the new settings.
    void fadeToChangedSettings();
    // The sample, at offset o into its step, into the capture of a capture
    // step; a gap ends the capture.
    void captureInput(std::int64_t o, float inL, float inR);
    // The step's wet sound: silence, the input or the capture's replay (whose
    // first repeat also records the post-roll).
    void wetSample(std::int64_t o, float inL, float inR, float& wetL, float& wetR);
    // The cross-fade from what the step before played into out.
    void fadeFromOld(float m, float inL, float inR, float& outL, float& outR);
    // The input into the ring the next capture's pre-roll comes from.
    void rememberInput(float inL, float inR);
};

// The stutter's seed for an engine seed: the "stutter" stream folded to 32
// bits (high XOR low, 0 kept: it is a hash key, not a generator state).
std::uint32_t stutterSeed(std::uint64_t engineSeed);

} // namespace lumo::dsp
