#pragma once
// Audio of a sample as the engine sees it: two channels of floats at the
// recording's rate. Filled by the preset library (stored blob or imported file),
// shared through shared pointers and read-only for the engine.
#include <cstdint>
#include <vector>

namespace lumo::dsp {

struct SampleBuffer {
    std::vector<float> left;
    std::vector<float> right;  // a copy of `left` for a mono source
    double sampleRate = 44100.0;
    std::int32_t length = 0;   // frames
};

} // namespace lumo::dsp
