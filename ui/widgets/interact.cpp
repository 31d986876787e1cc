/*
 * Turns ImGui's hovered and held state for one hit area into presses, drags, clicks and double
 * clicks. A press is recorded in per-item cells of the state storage, later frames measure travel
 * against it, and the first frame without the hold reports the release. It therefore has to be
 * called each frame with the same id for a gesture to run to its end. The handle painter uses the
 * same target shapes and the resulting state.
 */
#include "ui/widgets/interact.h"

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>

#include "ui/core/colour.h"
#include "ui/core/context.h"
#include "ui/core/shared_ops.h"
#include "ui/theme/palette.h"

namespace lumo::ui {

namespace {

constexpr float kDragThreshold = 3.0f; // logical px before a press becomes a drag

// The last-travel cells hold the previous frame's travel, from which the per-frame step is taken.
enum Cell : int { kActive, kDragged, kAxis, kLastX, kLastY, kModifiers, kDoubleHold };
enum Modifier : int { kShift = 1, kAlt = 2, kCtrl = 4 };

// The item's id seeds the hash, which keeps the cells of different items apart.
ImGuiID cellKey(ImGuiID id, int k) { return ImHashData(&k, sizeof k, id); }

// Shapes 0 to 2 grow by the margin around a point, a vertical line and a horizontal line: a margin
// of 8 gives a point a 16 px square. Any other shape uses its rectangle as it is.
ImRect hitBox(const HitTarget& t, float m) {
    const float side = std::max(2.0f * m, 0.0f);
    switch (t.shape) {
    case 0: return ImRect(t.point.x - m, t.point.y - m, t.point.x - m + side, t.point.y - m + side);
    case 1:
        return ImRect(t.point.x - m, t.rect.y, t.point.x - m + side, t.rect.y + std::max(t.rect.height, 0.0f));
    case 2:
        return ImRect(t.rect.x, t.point.y - m, t.rect.x + std::max(t.rect.width, 0.0f), t.point.y - m + side);
    default: return ImRect(t.rect.x, t.rect.y, t.rect.x + t.rect.width, t.rect.y + t.rect.height);
    }
}

ImGuiMouseCursor shapeCursor(std::uint32_t shape) {
    switch (shape) {
    case 0: return ImGuiMouseCursor_Hand;
    case 1: return ImGuiMouseCursor_ResizeEW;
    case 2: return ImGuiMouseCursor_ResizeNS;
    default: return ImGuiMouseCursor_Arrow;
    }
}

} // namespace

Interaction interact(const char* id, const HitTarget& target) {
    Interaction r;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiID itemId = window->GetID(id);
    const float s = scale();
    const float m = target.grab * s;
    const ImRect box = hitBox(target, m);

    ImGui::ItemAdd(box, itemId);
    ImGui::ButtonBehavior(box, itemId, &r.hovered, &r.held, ImGuiButtonFlags_MouseButtonLeft);
    const ImGuiIO& io = ImGui::GetIO();
    r.rightClicked = r.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right);
    r.wheel = r.hovered ? io.MouseWheel : 0.0f;
    r.pressPos = io.MouseClickedPos[ImGuiMouseButton_Left];
    r.pointer = pointerPosition();

    ImGuiStorage* cells = ImGui::GetStateStorage();
    bool active = cells->GetBool(cellKey(itemId, kActive));
    bool doubleHold = cells->GetBool(cellKey(itemId, kDoubleHold));

    if (r.held && !active && !doubleHold) {
        // Only the second click of a series counts as double; a third quick click is an ordinary
        // press. The flag set here keeps the rest of this hold from becoming a press, drag or
        // click.
        if (io.MouseClickedCount[ImGuiMouseButton_Left] == 2) {
            r.doubleClicked = true;
            doubleHold = true;
        } else {
            r.pressed = true;
            active = true;
            cells->SetBool(cellKey(itemId, kDragged), false);
            cells->SetInt(cellKey(itemId, kAxis), static_cast<int>(target.dragAxis));
            cells->SetFloat(cellKey(itemId, kLastX), 0.0f);
            cells->SetFloat(cellKey(itemId, kLastY), 0.0f);
            // Modifiers are captured at the press, so the reported ones stay the same for the
            // whole gesture.
            const int modifiers = (io.KeyShift ? kShift : 0) | (io.KeyAlt ? kAlt : 0) | (io.KeyCtrl ? kCtrl : 0);
            cells->SetInt(cellKey(itemId, kModifiers), modifiers);
        }
    }

