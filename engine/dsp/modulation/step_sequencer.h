#pragma once
// One step sequence: 16 values -1..1 and the number of steps played, 1..16.
// The modulation matrix steps it in time (sources stepseq1 and stepseq2); this
// record is only the data, as patches store it.
#include <cmath>
#include <cstdint>

namespace lumo::dsp {

inline constexpr int kStepSequencerCount = 2;
inline constexpr int kStepCount = 16;

struct StepSequencer {
    float values[kStepCount] = {};
    std::int32_t length = kStepCount;

    // Sixteen zeros, length 16: the sequence a patch leaves out.
    void reset() {
        for (float& v : values) v = 0.0f;
        length = kStepCount;
    }

    bool isDefault() const {
        if (length != kStepCount) return false;
        for (float v : values)
            if (v != 0.0f) return false;
        return true;
    }

    // Copies `count` values (the rest become 0), each clamped to -1..1 (NaN
    // becomes 0), and the length clamped to 1..16.
    void set(const float* source, int count, std::int32_t steps) {
        for (int i = 0; i < kStepCount; ++i) {
            const float v = source && i < count ? source[i] : 0.0f;
            values[i] = std::isnan(v) ? 0.0f : (v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v));
        }
        length = steps < 1 ? 1 : (steps > kStepCount ? kStepCount : steps);
    }
};

} // namespace lumo::dsp
