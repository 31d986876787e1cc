/*
 * Fits items into the areas they are given and wraps the popup styling. placeItem either scales a
 * whole natural-sized design by one factor, pushed on the context's scale stack, or works out
 * width and height separately, the width through sizeAlong. A pushed factor lasts until endItem,
 * so the two calls must be paired around the drawing.
 */
#include "ui/widgets/layout.h"

#include <algorithm>
#include <cmath>

#include "ui/core/context.h"

namespace lumo::ui {

namespace {

constexpr float kMinFit = 0.001f;
// Must equal the number of pushes in pushPopupStyle, or the style stack goes out of balance.
constexpr int kPopupStyleVars = 7;

float aligned(float start, float space, float size, std::int32_t align) {
    if (align == 1) return start + (space - size) / 2.0f;
    if (align == 2) return start + space - size;
    return start;
}

} // namespace

float sizeAlong(const Sizing& sizing, float available, float wanted) {
    switch (sizing.kind) {
    // A negative wanted width asks for all the space.
    case 0: return wanted < 0.0f ? available : std::min(available, wanted);
    case 1: return std::min(available, sizing.value * scale());
    case 2: return available;
    case 3: return available * std::clamp(sizing.value, 0.0f, 1.0f);
    default: return available;
    }
}

ItemBox placeItem(const Rect& area, Sizing sizing, ImVec2 design, std::int32_t alignX, std::int32_t alignY) {
    ItemBox box;
    float w = 0.0f, h = 0.0f;
    if (sizing.kind == 0 && design.x > 0.0f && design.y > 0.0f) {
        // The tighter side decides: a 64 x 82 design in a 32 x 82 area gets 0.5 and becomes 32 x
        // 41. The negated test below also turns NaN into the minimum.
        float f = std::min(area.width / design.x, area.height / design.y);
        if (!(f >= kMinFit)) f = kMinFit;
        w = design.x * f;
        h = design.y * f;
        if (UiContext* ui = context()) {
            // Without a context nothing is pushed; scalePushed records this, so endItem does not
            // pop another item's factor.
            pushScale(*ui, f);
            box.scalePushed = true;
        }
    } else {
        w = sizeAlong(sizing, area.width, design.x);
        h = design.y < 0.0f ? area.height : std::min(area.height, design.y);
    }
    w = std::max(w, 0.0f);
    h = std::max(h, 0.0f);
    box.rect = {aligned(area.x, area.width, w, alignX), aligned(area.y, area.height, h, alignY), w, h};
    return box;
}

void endItem(ItemBox& box) {
    if (box.scalePushed) {
        if (UiContext* ui = context()) popScale(*ui);
        box.scalePushed = false;
    }
}

Rect splitRect(const Rect& rect, int i, int n) {
    const int count = std::max(n, 1);
    const float w = rect.width / static_cast<float>(count);
    return {rect.x + static_cast<float>(i) * w, rect.y, std::max(w, 0.0f), std::max(rect.height, 0.0f)};
}

ItemBlock::ItemBlock() : origin(ImGui::GetCursorScreenPos()), drawList(ImGui::GetWindowDrawList()) {}

// Reads size at the end of the scope, after the caller has grown it.
ItemBlock::~ItemBlock() { ImGui::Dummy(ImVec2(std::max(size.x, 0.0f), std::max(size.y, 0.0f))); }

void pushPopupStyle(float padding, float rounding) {
    const float s = scale();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(padding * s, padding * s));
    ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, rounding * s);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, rounding * s);
    ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, s);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8.0f * s, 4.0f * s));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(6.0f * s, 4.0f * s));
    ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.0f, 0.5f));
}

void popPopupStyle() { ImGui::PopStyleVar(kPopupStyleVars); }

void openPopup(const char* id) { ImGui::OpenPopup(id, ImGuiPopupFlags_None); }

} // namespace lumo::ui
