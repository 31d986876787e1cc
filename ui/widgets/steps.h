#pragma once
// Painting values into an array of steps with the pointer (a drawn table, a
// step sequence): the steps a fast pointer skipped over are filled in, and the
// line mode draws a straight line from where the gesture began.
#include <cstdint>
#include <span>
#include <vector>

namespace lumo::ui {

struct StepPaint {
    bool active = false;
    std::vector<float> before; // the values when the gesture began
    std::int32_t firstIndex = -1;
    std::int32_t lastIndex = -1;
    float firstValue = 0.0f;
    float lastValue = 0.0f;
    float minX = 0.0f; // smallest step position touched, 0..1
    float maxX = 0.0f;

    void begin(std::span<const float> values);
    void reset();
};

inline constexpr std::int32_t kPaintLine = 1; // any other mode paints freehand

// Paints value at the step under x (0..1); true when any step changed.
// pointSteps: steps are points from 0 to 1 end to end, else equal cells.
bool paintSteps(StepPaint& state, std::span<float> values, float x, float value, std::int32_t mode, bool pointSteps);
// A straight run of values from step `from` to step `to`, both included; the
// indices must lie within the array.
bool interpolateSteps(std::span<float> values, std::int32_t from, float fromValue, std::int32_t to, float toValue);
float stepPosition(std::int32_t index, std::uint64_t count, bool pointSteps);

} // namespace lumo::ui
