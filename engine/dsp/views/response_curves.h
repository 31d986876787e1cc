#pragma once
// The editor's filter and effect response curves: a unit impulse through a
// fresh copy of the engine's own unit, held still (no sweep, no envelope), and
// its magnitude in dB normalised to the peak (impulseToDb). Because the curves
// run the very units the voices and the effect chain run, what the editor
// draws is what is heard.
//
// All of them run on the main thread and allocate their scratch buffers. The
// curves need a sample rate that is a finite number of at least 1 kHz (the
// rates the engine runs at); any other rate gives -120 dB at every frequency.
#include <cstdint>

namespace lumo::dsp {

// Length of the impulse every response curve measures.
inline constexpr std::uint32_t kResponseImpulseLength = 4096;
// Lowest sample rate the response curves accept.
inline constexpr double kMinResponseRate = 1000.0;

// One voice filter as the editor shows it.
struct FilterSetting {
    std::uint32_t type = 2;       // filt_type choice: 0 off, 1 lp12 .. 9 mg-low24
    float cutoff = 5000.0f;       // Hz
    float resonance = 0.0f;       // 0..1
    float vowel = 0.5f;           // formant vowel 0..1
    double sampleRate = 44100.0;
};

// Runs the buffer in place through a fresh voice filter with the setting's
// type, cutoff, resonance and vowel, no drive, not bypassed. A filter that is
// off (choice 0) passes the buffer unchanged, as the voice's does; choices
// above 9 count as 9. A rate outside the curves' range leaves the buffer
// unchanged.
void filterImpulse(const FilterSetting& setting, float* buffer, std::uint32_t n);

// dB response of one voice filter at the m frequencies.
void filterResponse(const FilterSetting& setting, const float* freqs, std::int32_t m, float* out);

// dB response of the two voice filters, in series (the impulse through the
// first, then the second) or in parallel (the two outputs added), at the
// first setting's rate. As in the voice, parallel routing with the second
// filter off is a single filter in series.
void dualFilterResponse(const FilterSetting& f1, const FilterSetting& f2, bool parallel, const float* freqs,
                        std::int32_t m, float* out);

// dB response of the auto-filter held at a position (0..1, cutoff
// 100 x 100^position Hz) with its resonance (0..1, Q 0.707..8), fully wet.
void autoFilterResponse(float position, float resonance, double sampleRate, const float* freqs, std::int32_t m,
                        float* out);

// dB response of the flanger's comb at the manual delay (0.1..10 ms), with its
// feedback (-0.95..0.95) and mix (0..1): y = x + ((x + d) / 2 - x) mix, the
// line fed x + feedback d.
void flangerResponse(float manualMs, float feedback, float mix, double sampleRate, const float* freqs,
                     std::int32_t m, float* out);

// dB response of the phaser with its sweep held at the centre (20..18000 Hz),
// with feedback (-0.95..0.95), 2..12 stages and mix (0..1).
void phaserResponse(float centreHz, float feedback, std::int32_t stages, float mix, double sampleRate,
                    const float* freqs, std::uint32_t m, float* out);

} // namespace lumo::dsp
