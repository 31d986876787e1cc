/*
 * Does the arithmetic on packed 8-bit colour channels, with factors limited to 0..1 before any
 * conversion to an integer, and holds the area test of Rect.
 */
#include "ui/core/colour.h"

#include <algorithm>
#include <cmath>

#include "ui/core/rect.h"

namespace lumo::ui {

bool Rect::hasArea() const {
    // Infinity passes the > 0 tests, so it needs the finite check.
    return std::isfinite(width) && std::isfinite(height) && width > 0.0f && height > 0.0f;
}

ImVec4 toImVec4(std::uint32_t argb) {
    // The alpha shift needs no mask, since an unsigned shift by 24 leaves one byte.
    return ImVec4(static_cast<float>((argb >> 16) & 0xFFu) / 255.0f, static_cast<float>((argb >> 8) & 0xFFu) / 255.0f,
                  static_cast<float>(argb & 0xFFu) / 255.0f, static_cast<float>(argb >> 24) / 255.0f);
}

std::uint32_t mixColour(std::uint32_t from, std::uint32_t to, float t) {
    // NaN counts as 0: comparisons with it fail, so the clamp below keeps it out.
    if (!(t > 0.0f)) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float a = static_cast<float>((from >> shift) & 0xFFu);
        const float b = static_cast<float>((to >> shift) & 0xFFu);
        // From 10 to 20 at t = 0.25 gives 10 + 2.5 + 0.5 = 13.
        const auto c = static_cast<std::uint32_t>(a + (b - a) * t + 0.5f);
        out |= std::min(c, 255u) << shift;
    }
    return out;
}

std::uint32_t scaleAlpha(std::uint32_t argb, float f) {
    if (!(f > 0.0f)) f = 0.0f;
    if (f > 1.0f) f = 1.0f;
    // An alpha of 128 at f = 0.5 gives 64.5, stored as 64.
    const auto a = static_cast<std::uint32_t>(static_cast<float>(argb >> 24) * f + 0.5f);
    return (argb & 0x00FFFFFFu) | (std::min(a, 255u) << 24);
}

std::uint32_t alphaByte(float opacity) {
    if (!(opacity > 0.0f)) return 0;
    // Limited first, so the result never exceeds 255.
    if (opacity > 1.0f) opacity = 1.0f;
    return static_cast<std::uint32_t>(opacity * 255.0f + 0.5f);
}

} // namespace lumo::ui
