/*
 * Draws the window buttons for a view that has a frame window of its own and passes their clicks
 * on to that window. captionButtons() lays out three squares from the right end of the row and
 * calls the window host directly in the frame of the click, so a caller only has to deal with the
 * width it returns.
 */
#include "ui/chrome/caption.h"

#include <algorithm>

#include "ui/chrome/icons.h"
#include "ui/core/colour.h"
#include "ui/core/context.h"
#include "ui/theme/palette.h"
#include "ui/widgets/interact.h"

namespace lumo::ui {

bool captionButton(const char* id, const Rect& rect, const IconPainter& icon, const char* tooltip, bool danger) {
    const float s = scale();
    HitTarget target;
    target.shape = 3;
    target.rect = rect;
    target.grab = 0.0f;
    target.cursor = ImGuiMouseCursor_Arrow;
    target.tooltip = tooltip;
    const Interaction in = interact(id, target);
    ImDrawList* list = ImGui::GetWindowDrawList();
    if (in.hovered || in.held) {
        std::uint32_t fill = danger ? palette(Col::Alert) : palette(Col::ButtonHovered);
        if (in.held) fill = mixColour(fill, palette(Col::White), 0.1f);
        list->AddRectFilled(rect.min(), rect.max(), toImColour(fill), 4.0f * s);
    }
    if (icon) {
        const float side = 10.0f * s;
        icon(list, {rect.x + (rect.width - side) / 2.0f, rect.y + (rect.height - side) / 2.0f, side, side},
             toImColour(in.hovered ? palette(Col::Text) : palette(Col::TextDim)));
    }
    // Both flags are needed: a click that comes in while the pointer is off the button does
    // nothing.
    return in.clicked && in.hovered;
}

float captionButtons(const FrameInfo& frame, const Rect& row) {
    WindowHost* host = frame.host;
    if (host == nullptr) return 0.0f;
    const float s = scale();
    const float side = 32.0f * s;
    Rect r{row.x + row.width - side, row.y + (row.height - side) / 2.0f, side, side};
    if (captionButton("##lumo.caption.close", r, closeIcon, "Close", true)) host->close();
    r.x -= side;
    // A full-screen window counts as maximised here, so its button offers Restore.
    const bool restore = host->isMaximised() || host->isFullscreen();
    if (captionButton("##lumo.caption.max", r, restore ? IconPainter(restoreIcon) : IconPainter(maximiseIcon),
                      restore ? "Restore" : "Maximise", false))
        host->toggleMaximise();
    r.x -= side;
    if (captionButton("##lumo.caption.min", r, minimiseIcon, "Minimise", false)) host->minimise();
    // Three sides of 32, which the header takes off its first row.
    return 96.0f * s;
}

} // namespace lumo::ui
