/*
 * Rates how well text reads over a ground and finds how far its alpha may drop. offTextAlpha tries
 * alphas by blending the text with blendOver and rating the result with contrastRatio, which
 * compares two relative luminances.
 */
#include "ui/theme/contrast.h"

#include <algorithm>
#include <cmath>

#include "ui/theme/palette.h"

namespace lumo::ui {

namespace {

float channel(std::uint32_t argb, int shift) { return static_cast<float>((argb >> shift) & 0xFFu) / 255.0f; }

float linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

} // namespace

// Alpha is ignored, so a translucent colour has to go through blendOver first to be judged as it
// appears.
float relativeLuminance(std::uint32_t argb) {
    return 0.2126f * linear(channel(argb, 16)) + 0.7152f * linear(channel(argb, 8)) + 0.0722f * linear(channel(argb, 0));
}

float contrastRatio(std::uint32_t a, std::uint32_t b) {
    const float la = relativeLuminance(a);
    const float lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

std::uint32_t blendOver(std::uint32_t top, std::uint32_t ground) {
    const float a = static_cast<float>(top >> 24) / 255.0f;
    std::uint32_t out = 0xFF000000u;
    for (int shift : {16, 8, 0}) {
        const float t = static_cast<float>((top >> shift) & 0xFFu);
        const float g = static_cast<float>((ground >> shift) & 0xFFu);
        // The added 0.5 makes the cast round to nearest.
        const auto c = static_cast<std::uint32_t>(std::clamp(g + (t - g) * a + 0.5f, 0.0f, 255.0f));
        out |= c << shift;
    }
    return out;
}

std::uint32_t offTextGround() { return palette(Col::PanelTop) | 0xFF000000u; }

std::uint32_t offTextAlpha(std::uint32_t colour, std::uint32_t ground, float least, float dim) {
    const std::uint32_t own = colour >> 24;
    const auto dimmed = static_cast<std::uint32_t>(static_cast<float>(own) * std::clamp(dim, 0.0f, 1.0f));
    const auto reads = [&](std::uint32_t alpha) {
        return contrastRatio(blendOver((colour & 0x00FFFFFFu) | alpha << 24, ground), ground) >= least;
    };
    if (reads(dimmed) || relativeLuminance(colour) <= relativeLuminance(ground)) return dimmed;
    if (!reads(own)) return own;
    // The least alpha between the two that reads: contrast grows with alpha.
    std::uint32_t lo = dimmed, hi = own;
    // After the two returns above, lo does not read and hi does, and each round keeps it so; hi
    // ends one step above an alpha that fails. From 102 to 255 this takes at most eight rounds.
    while (hi - lo > 1) {
        const std::uint32_t mid = (lo + hi) / 2;
        (reads(mid) ? hi : lo) = mid;
    }
    return hi;
}

} // namespace lumo::ui
