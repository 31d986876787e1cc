/*
 * Supplies the shared capsule look in layers: the capsule's fill and outline, then a segment's hit
 * test and highlight, then the icon or label. Each layer goes straight into the current window's
 * draw list, so callers must keep that order or a later fill covers the content. The single pill
 * button below runs through all the steps and shows how they combine.
 */
#include "ui/chrome/pill.h"

#include <algorithm>

#include "ui/core/colour.h"
#include "ui/core/context.h"
#include "ui/paint/paint.h"
#include "ui/text/text.h"
#include "ui/theme/palette.h"
#include "ui/widgets/interact.h"

namespace lumo::ui {

namespace {


} // namespace

void drawPill(ImDrawList* list, const Rect& r) {
    const float radius = r.height / 2.0f;
    list->AddRectFilled(r.min(), r.max(), toImColour(palette(Col::Frame)), radius);
    list->AddRect(r.min(), r.max(), toImColour(palette(Col::PillBorder)), radius, ImDrawFlags_None, scale());
}

std::uint32_t pillBorderColour() { return palette(Col::PillBorder); }

Rect pillRow(const Rect& area, float wanted) {
    // A 40 px high area at scale 1 gives a 32 px row placed 4 px down; a 20 px high area gives a
    // row of its full height.
    const float h = std::max(std::min(32.0f * scale(), area.height), 0.0f);
    return {area.x, area.y + (area.height - h) / 2.0f, std::max(std::min(area.width, wanted), 0.0f), h};
}

float pillPadding() { return 3.0f * scale(); }

float pillButtonWidth(std::string_view label, bool hasPainter) {
    const float s = scale();
    // Without the padding, an icon gets a fixed 36 px and a label 14 px on either side of its
    // text. An icon pill is therefore 36 + 2 * 3 = 42 px wide at scale 1.
    const float inner = hasPainter ? 36.0f * s : measureText(label, 2).x + 28.0f * s;
    return inner + 2.0f * pillPadding();
}

PillSegmentResult pillSegment(const char* id, const Rect& r, bool selected, const char* tooltip) {
    HitTarget target;
    target.shape = 3;
    target.rect = r;
    target.grab = 0.0f;
    target.cursor = ImGuiMouseCursor_Hand;
    target.tooltip = tooltip;
    const Interaction in = interact(id, target);
    PillSegmentResult result{in.clicked && in.hovered, in.hovered, in.held};
    // Selection wins over hover, so pointing at the selected segment does not change its fill. An
    // idle segment draws nothing and shows the capsule behind it.
    if (selected || in.hovered || in.held)
        ImGui::GetWindowDrawList()->AddRectFilled(r.min(), r.max(), toImColour(selected ? palette(Col::Raised) : palette(Col::HoverTint)),
                                                  r.height / 2.0f);
    return result;
}

std::uint32_t pillTextColour(const PillSegmentResult& segment, bool selected) {
    return selected ? palette(Col::Accent) : segment.hovered ? palette(Col::Text) : palette(Col::TextDim);
}

bool pillButton(const char* id, const Rect& area, std::string_view label, const IconPainter& painter,
                const char* tooltip, bool selected) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    const Rect row = pillRow(area, pillButtonWidth(label, static_cast<bool>(painter)));
    drawPill(list, row);
    const Rect inner = row.inset(pillPadding());
    const PillSegmentResult segment = pillSegment(id, inner, selected, tooltip);
    const std::uint32_t colour = pillTextColour(segment, selected);
    if (painter) {
        const float side = 18.0f * scale();
        // The alpha byte is forced to full, so an icon is painted opaque whatever alpha the
        // palette colour has.
        painter(list, {inner.x + (inner.width - side) / 2.0f, inner.y + (inner.height - side) / 2.0f, side, side},
                toImColour(colour | 0xFF000000u));
    } else {
        drawLabel(list, inner, label, 2, colour, 1);
    }
    return segment.clicked && segment.hovered;
}

} // namespace lumo::ui
