#include "editor/graphs/timeline_axis.h"

#include <algorithm>
#include <cmath>

namespace lumo::editor {

float timelineSampleX(float plotX, float width, std::uint32_t j) {
    return plotX + static_cast<float>(j) * width / static_cast<float>(kTimelineSamples - 1);
}

std::int32_t timelineScrubIndex(float pointerX, float plotX, float width, std::uint32_t count) {
    if (count == 0 || std::isnan(pointerX) || std::isnan(plotX)) return -1;
    const double last = static_cast<double>(count - 1);
    const double offset = static_cast<double>(pointerX) - static_cast<double>(plotX);
    if (!(width > 0.0f) || !std::isfinite(width)) return offset < 0.0 ? 0 : static_cast<std::int32_t>(last);
    // Rounded and clamped in double before it becomes an integer: a pointer
    // far outside a narrow plot gives a quotient beyond any integer.
    const double index = std::round(offset / (static_cast<double>(width) / (kTimelineSamples - 1)));
    return static_cast<std::int32_t>(std::clamp(index, 0.0, last));
}

} // namespace lumo::editor
