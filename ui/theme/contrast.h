#pragma once
// Legibility of text over a ground, measured as the contrast ratio of the two
// colours' relative luminances ((lighter + 0.05) / (darker + 0.05), sRGB
// channels linearised): 1 for equal colours, 21 for black on white. Colours
// are 0xAARRGGBB; the ground is taken as opaque. Blending follows the
// renderer, which mixes the 8-bit channels as they are.
#include <cstdint>

namespace lumo::ui {

// What a switched-off section keeps of its text: at least this ratio against
// the section's ground, so it still reads at a glance. 3:1 is the usual floor
// for secondary text; the margin covers what anti-aliasing takes from small
// glyphs, whose strokes never reach their full ink, and grounds a little
// lighter than the panel (the fill of a row of choices).
inline constexpr float kOffTextContrast = 4.0f;
// What the rest of a switched-off section keeps of its alpha.
inline constexpr float kOffDim = 0.4f;

float relativeLuminance(std::uint32_t argb);
float contrastRatio(std::uint32_t a, std::uint32_t b);
// The colour `top` (with its alpha) over the opaque `ground`.
std::uint32_t blendOver(std::uint32_t top, std::uint32_t ground);
// The ground a switched-off section's text is read against: the lightest tone
// of a panel (its top, taken as opaque; the rest of a panel is darker).
std::uint32_t offTextGround();

// The alpha (0..255) that text of `colour` keeps in a switched-off section:
// its alpha times `dim`, raised as far as needed for `least` contrast against
// `ground`, but never above the alpha it had. Text that reads worse than
// `least` even at its own alpha keeps that alpha; ink darker than the ground
// (a shadow sprite) is dimmed as everything else.
std::uint32_t offTextAlpha(std::uint32_t colour, std::uint32_t ground, float least = kOffTextContrast,
                           float dim = kOffDim);

} // namespace lumo::ui
