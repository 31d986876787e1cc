#pragma once
// The live spectrum behind the filter graph: the engine's latest block of
// 2,048 output samples turned into 240 smoothed bands, once per editor frame.
// Runs on the editor's thread only; the audio thread just publishes blocks.
//
// Each band is the Goertzel magnitude of the Hann-windowed block at the band's
// frequency (240 bands over 2,048 samples cost about 0.2 ms, so no FFT is
// needed), scaled so a full-scale sine on a band reads 0 dB. A band rises at
// once and falls a quarter of the way to the new level per new block.
#include <array>
#include <cstdint>

namespace lumo::instrument {
struct ScopeCapture;
}

namespace lumo::editor {

class SpectrumAnalysis {
public:
    static constexpr std::uint32_t kBands = 240;
    static constexpr std::uint32_t kInputSize = 2048;
    static constexpr float kFloorDb = -96.0f;
    // A band above this level makes the spectrum worth drawing.
    static constexpr float kActiveDb = -95.0f;

    SpectrumAnalysis();

    // Takes the capture's published block when there is one (clearing its
    // flag) and folds it into the levels; without a new block nothing
    // changes. A rate that is not above 0 analyses at 48,000 Hz.
    void update(lumo::instrument::ScopeCapture& capture, double sampleRate);
    // Folds the block now in `input` into the levels.
    void analyse(double sampleRate);

    std::array<float, kBands> frequencies{}; // Hz, log-spaced 20..20,000
    std::array<float, kBands> levels{};      // displayed dB
    std::array<float, kInputSize> input{};   // the last block taken
    bool active = false;                     // some band above -95 dB
};

} // namespace lumo::editor
