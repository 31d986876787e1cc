#pragma once
// Band-limited wavetable: a list of single-cycle frames, each kept at eleven mip
// levels. Level k (0..10) holds harmonics 1 .. max(1, 1024 >> k) and nothing
// else (no constant component), so a note played from the level `mipLevelFor`
// picks never carries harmonics above Nyquist. Every frame has 2048 samples;
// sample n stands for phase n / 2048. Amplitudes are the plain sum of the
// harmonics (not normalised).
//
// Built once on the main thread (never on the audio thread, never in a
// block), then immutable and shared through shared pointers; reading
// needs no lock and allocates nothing.
#include <cstdint>
#include <vector>

namespace lumo::dsp {

class Wavetable {
public:
    static constexpr std::int32_t kFrameSize = 2048;
    static constexpr std::int32_t kLevelCount = 11;
    static constexpr std::int32_t kMaxHarmonics = 1024;

    struct Level {
        std::vector<std::vector<float>> frames;  // frameCount frames of frameSize samples
        std::int32_t frameSize = kFrameSize;
    };

    std::vector<Level> levels;     // empty until built, then exactly 11
    std::int32_t frameCount = 1;

    // Main thread. One list per frame; entry h - 1 is the sine amplitude of
    // harmonic h. Sample n of a level gains a x sin(n x (h x 2 pi) / 2048) per
    // harmonic, in single precision. Replaces the table's contents.
    void buildFromSpectra(const std::vector<std::vector<float>>& lists);

    // Main thread. One time-domain cycle per frame (2048 samples; a shorter frame
    // counts as zero-padded, samples past 2048 are ignored). A direct Fourier
    // analysis in double precision with exact integer phase indices, then an
    // additive resynthesis per level; the constant component is dropped.
    // Replaces the table's contents.
    void buildFromFrames(const std::vector<std::vector<float>>& frames);

    // The level for a note of fundamental `frequency`: the lowest level whose
    // highest harmonic lies at or below Nyquist. 0 for frequency 0 or below,
    // 10 at or above Nyquist (and for a rate that is not a number).
    static std::int32_t mipLevelFor(float frequency, float sampleRate);

    // Audio thread. One sample at frame position 0..1 across the table (frames
    // cross-faded linearly) and phase 0..1 within the cycle. The level is
    // clamped to the built levels; a position outside 0..1 is clamped and a
    // phase outside 0..1 wraps (NaN reads as 0). An unbuilt table reads 0.
    float read(std::int32_t level, float position, float phase) const;

    // Audio thread. 4-point Catmull-Rom read of one frame at phase 0..1 with
    // wrap-around; any phase, negative or not finite, stays in bounds.
    static float readFrame(const std::vector<float>& frame, float phase);
};

} // namespace lumo::dsp
