/*
 * Runs a painting gesture on a private copy of a table: begin copies it, paint changes the copy,
 * end closes the gesture but leaves the values readable. Free drawing is left to the toolkit,
 * stepped painting is done here.
 */
#include "editor/graphs/shape_painter.h"

#include <algorithm>
#include <cmath>

namespace lumo::editor {

void ShapePainter::begin(const float* table, float value) {
    if (table)
        std::copy(table, table + kShapeSize, values.begin());
    else
        values.fill(0.0f);
    active = true;
    stepPaint.begin(values);
    stepValue = value;
    lastStep = -1;
}

bool ShapePainter::paint(float x, float y, std::int32_t stepCount) {
    if (stepCount <= 0) return lumo::ui::paintSteps(stepPaint, values, x, y, 0, false);

    // More steps than entries would leave steps without an entry.
    const std::int32_t n = std::min(stepCount, kShapeSize);
    const float at = std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, 1.0f);
    // At x = 1 the product is n itself, one past the last step, hence the limit.
    const std::int32_t k = std::min(n - 1, static_cast<std::int32_t>(static_cast<float>(n) * at));
    const std::int32_t from = lastStep < 0 ? k : std::min(lastStep, k);
    const std::int32_t to = lastStep < 0 ? k : std::max(lastStep, k);
    const std::int32_t width = kShapeSize / n;
    for (std::int32_t j = from; j <= to; ++j) {
        const std::int32_t first = j * width;
        // The last step takes the division's remainder: with 12 steps of 21 entries it fills 231
        // to 255.
        const std::int32_t last = j == n - 1 ? kShapeSize : (j + 1) * width;
        std::fill(values.begin() + first, values.begin() + last, stepValue);
    }
    lastStep = k;
    return true;
}

void ShapePainter::end() {
    stepPaint.reset();
    active = false;
}

} // namespace lumo::editor
