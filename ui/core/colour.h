#pragma once
// The toolkit's colours are 0xAARRGGBB (red in bits 16 to 23); the UI library
// packs red in the low byte. Every call into the library converts here.
#include <cstdint>

#include <imgui.h>

namespace lumo::ui {

// Swaps the red and blue bytes: 0xAARRGGBB <-> the UI library's packing.
constexpr ImU32 toImColour(std::uint32_t argb) {
    return (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16);
}

// The colour with its alpha replaced (0..255).
constexpr std::uint32_t withAlpha(std::uint32_t argb, std::uint32_t alpha) { return (argb & 0x00FFFFFFu) | (alpha << 24); }

// The same colour as the floating-point colour of a style.
ImVec4 toImVec4(std::uint32_t argb);

// Per-channel mix of two colours: each 8-bit channel a + (b - a) t + 0.5,
// truncated, with t limited to 0..1. The channels keep their places, so it works
// in either packing.
std::uint32_t mixColour(std::uint32_t from, std::uint32_t to, float t);

// The colour with its alpha multiplied by f (0..1), rounded.
std::uint32_t scaleAlpha(std::uint32_t argb, float f);

// The alpha byte (0..255) of an opacity 0..1, rounded; NaN counts as 0.
std::uint32_t alphaByte(float opacity);

} // namespace lumo::ui
