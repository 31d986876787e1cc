#pragma once
// Placing a widget in the area it is given: natural, fixed, fill or fraction
// widths, alignment, and a fit mode that scales the whole widget (by pushing a
// factor on the context's scale stack until endItem).
#include <cstdint>
#include <string>

#include <imgui.h>

#include "ui/core/rect.h"

namespace lumo::ui {

struct Sizing {
    std::uint32_t kind = 0; // 0 natural, 1 fixed (value logical px), 2 fill, 3 fraction (value 0..1)
    float value = 0.0f;
};

struct ItemBox {
    Rect rect;
    bool scalePushed = false;
};

// Width from an area by a sizing rule.
float sizeAlong(const Sizing& sizing, float available, float wanted);
// Alignment: 0 start, 1 centre, 2 end, anything else start.
ItemBox placeItem(const Rect& area, Sizing sizing, ImVec2 design, std::int32_t alignX, std::int32_t alignY);
void endItem(ItemBox& box);
// The same for a box held in a temporary.
inline void endItem(ItemBox&& box) { endItem(box); }
// Column i of n equal columns (n below 1 counts as 1; i is not limited).
Rect splitRect(const Rect& rect, int i, int n);

// A block of hand-laid text lines from the cursor: what it grows to is reserved
// as one layout item when the block ends, also when left by an exception.
class ItemBlock {
public:
    ItemBlock();
    ~ItemBlock();
    ItemBlock(const ItemBlock&) = delete;
    ItemBlock& operator=(const ItemBlock&) = delete;

    ImVec2 origin;
    ImDrawList* drawList = nullptr;
    ImVec2 size{};
};

// The look of the toolkit's popups: seven style variables pushed for the
// scope's lifetime (padding and rounding in logical px).
void pushPopupStyle(float padding, float rounding);
void popPopupStyle();
class PopupStyle {
public:
    PopupStyle(float padding, float rounding) { pushPopupStyle(padding, rounding); }
    ~PopupStyle() { popPopupStyle(); }
    PopupStyle(const PopupStyle&) = delete;
    PopupStyle& operator=(const PopupStyle&) = delete;
};

// ImGui::OpenPopup of the id with no flags.
void openPopup(const char* id);
inline void openPopup(const std::string& id) { openPopup(id.c_str()); }

} // namespace lumo::ui
