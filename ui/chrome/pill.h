#pragma once
// The pill look shared by the header bar, the page rail, the transport and the
// editor's own top-bar switches: a rounded capsule with segments inside it that
// light up when hovered, held or selected. Colours are 0xAARRGGBB.
#include <cstdint>
#include <string_view>

#include <imgui.h>

#include "ui/core/rect.h"
#include "ui/widgets/buttons.h"

namespace lumo::ui {

struct PillSegmentResult {
    bool clicked = false; // released over the segment after a press on it
    bool hovered = false;
    bool held = false;
};

// The capsule: a dark fill and a thin outline, corners half the height round.
void drawPill(ImDrawList* list, const Rect& r);
std::uint32_t pillBorderColour();
// A capsule row at the left of an area, vertically centred, at most 32 px high
// and as wide as wanted (limited to the area).
Rect pillRow(const Rect& area, float wanted);
// Room between the capsule's edge and its segments.
float pillPadding();
float pillButtonWidth(std::string_view label, bool hasPainter = false);
// A capsule with one segment: the painter's icon when it is not empty, else
// the label. True when clicked.
bool pillButton(const char* id, const Rect& area, std::string_view label, const IconPainter& painter,
                const char* tooltip, bool selected);
// A text pill button, as the editor's top bar uses it.
inline bool pillButton(const char* id, const Rect& area, std::string_view label, const char* tooltip, bool selected) {
    return pillButton(id, area, label, IconPainter(), tooltip, selected);
}
// The inside of a pill: the interaction and the fill behind a segment.
PillSegmentResult pillSegment(const char* id, const Rect& r, bool selected, const char* tooltip);
// Accent when selected, bright while hovered, dim otherwise.
std::uint32_t pillTextColour(const PillSegmentResult& segment, bool selected);

} // namespace lumo::ui
