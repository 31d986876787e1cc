/*
 * Turns a pointer gesture into edits of an array of steps. paintSteps finds the step under the
 * pointer, takes a snapshot of the values when a gesture starts, and has interpolateSteps fill a
 * run of steps: from the previous step when painting freehand, from the first one in line mode.
 * StepPaint carries the gesture from call to call, so it has to be reset between gestures, or the
 * next stroke joins on to the last.
 */
#include "ui/widgets/steps.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace lumo::ui {

void StepPaint::begin(std::span<const float> values) {
    active = true;
    before.assign(values.begin(), values.end());
    firstIndex = lastIndex = -1;
}

void StepPaint::reset() {
    active = false;
    firstIndex = lastIndex = -1;
}

float stepPosition(std::int32_t index, std::uint64_t count, bool pointSteps) {
    if (count == 0) return 0.0f;
    if (!pointSteps) return static_cast<float>(index) / static_cast<float>(count);
    if (count < 2) return 0.0f;
    return static_cast<float>(index) / static_cast<float>(count - 1);
}

bool interpolateSteps(std::span<float> values, std::int32_t from, float fromValue, std::int32_t to, float toValue) {
    const auto write = [&](std::int32_t i, float v) {
        float& slot = values[static_cast<std::size_t>(i)];
        // The negated equality counts a NaN in the slot as a change.
        const bool differs = !(slot == v);
        slot = v;
        return differs;
    };
    const std::int32_t n = std::abs(to - from);
    if (n == 0) return write(to, toValue);
    const std::int32_t d = to < from ? -1 : 1;
    bool changed = false;
    for (std::int32_t k = 0; k <= n; ++k) {
        // From step 2 to step 6 with values 0 to 1, n is 4 and the steps get 0, 0.25, 0.5, 0.75
        // and 1.
        const float v = (static_cast<float>(k) * (toValue - fromValue)) / static_cast<float>(n) + fromValue;
        // write comes first, so it still runs once changed is true.
        changed = write(from + k * d, v) || changed;
    }
    return changed;
}

bool paintSteps(StepPaint& state, std::span<float> values, float x, float value, std::int32_t mode, bool pointSteps) {
    const std::size_t n = values.size();
    if (n == 0 || n > static_cast<std::size_t>(INT32_MAX)) return false;
    if (!std::isfinite(value)) return false;
    x = std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, 1.0f);
    std::int32_t i = 0;
    if (pointSteps) {
        // Points take the nearest step, cells the one that contains x: with 5 steps, x = 0.6 gives
        // point 2 (2.4 rounded) but cell 3.
        i = static_cast<std::int32_t>(std::round(static_cast<double>(n - 1) * x));
    } else {
        // At x = 1 the product is n, one past the end, hence the limit.
        i = static_cast<std::int32_t>(std::min<double>(static_cast<double>(n - 1), std::trunc(static_cast<double>(n) * x)));
    }
    if (!state.active || state.before.size() != n) state.begin(values);
    if (state.firstIndex < 0) {
        state.firstValue = value;
        state.firstIndex = i;
        state.minX = state.maxX = stepPosition(i, n, pointSteps);
    }
    bool changed = false;
    if (mode != kPaintLine) {
        const std::int32_t from = state.lastIndex >= 0 ? state.lastIndex : i;
        const float fromValue = state.lastIndex >= 0 ? state.lastValue : value;
        changed = interpolateSteps(values, from, fromValue, i, value);
        state.minX = std::min(state.minX, stepPosition(std::min(i, from), n, pointSteps));
        state.maxX = std::max(state.maxX, stepPosition(std::max(i, from), n, pointSteps));
    } else {
        // Putting the snapshot back first removes the line drawn by the previous call, so only the
        // newest line stays.
        for (std::size_t k = 0; k < n; ++k) {
            if (!(values[k] == state.before[k])) changed = true;
            values[k] = state.before[k];
        }
        changed = interpolateSteps(values, state.firstIndex, state.firstValue, i, value) || changed;
        state.minX = stepPosition(std::min(i, state.firstIndex), n, pointSteps);
        state.maxX = stepPosition(std::max(i, state.firstIndex), n, pointSteps);
    }
    state.lastIndex = i;
    state.lastValue = value;
    return changed;
}

} // namespace lumo::ui
