/*
 * Paints the small glyphs of the header, the caption buttons and the transport straight into an
 * ImGui draw list, keeping nothing between calls. Sizes are fractions of the rectangle handed in,
 * so a glyph grows with it, while line widths are logical px multiplied by scale() at the moment
 * of drawing. Straight strokes go through two helpers, one for a single segment and one for an
 * open polyline, and mirrored pairs share a routine that takes a direction of -1 or +1.
 */
#include "ui/chrome/icons.h"

#include <cmath>

#include "ui/core/colour.h"
#include "ui/core/context.h"
#include "ui/theme/palette.h"

namespace lumo::ui {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kStroke = 1.6f; // logical px of the header's line icons
constexpr float kThin = 1.2f;   // and of the caption buttons' finer ones

ImVec2 centre(const Rect& r) { return {r.x + r.width / 2.0f, r.y + r.height / 2.0f}; }

void line(ImDrawList* list, ImVec2 a, ImVec2 b, ImU32 colour, float thickness) {
    list->AddLine(a, b, colour, thickness * scale());
}

void stroke(ImDrawList* list, std::initializer_list<ImVec2> points, ImU32 colour, float thickness) {
    list->AddPolyline(points.begin(), static_cast<int>(points.size()), colour, ImDrawFlags_None, thickness * scale());
}

// The undo arc over the upper half with its arrowhead at the end of side
// (-1 left for undo, +1 right for redo).
void turnIcon(ImDrawList* list, const Rect& rect, ImU32 colour, float side) {
    const ImVec2 c = centre(rect);
    const float r = 0.32f * rect.width;
    // An arc over the upper half alone would sit too high, so its hub is lowered: the top ends up
    // 0.65 r above the centre instead of a full r.
    const ImVec2 hub(c.x, c.y + 0.35f * r);
    // ImGui angles start at the right and run clockwise on screen, since y grows downwards. 1.05
    // to 1.95 pi therefore passes over the top from left to right and stops 9 degrees above the
    // horizontal at both ends.
    list->PathArcTo(hub, r, 1.05f * kPi, 1.95f * kPi, 16);
    list->PathStroke(colour, ImDrawFlags_None, kStroke * scale());
    const float u = 0.16f * rect.width;
    const float x = c.x + side * r;
    const float b = hub.y + 0.25f * r;
    list->AddTriangleFilled(ImVec2(x - u, b - 0.6f * u), ImVec2(x + u, b - 0.6f * u), ImVec2(x, b + 0.7f * u), colour);
}

// d is +1 to point right and -1 to point left. The tip lies a / 2 past the centre and the tails a
// / 2 before it, which keeps the glyph centred: at width 20, a is 4.4, the tip is at +2.2 and the
// tails at -2.2.
void chevron(ImDrawList* list, const Rect& rect, ImU32 colour, float d) {
    const ImVec2 c = centre(rect);
    const float a = 0.22f * rect.width;
    const ImVec2 tip(c.x + d * a / 2.0f, c.y);
    stroke(list, {ImVec2(tip.x - d * a, c.y - d * a), tip, ImVec2(tip.x - d * a, c.y + d * a)}, colour, kStroke);
}

} // namespace

void menuIcon(ImDrawList* list, const Rect& r, ImU32 colour) {
    const ImVec2 c = centre(r);
    for (const float k : {-0.2f, 0.0f, 0.2f})
        line(list, ImVec2(c.x - 0.34f * r.width, c.y + k * r.height), ImVec2(c.x + 0.34f * r.width, c.y + k * r.height),
             colour, kStroke);
}

void undoIcon(ImDrawList* list, const Rect& r, ImU32 colour) { turnIcon(list, r, colour, -1.0f); }
void redoIcon(ImDrawList* list, const Rect& r, ImU32 colour) { turnIcon(list, r, colour, 1.0f); }

void saveIcon(ImDrawList* list, const Rect& r, ImU32 colour) {
    const ImVec2 c = centre(r);
    const float a = 0.3f * r.height;
    // The shaft ends at 0.35 a, inside the arrowhead that spans 0.1 a to 0.55 a, so its blunt end
    // does not show beyond the tip.
    line(list, ImVec2(c.x, c.y + 0.35f * a), ImVec2(c.x, c.y - a), colour, kStroke);
    list->AddTriangleFilled(ImVec2(c.x - 0.14f * r.width, c.y + 0.1f * a), ImVec2(c.x + 0.14f * r.width, c.y + 0.1f * a),
                            ImVec2(c.x, c.y + 0.55f * a), colour);
    stroke(list,
           {ImVec2(c.x - a, c.y + 0.3f * a), ImVec2(c.x - a, c.y + a), ImVec2(c.x + a, c.y + a),
            ImVec2(c.x + a, c.y + 0.3f * a)},
           colour, kStroke);
}

