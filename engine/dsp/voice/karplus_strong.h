#pragma once
// Plucked string: a noise burst shaped by velocity, brightness, pick position
// and pick direction circulates in a fractional delay line whose loop filter is
// the two-point average (y[n] + y[n-1]) / 2 times a loss gain g.
//
//   loop length   N + fraction + 0.5 (the average delays half a sample) = rate / f
//   loss gain     g = 1 - (40 / f)^stretch x (1 - k),  k = 0.96 + 0.039 x damping
//   per pass      the fundamental is scaled by g x cos(pi f / rate)
//   decay         T60 = -3 / (f x log10(g cos(pi f / rate))) seconds
//
// Damping raises the loop gain (longer ring). Stretch evens the decay out over
// the keyboard: above 40 Hz the loss per pass shrinks as the pitch rises, so
// high notes, which pass the loop more often per second, do not die much faster.
// Lowest pitch 28 Hz, highest rate / 4. Mono output.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumo::dsp {

struct KarplusStrongSettings {
    float damping = 0.5f;       // 0..1
    float brightness = 0.9f;    // 0..1, smoothing of the burst
    float pickPosition = 0.25f; // 0.02..0.5 of the string length
    float stretch = 0.5f;       // 0..1
    int pickDirection = 0;      // 0 down, anything else up
};

struct KarplusStrong {
    static constexpr float kLowestFrequency = 28.0f;

    double rate = 44100.0;
    std::vector<float> line;   // L = ceil(rate / 28) + 4 samples
    std::int32_t writeIndex = 0;
    std::int32_t period = 0;   // integer part N of the delay
    float fraction = 0.0f;     // fractional part of the delay
    float frequency = 440.0f;  // pitch of the last excitation
    float previous = 0.0f;     // loop filter state
    bool active = false;       // an inactive string outputs zeros
    // Excitation scratch of the line's length: only `excite` uses it, and only
    // while it runs, so strings that never excite at the same time (those of
    // one engine) may share one. `sharedBurst` when given, else `burst`.
    std::vector<float> burst;
    float* sharedBurst = nullptr;
    // Whether prepare sizes the line (else it stays empty and the string
    // never sounds; see module_buffers.h).
    bool lineHeld = true;

    // The line's length at a rate (validated as by prepare).
    static std::size_t lineLengthFor(double sampleRate);
    // Sizes the line for the lowest pitch, and the burst scratch unless
    // `shared` (at least lineLengthFor(sampleRate) floats, outliving the
    // string's use) is given. Allocates: call off the audio thread. A rate that
    // is not finite and in 1 kHz..10 MHz is taken as 44.1 kHz.
    void prepare(double sampleRate, float* shared = nullptr);
    // Silences the string. Audio thread.
    void reset();
    // Loads a pluck at the given pitch; randomState is an xorshift32 state that
    // is advanced by one step per burst sample. Audio thread, no allocation.
    void excite(std::uint32_t& randomState, float frequency, float velocity,
                const KarplusStrongSettings& settings);
    // Writes n samples into out (overwrites); reads damping and stretch only.
    // Audio thread.
    void render(float* out, int n, const KarplusStrongSettings& settings);

    // The loss gain g of the loop for a pitch and the two decay settings.
    static float loopGain(float frequency, float damping, float stretch);
    int lineLength() const { return static_cast<int>(line.size()); }
};

} // namespace lumo::dsp
