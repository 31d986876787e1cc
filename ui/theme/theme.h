#pragma once
// The editor's look in the UI library's style: sizes, rounding, tooltip timing
// and the colour table. Colours here are 0xAARRGGBB.
#include <cstdint>

#include <imgui.h>

namespace lumo::ui {

namespace theme {
inline constexpr std::uint32_t kText = 0xFFF0EED8;
inline constexpr std::uint32_t kTextDisabled = 0xFF5D5F4A;
inline constexpr std::uint32_t kClear = 0x00000000;
inline constexpr std::uint32_t kPopupBg = 0xF21F2A15;
// A popup that lies over controls with text of its own (the movement editor):
// nothing of the page shows through.
inline constexpr std::uint32_t kPopupSolid = 0xFF1F2A15;
inline constexpr std::uint32_t kBorder = 0xFF2A3520;
inline constexpr std::uint32_t kBorderLight = 0x802A3520;
inline constexpr std::uint32_t kFrame = 0xFF202C19;
inline constexpr std::uint32_t kTitle = 0xFF1A2214;
inline constexpr std::uint32_t kRaised = 0xFF3E5827;
inline constexpr std::uint32_t kHover = 0xFF5A8A1A;
inline constexpr std::uint32_t kAccent = 0xFF8DC63F;
inline constexpr std::uint32_t kButton = 0xFF25331A;
inline constexpr std::uint32_t kButtonHover = 0xFF2F4121;
// A toggle in the accent style that is on: the one open of a row of toggles
// (its controls shown beside it), lighter and ringed, apart from the plain
// ones toggled on.
inline constexpr std::uint32_t kOpenFill = 0xFFB5DC7A;
inline constexpr std::uint32_t kOpenRing = 0xFFF0EED8;
inline constexpr std::uint32_t kTextSelected = 0x995A8A1A;
inline constexpr std::uint32_t kModalDim = 0x99000000;
// The background fill under the skin tiles, and the darkest ink of the toolkit.
inline constexpr std::uint32_t kBackground = 0xFF0E1208;
} // namespace theme

// Writes the theme's sizes, timing and colours into a style (before scaling).
void applyThemeColours(ImGuiStyle& style);

} // namespace lumo::ui