void nextIcon(ImDrawList* list, const Rect& r, ImU32 colour) { chevron(list, r, colour, 1.0f); }
void previousIcon(ImDrawList* list, const Rect& r, ImU32 colour) { chevron(list, r, colour, -1.0f); }

// The strokes run to the very corners, as in the other caption icons, so the caller's rectangle
// has to be the glyph itself and not the whole button.
void closeIcon(ImDrawList* list, const Rect& r, ImU32 colour) {
    line(list, r.min(), r.max(), colour, kThin);
    line(list, ImVec2(r.x + r.width, r.y), ImVec2(r.x, r.y + r.height), colour, kThin);
}

void maximiseIcon(ImDrawList* list, const Rect& r, ImU32 colour) {
    list->AddRect(r.min(), r.max(), colour, 0.0f, ImDrawFlags_None, kThin * scale());
}

void restoreIcon(ImDrawList* list, const Rect& r, ImU32 colour) {
    // The front window is drawn whole at the lower left, and of the one behind it only the top and
    // right edges. In a 10 by 10 rectangle o is 2: the front covers (0,2) to (8,10), the edges run
    // from (2,0) to (10,0) and down to (10,8).
    const float o = 0.2f * r.width;
    list->AddRect(ImVec2(r.x, r.y + o), ImVec2(r.x + r.width - o, r.y + r.height), colour, 0.0f, ImDrawFlags_None,
                  kThin * scale());
    line(list, ImVec2(r.x + o, r.y), ImVec2(r.x + r.width, r.y), colour, kThin);
    line(list, ImVec2(r.x + r.width, r.y), ImVec2(r.x + r.width, r.y + r.height - o), colour, kThin);
}

void minimiseIcon(ImDrawList* list, const Rect& r, ImU32 colour) {
    const float y = r.y + r.height / 2.0f;
    line(list, ImVec2(r.x, y), ImVec2(r.x + r.width, y), colour, kThin);
}

void rewindIcon(ImDrawList* list, const Rect& r, ImU32 colour) {
    const ImVec2 c = centre(r);
    const float e = 0.2f * r.width;
    list->AddRectFilled(ImVec2(c.x - 1.1f * e, c.y - e), ImVec2(c.x - 0.7f * e, c.y + e), colour, scale());
    list->AddTriangleFilled(ImVec2(c.x + e, c.y - e), ImVec2(c.x + e, c.y + e), ImVec2(c.x - 0.55f * e, c.y), colour);
}

// A triangle's weight lies near its base, so it reaches further right (1.05 e) than left (0.7 e);
// its centroid is then only about 0.12 e left of the centre.
void playIcon(ImDrawList* list, const Rect& r, ImU32 colour) {
    const ImVec2 c = centre(r);
    const float e = 0.21f * r.width;
    list->AddTriangleFilled(ImVec2(c.x - 0.7f * e, c.y - e), ImVec2(c.x - 0.7f * e, c.y + e),
                            ImVec2(c.x + 1.05f * e, c.y), colour);
}

// Two upright bars, each 0.55 e wide with 0.6 e between them.
void stopIcon(ImDrawList* list, const Rect& r, ImU32 colour) {
    const ImVec2 c = centre(r);
    const float e = 0.2f * r.width;
    list->AddRectFilled(ImVec2(c.x - 0.85f * e, c.y - e), ImVec2(c.x - 0.3f * e, c.y + e), colour, scale());
    list->AddRectFilled(ImVec2(c.x + 0.3f * e, c.y - e), ImVec2(c.x + 0.85f * e, c.y + e), colour, scale());
}

void recordIcon(ImDrawList* list, const Rect& r, ImU32 colour, bool recording) {
    list->AddCircleFilled(centre(r), 0.17f * r.width, recording ? toImColour(palette(Col::Alert)) : colour);
}

void loopIcon(ImDrawList* list, const Rect& rect, ImU32 colour) {
    const ImVec2 c = centre(rect);
    const float r = 0.19f * rect.width;
    // The sweep is 1.8 pi, which leaves a gap of 36 degrees at the top. The arrowhead sits on the
    // arc's starting point, at the gap's right side, and reaches 0.6 r back across it.
    list->PathArcTo(c, r, -0.35f * kPi, 1.45f * kPi, 24);
    list->PathStroke(colour, ImDrawFlags_None, kStroke * scale());
    const ImVec2 p(c.x + r * std::cos(-0.35f * kPi), c.y + r * std::sin(-0.35f * kPi));
    const float a = 0.6f * r, b = 0.9f * a;
    list->AddTriangleFilled(ImVec2(p.x - a, p.y - b), ImVec2(p.x + b, p.y - 0.1f * a), ImVec2(p.x - 0.2f * a, p.y + b),
                            colour);
}

} // namespace lumo::ui
