#pragma once
// PNG pictures placed in the context's font atlas on first use and drawn fitted
// into a rectangle. The cache is keyed by where the bytes are, not what they
// hold: each address is decoded at most once, a failed decode included.
#include <cstdint>
#include <span>
#include <unordered_map>

#include <imgui.h>

#include "ui/core/rect.h"

namespace lumo::ui {

struct PictureSlot {
    std::int32_t rect = -1; // atlas custom-rectangle id; -1 when none
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The per-context cache, kept in the state store under kPicturesId.
struct Pictures {
    std::unordered_map<const void*, PictureSlot> slots;
};
inline constexpr ImGuiID kPicturesId = 0x50494354; // "PICT"

// Decodes and places a picture the first time its address is seen. Failures go
// to standard error once: "lumo-ui: a PNG did not decode: <reason>" or
// "lumo-ui: no room in the atlas for a <w> x <h> PNG".
PictureSlot loadPicture(std::span<const unsigned char> png);
// The picture fitted and centred in r; nothing for a picture that failed.
void drawPicture(ImDrawList* list, const Rect& r, std::span<const unsigned char> png);

} // namespace lumo::ui
