#pragma once
// The two images every context places in its font atlas: the background tile
// decoded from the embedded PNG, and a soft shadow sprite computed at run time.
#include <array>
#include <cstdint>
#include <span>

#include <imgui.h>

namespace lumo::ui {

inline constexpr int kSpriteSize = 44;
inline constexpr int kSkinTile = 76; // logical px of one background tile

struct SkinRects {
    int skin = -1;
    int sprite = -1;
};

// Decodes the skin into a rectangle with a one-texel wrapped border and writes
// the sprite as black with coverage alpha. Throws std::runtime_error:
// "lumo-ui: embedded lumo-skin.png failed to decode" or
// "lumo-ui: no room in the font atlas for the theme images".
SkinRects loadSkin(ImFontAtlas& atlas, std::span<const unsigned char> png);

// The shadow sprite's coverage: a rounded square blurred by a Gaussian.
void drawProceduralSprites(std::array<std::uint8_t, kSpriteSize * kSpriteSize>& out);

// Atlas UV corners of the skin image without its border (current context).
struct UvPair {
    ImVec2 uv0;
    ImVec2 uv1;
};
UvPair skinImageUvs();

} // namespace lumo::ui
