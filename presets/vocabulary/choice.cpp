#include "presets/vocabulary/choice.h"

#include <cmath>

namespace lumo::editor {

std::int32_t choiceIndex(std::uint32_t count, float value) {
    const auto n = static_cast<std::int32_t>(count);
    if (n < 1) return -1;
    if (n == 1) return 0;
    // NaN fails both comparisons and goes to the first choice. The product is
    // a float, as the faders compute it, and at most count - 1; only a count
    // near 2^31 can round it one past the end.
    float v = value;
    if (!(v >= 0.0f)) v = 0.0f;
    if (v > 1.0f) v = 1.0f;
    const long long index = std::llround(static_cast<float>(n - 1) * v);
    return index > n - 1 ? n - 1 : static_cast<std::int32_t>(index);
}

float choiceValue(std::int32_t index, std::uint32_t count) {
    const auto n = static_cast<std::int32_t>(count);
    if (n < 2 || index < 0) return 0.0f;
    return static_cast<float>(static_cast<double>(index) / static_cast<double>(n - 1));
}

} // namespace lumo::editor
