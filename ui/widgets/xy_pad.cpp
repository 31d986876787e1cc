/*
 * Turns a drag on a square into edits of two parameters and draws the pad. A press opens an edit
 * on both, holding writes the values, and the release writes once more and closes both edits. A
 * flag in the window's state storage carries the gesture from frame to frame. Drawing comes after
 * the writes and reads the parameters back, so the handle shows this frame's values.
 */
#include "ui/widgets/xy_pad.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <imgui_internal.h>

#include "ui/core/colour.h"
#include "ui/core/context.h"
#include "ui/paint/paint.h"
#include "ui/text/text.h"
#include "ui/theme/palette.h"
#include "ui/widgets/interact.h"

namespace lumo::ui {

XyResult xyPad(const char* id, const Rect& area, Param& x, Param& y, const XyOptions& options) {
    XyResult result;
    const float s = scale();
    const float side = std::max(std::min(area.width, area.height), 0.0f);
    const Rect square{area.x + (area.width - side) / 2.0f, area.y + (area.height - side) / 2.0f, side, side};
    const float innerLeft = square.x + 7.5f * s;
    const float innerTop = square.y + 7.5f * s;
    const float innerSide = std::max(side - 15.0f * s, 0.0f);
    const float innerBottom = innerTop + innerSide;
    // At least 1, so a pad too small to have an inner area does not divide by zero.
    const float span = std::max(innerSide, 1.0f);

    HitTarget target;
    target.shape = 3;
    target.rect = square;
    target.grab = 8.0f;
    target.dragAxis = 0;
    target.cursor = ImGuiMouseCursor_Hand;
    target.tooltip = options.tooltip;
    const Interaction in = interact(id, target);
    result.hovered = in.hovered;
    result.held = in.held;

    ImGuiStorage* cells = ImGui::GetStateStorage();
    // Hashing with the control's id as the seed gives the flag its own key, apart from that id
    // itself.
    const ImGuiID gestureKey = ImHashStr("gesture", 0, ImGui::GetID(id));
    // The press counts at once, so a press without movement already moves the handle to the
    // pointer.
    const bool gesture = in.pressed || cells->GetBool(gestureKey, false);
    if (in.pressed) {
        x.beginEdit();
        y.beginEdit();
    }
    if (gesture && (in.held || in.released)) {
        const ImVec2 p(in.pressPos.x + in.totalDx, in.pressPos.y + in.totalDy);
        float nx = (p.x - innerLeft) / span;
        // Screen y grows downwards, so the distance is taken from the bottom: 50 above the bottom
        // of a 200 high area gives 0.25.
        float ny = (innerBottom - p.y) / span;
        // A drag may leave the pad and then stays at the edge. NaN is tested apart because clamp
        // would let it through.
        nx = std::isnan(nx) ? 0.0f : std::clamp(nx, 0.0f, 1.0f);
        ny = std::isnan(ny) ? 0.0f : std::clamp(ny, 0.0f, 1.0f);
        const float vx = fromNormalized(x.info(), nx);
        const float vy = fromNormalized(y.info(), ny);
        // Each axis is written only when its value differs, so holding still sets nothing and
        // reports no change.
        if (std::isfinite(vx) && vx != x.value()) {
            x.setValue(vx);
            result.changed = true;
        }
        if (std::isfinite(vy) && vy != y.value()) {
            y.setValue(vy);
            result.changed = true;
        }
        if (in.released) {
            x.endEdit();
            y.endEdit();
        }
    }
    // Cleared as soon as the pad is no longer held, so a later hold needs a new press to count.
    cells->SetBool(gestureKey, gesture && in.held);

    ImDrawList* list = ImGui::GetWindowDrawList();
    rectFilled(list, square, palette(Col::Well), 4.0f);
    rectOutline(list, square, palette(Col::Border), 4.0f, 1.0f);
    const float midX = innerLeft + innerSide / 2.0f;
    const float midY = innerTop + innerSide / 2.0f;
    const ImU32 guide = toImColour(palette(Col::GridMinor));
    list->AddLine(ImVec2(midX, innerTop), ImVec2(midX, innerBottom), guide, s);
    list->AddLine(ImVec2(innerLeft, midY), ImVec2(innerLeft + innerSide, midY), guide, s);

    // The position comes from the value, not the pointer, so a change made elsewhere moves the
    // handle too.
    const float hx = innerLeft + toNormalized(x.info(), x.value()) * innerSide;
    const float hy = innerBottom - toNormalized(y.info(), y.value()) * innerSide;
    // Rounds to an alpha of 128 while held and 64 otherwise.
    const auto alpha = static_cast<std::uint32_t>((in.held ? 0.5f : 0.25f) * 255.0f + 0.5f);
    const ImU32 cross = toImColour(palette(Col::Accent, alpha));
    list->AddLine(ImVec2(hx, innerTop), ImVec2(hx, innerBottom), cross, s);
    list->AddLine(ImVec2(innerLeft, hy), ImVec2(innerLeft + innerSide, hy), cross, s);

    HitTarget handle;
    handle.shape = 0;
    handle.point = ImVec2(hx, hy);
    handle.grab = 8.0f;
    Interaction shown = in;
    // Keeps the handle highlighted when a drag runs outside the pad.
    shown.hovered = in.hovered || in.held;
    drawHandle(list, handle, shown, palette(Col::Accent), mixColour(palette(Col::Accent), palette(Col::White), 0.2f));

    if (options.label != nullptr)
        drawText(list, ImVec2(square.x + 6.0f * s, square.y + 3.0f * s), options.label, 0, palette(Col::TextDim));
    if (in.hovered || in.held) {
        const std::string readout = x.info().name + " " + x.format(x.value()) + "   " + y.info().name + " " +
                                    y.format(y.value());
        drawLabel(list, {square.x, square.y + square.height - 18.0f * s, std::max(side - 6.0f * s, 0.0f), 16.0f * s},
                  readout, 0, palette(Col::TextDim), 2);
    }
    return result;
}

} // namespace lumo::ui