    if (active) {
        const int modifiers = cells->GetInt(cellKey(itemId, kModifiers));
        r.shift = (modifiers & kShift) != 0;
        r.alt = (modifiers & kAlt) != 0;
        r.ctrl = (modifiers & kCtrl) != 0;
        // Measured from where the pointer was last seen: outside a window that
        // does not hold the mouse its position is unknown, and the drag waits.
        float tx = r.pointer.x - r.pressPos.x;
        float ty = r.pointer.y - r.pressPos.y;
        bool dragged = cells->GetBool(cellKey(itemId, kDragged));
        auto axis = static_cast<std::uint32_t>(cells->GetInt(cellKey(itemId, kAxis)));
        // Tested on the raw travel, before the axis lock, so moving 4 px straight up on a
        // horizontal control also rules out a click. Once set, the flag stays for the gesture,
        // even if the pointer returns.
        if (!dragged && std::max(std::fabs(tx), std::fabs(ty)) > kDragThreshold * s) {
            dragged = true;
            cells->SetBool(cellKey(itemId, kDragged), true);
            // Axis 3 is decided by the larger travel when the threshold is passed, horizontal on a
            // tie: 4 px right and 2 px up locks to axis 1. Until then the travel is reported as
            // zero.
            if (axis == 3) axis = std::fabs(tx) >= std::fabs(ty) ? 1 : 2;
            cells->SetInt(cellKey(itemId, kAxis), static_cast<int>(axis));
        }
        if (axis == 1) ty = 0.0f;
        else if (axis == 2) tx = 0.0f;
        else if (axis == 3) tx = ty = 0.0f;
        r.totalDx = tx;
        r.totalDy = ty;
        // Totals of 5 and then 8 px give a step of 3.
        r.dx = tx - cells->GetFloat(cellKey(itemId, kLastX));
        r.dy = ty - cells->GetFloat(cellKey(itemId, kLastY));
        cells->SetFloat(cellKey(itemId, kLastX), tx);
        cells->SetFloat(cellKey(itemId, kLastY), ty);
        r.axis = axis;
        r.dragged = dragged;
        // The release frame has already received its last step above, so no travel is lost.
        if (!r.held) {
            r.released = true;
            r.clicked = !dragged;
            active = false;
        }
    }

    cells->SetBool(cellKey(itemId, kActive), active);
    cells->SetBool(cellKey(itemId, kDoubleHold), doubleHold && r.held);

    // A negative cursor in the target means the shape chooses it.
    if (r.hovered || r.held) ImGui::SetMouseCursor(target.cursor >= 0 ? target.cursor : shapeCursor(target.shape));
    if (target.tooltip != nullptr && r.hovered && !r.held) itemTooltip(target.tooltip);
    return r;
}

void drawHandle(ImDrawList* list, const HitTarget& target, const Interaction& state, std::uint32_t colour,
                std::uint32_t activeColour) {
    const float s = scale();
    const bool lit = state.hovered || state.held;
    const ImU32 col = toImColour(state.held ? activeColour : colour);
    const float thickness = (lit ? 2.0f : 1.5f) * s;
    switch (target.shape) {
    case 0: {
        // The dot grows when hovered or held, and its ring, drawn first, stays one logical pixel
        // wider.
        const float r = (lit ? 5.5f : 4.0f) * s;
        list->AddCircleFilled(target.point, r + s, toImColour(palette(Col::HandleRing)));
        list->AddCircleFilled(target.point, r, col);
        break;
    }
    case 1:
        list->AddLine(ImVec2(target.point.x, target.rect.y), ImVec2(target.point.x, target.rect.y + target.rect.height),
                      col, thickness);
        break;
    case 2:
        list->AddLine(ImVec2(target.rect.x, target.point.y), ImVec2(target.rect.x + target.rect.width, target.point.y),
                      col, thickness);
        break;
    // Rectangular targets get no handle.
    default: break;
    }
}

} // namespace lumo::ui
