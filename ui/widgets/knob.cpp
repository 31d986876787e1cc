/*
 * Draws a rotary dial and turns pointer gestures on it into edits of a Param. knob fits the item
 * into its area, splits it into rows, takes one Interaction for the dial and hands it to knobDrag,
 * knobRelease and drawKnobItem in that order, so the picture shows the value just set. What must
 * last between frames sits in KnobCells, loaded from the window's storage before the drag and
 * stored after drawing. The free drawing functions need no Param: they work on 0..1 positions,
 * which knobAngle turns into angles.
 */
#include "ui/widgets/knob.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <imgui_internal.h>

#include "ui/core/colour.h"
#include "ui/core/context.h"
#include "ui/core/shared_ops.h"
#include "ui/paint/paint.h"
#include "ui/text/text.h"
#include "ui/theme/palette.h"
#include "ui/widgets/interact.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/number_entry.h"

namespace lumo::ui {

namespace {

constexpr float kKnobPi = std::numbers::pi_v<float>;

// kIdle between gestures, so the held second press of a double click drags nothing.
enum KnobMode : int { kIdle = -1, kValueDrag = 0, kRingDrag = 1, kModifierClick = 2 };

ImVec2 unit(float angle) { return ImVec2(std::cos(angle), std::sin(angle)); }
ImVec2 along(ImVec2 c, float r, ImVec2 u) { return ImVec2(c.x + r * u.x, c.y + r * u.y); }
float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// Sorting the ends first lets a reversed range work too. The tests are strict: -12 to 12 spans
// zero, 0 to 1 does not.
bool spansZero(const ParamInfo& info) {
    return std::min(info.min, info.max) < 0.0f && std::max(info.min, info.max) > 0.0f;
}

} // namespace

// Position 0 gives 135 degrees, lower left on a y-down screen, 0.5 gives 270, straight up, and 1
// gives 405, lower right. NaN is caught by hand because std::clamp would pass it through.
float knobAngle(float position) {
    const float p = std::isnan(position) ? 0.0f : std::clamp(position, 0.0f, 1.0f);
    return (135.0f + 270.0f * p) * kKnobPi / 180.0f;
}

void drawArc(ImDrawList* list, ImVec2 centre, float radius, float a0, float a1, std::uint32_t colour, float thickness) {
    // Written as negated comparisons so that a NaN angle or radius also returns here, before a
    // point is added to the list's path.
    if (!(std::fabs(a1 - a0) >= 0.0001f) || !(radius > 0.0f)) return;
    list->PathArcTo(centre, radius, a0, a1);
    list->PathStroke(toImColour(colour), ImDrawFlags_None, thickness);
}

void drawStepDots(ImDrawList* list, ImVec2 centre, float radius, float dotRadius, int steps, float origin,
                  float position) {
    if (steps < 2) return;
    position = std::isnan(position) ? 0.0f : std::clamp(position, 0.0f, 1.0f);
    origin = std::isnan(origin) ? 0.0f : std::clamp(origin, 0.0f, 1.0f);
    const float lo = std::min(position, origin);
    const float hi = std::max(position, origin);
    const float step = 1.0f / static_cast<float>(steps - 1);
    for (int i = 0; i < steps; ++i) {
        const float p = static_cast<float>(i) * step;
        const float outside = std::max(lo - p, p - hi);
        // A dot inside the lit span has a distance of 0 or less and clamps to 1; outside it fades
        // to 0 over half a step. With 5 steps the spacing is 0.25, so at origin 0 and position 0.7
        // the dot at 0.75 is 0.05 away and gets 1 - 0.05 / 0.125 = 0.6.
        const float e = std::clamp(1.0f - outside / (0.5f * step), 0.0f, 1.0f);
        const auto channel = [](float v) { return static_cast<std::uint32_t>(v + 0.5f); };
        const std::uint32_t colour = channel(51.0f + 204.0f * e) << 24 | channel(200.0f - 59.0f * e) << 16 |
                                     channel(216.0f - 18.0f * e) << 8 | channel(168.0f - 105.0f * e);
        circleFilled(list, along(centre, radius, unit(knobAngle(p))), dotRadius, colour);
    }
}

void drawKnob(ImDrawList* list, ImVec2 c, float R, float t, bool bipolar, std::span<const ModArc> arcs, float g,
              int n) {
    const float s = scale();
    const float th = std::max(0.075f * R, 2.0f * s);
    // The value arc starts here: at the top for a bipolar knob, so position 0.3 fills from 0.5
    // back to 0.3, and at the left end otherwise.
    const float o = bipolar ? 0.5f : 0.0f;
    const float r = 0.74f * R;
    const float deg = kKnobPi / 180.0f;

    if (g > 0.0f) {
        const auto alpha = static_cast<std::uint32_t>(std::min(std::max(0.35f * g, 0.0f), 1.0f) * 255.0f + 0.5f);
        list->AddCircle(c, R, toImColour(palette(Col::Accent, alpha)), 0, std::max(0.05f * R, 1.5f * s));
    }
    if (n >= 2 && n <= 12) {
        drawStepDots(list, c, 0.9f * R, 0.62f * th, n, o, t);
    } else {
        drawArc(list, c, 0.9f * R, 135.0f * deg, 405.0f * deg, palette(Col::Track), th);
        drawArc(list, c, 0.9f * R, knobAngle(o), knobAngle(t), palette(Col::Accent), th);
        // The ticks end 0.7 th inside the arc's centre line, clear of its half-width of 0.5 th.
        if (n >= 13 && n <= 48) {
            for (int i = 0; i < n; ++i) {
                const ImVec2 u = unit(knobAngle(static_cast<float>(i) / static_cast<float>(n - 1)));
                list->AddLine(along(c, 0.9f * R - 1.4f * th, u), along(c, 0.9f * R - 0.7f * th, u), toImColour(palette(Col::Track)),
                              s);
            }
        }
    }
    for (const ModArc& arc : arcs)
        drawArc(list, c, 0.99f * R, knobAngle(arc.from), knobAngle(arc.to), withAlpha(arc.colour, 0xE6),
                std::max(0.045f * R, 1.5f * s));

    circleFilled(list, ImVec2(c.x, c.y + 0.054f * r), 1.03f * r, palette(Col::KnobShadow));
    radialDisc(list, c, r, palette(Col::KnobBody), mixColour(palette(Col::KnobBodyDark), palette(Col::Black), 0.35f));
    for (int k = 0; k < 16; ++k) {
        const float a = static_cast<float>(k) * 2.0f * kKnobPi / 16.0f;
        const ImVec2 ur = unit(a);
        const ImVec2 ut(-ur.y, ur.x);
        const ImVec2 m = along(c, 0.62f * r, ur);
        ImVec2 lobe[10];
        for (int j = 0; j < 10; ++j) {
            const float u = 2.0f * kKnobPi * static_cast<float>(j) / 10.0f;
            const float radial = 0.5f * (0.3f * r) * std::cos(u);
            // The last factor runs from 1 on the outer side to 0.5 on the inner one, so the lobe
            // is broader towards the rim. The points run clockwise on screen, the winding ImGui's
            // anti-aliased fill expects.
            const float tangential = 0.5f * (0.17f * r) * std::sin(u) * (0.75f + 0.25f * std::cos(u));
            lobe[j] = ImVec2(m.x + radial * ur.x + tangential * ut.x, m.y + radial * ur.y + tangential * ut.y);
        }
        if (r > 0.0f) list->AddConvexPolyFilled(lobe, 10, toImColour(palette(Col::KnobGrip)));
    }
    circleFilled(list, c, 0.3f * r, mixColour(palette(Col::KnobBody), palette(Col::KnobBodyDark), 0.25f));
    if (r > 0.0f) list->AddCircle(c, r, toImColour(palette(Col::KnobRim)), 0, std::max(0.04f * r, s));

    for (const ModArc& arc : arcs) {
        // Skips the negative marker for no live position, and NaN with it.
        if (!(arc.live >= 0.0f)) continue;
        const ImVec2 u = unit(knobAngle(arc.live));
        list->AddLine(along(c, 0.2f * r, u), along(c, 0.92f * r, u), toImColour(withAlpha(arc.colour, 0x8C)),
                      std::max(0.05f * R, 1.5f * s));
    }
    const ImVec2 u = unit(knobAngle(t));
    const ImVec2 tip = along(c, 0.94f * r, u);
    list->AddLine(along(c, 0.12f * r, u), tip, toImColour(palette(Col::Accent)), th);
    circleFilled(list, tip, th / 2.0f, palette(Col::Accent));
}

namespace {

// The knob's rows: the label on top, the value at the bottom, the dial centred in what is left.
struct KnobRows {
    Rect labelRow;
    Rect valueRow;
    Rect dial;
    float d = 0.0f;
    float R = 0.0f;
    // The same 0.74 share of R that drawKnob uses for the cap; the two must change together.
    float capR = 0.0f;
    ImVec2 centre;

    bool farFromCentre(ImVec2 p) const {
        const float dx = p.x - centre.x, dy = p.y - centre.y;
        // The 5 percent margin keeps the cap's edge out of the ring zone: with R = 24 the cap
        // radius is 17.76 and the ring starts beyond 18.65.
        return std::sqrt(dx * dx + dy * dy) > 1.05f * capR;
    }
};

// Space goes to the label first, then the value, and the dial takes the largest square left. For a
// 64 x 82 area at scale 1 with both rows shown, the label gets 16, the value 18 and the dial 48,
// its centre at (32, 40) from the corner.
KnobRows knobRows(const Rect& b, const KnobOptions& options, float s) {
    KnobRows k;
    k.labelRow = {b.x, b.y, b.width, 0.0f};
    if (options.showLabel) k.labelRow.height = std::min(16.0f * s, b.height);
    float restTop = b.y + k.labelRow.height;
    float restHeight = std::max(b.height - k.labelRow.height, 0.0f);
    k.valueRow = {b.x, restTop + restHeight, b.width, 0.0f};
    if (options.showValue) {
        k.valueRow.height = std::min(18.0f * s, restHeight);
        k.valueRow.y = restTop + restHeight - k.valueRow.height;
        restHeight -= k.valueRow.height;
    }
    k.d = std::max(std::min(b.width, restHeight), 0.0f);
    k.dial = {b.x + (b.width - k.d) / 2.0f, restTop + (restHeight - k.d) / 2.0f, k.d, k.d};
    k.R = k.d / 2.0f;
    k.capR = 0.74f * k.R;
    k.centre = ImVec2(k.dial.x + k.R, k.dial.y + k.R);
    return k;
}

// The knob's gesture cells, read at the start and written back at the end: references into
// the storage would not survive other cells being added meanwhile.
struct KnobCells {
    ImGuiID modeKey;
    ImGuiID dragKey;
    ImGuiID shownKey;
    int mode;
    float drag;
    float shown;

    // Hashing with the knob's id as seed gives each knob its own keys in the shared storage. The
    // defaults describe a first frame: no gesture, and a negative shown position for nothing drawn
    // yet.
    explicit KnobCells(ImGuiID knobId)
        : modeKey(ImHashStr("mode", 0, knobId)), dragKey(ImHashStr("drag", 0, knobId)),
          shownKey(ImHashStr("shown", 0, knobId)) {
        ImGuiStorage* cells = ImGui::GetStateStorage();
        mode = cells->GetInt(modeKey, kIdle);
        drag = cells->GetFloat(dragKey, 0.0f);
        shown = cells->GetFloat(shownKey, -1.0f);
    }

    void store() const {
        ImGuiStorage* cells = ImGui::GetStateStorage();
        cells->SetInt(modeKey, mode);
        cells->SetFloat(dragKey, drag);
        cells->SetFloat(shownKey, shown);
    }
};

// A press picks the gesture: a modifier click, a drag on the modulation ring or a value drag.
void knobDrag(const Interaction& in, const KnobRows& k, const KnobOptions& options, Param& param, float s,
              KnobCells& cells, KnobResult& result) {
    const ParamInfo& info = param.info();
    if (in.pressed) {
        // Modifiers are tested first, so ctrl or alt on the ring still means a reset click.
        if (in.ctrl || in.alt) {
            cells.mode = kModifierClick;
        } else if (options.modRing && k.farFromCentre(in.pressPos)) {
            cells.mode = kRingDrag;
        } else {
            cells.mode = kValueDrag;
            // Opened for the value drag alone and matched by endEdit on release; the other
            // gestures change no value while moving.
            param.beginEdit();
            // The drag runs on its own normalized position instead of re-reading the value, so
            // movement too small to change the value still adds up.
            cells.drag = toNormalized(info, param.value());
        }
    }
    if (in.held || in.released) {
        // Screen y grows downwards, hence the minus: 20 px up at scale 1 gives +0.1, or +0.01 with
        // shift. Shift is read live, not from the press, so it can change mid-drag.
        float delta = -in.dy / (200.0f * s);
        if (ImGui::GetIO().KeyShift) delta *= 0.1f;
        if (cells.mode == kValueDrag && in.dy != 0.0f) {
            const float position = std::clamp(cells.drag + delta, 0.0f, 1.0f);
            // Stored after clamping, so overshoot past an end is dropped and turning back takes
            // effect at once.
            cells.drag = position;
            const float v = fromNormalized(info, position);
            if (std::isfinite(v) && v != param.value()) {
                param.setValue(v);
                result.changed = true;
            }
        } else if (cells.mode == kRingDrag) {
            result.ringDelta = delta;
        }
    }
}

// Release ends the gesture; a double click resets or opens the number entry under the value.
void knobRelease(const char* id, const Interaction& in, const KnobRows& k, const KnobOptions& options, Param& param,
                 float s, KnobCells& cells, KnobResult& result) {
    if (in.released) {
        // knobDrag has already applied this frame's movement, so the last change still falls
        // inside the edit.
        if (cells.mode == kValueDrag) {
            param.endEdit();
        } else if (cells.mode == kRingDrag) {
            result.ringClicked = in.clicked;
        } else if (in.clicked) {
            // A modifier press that was dragged does not reset, since clicked is false then.
            resetToDefault(param);
            result.changed = true;
        }
        cells.mode = kIdle;
    }
    if (in.doubleClicked) {
        if (options.doubleClickAction == DoubleClickAction::ResetToDefault) {
            resetToDefault(param);
            result.changed = true;
        } else {
            openNumberEntry(id, ImVec2(k.valueRow.x + k.valueRow.width / 2.0f, k.valueRow.y - 8.0f * s), param);
        }
    }
    if (numberEntry(id, param) == kEntryCommitted) result.changed = true;
}

// The dial, label and value; a disabled knob is faded as a whole.
void drawKnobItem(const Interaction& in, const KnobRows& k, const KnobOptions& options, const Param& param,
                  ImGuiID knobId, bool ringHovered, KnobCells& cells) {
    const ParamInfo& info = param.info();
    const bool bipolar = options.bipolar || spansZero(info);
    const float f = flashLevel(knobId, 0.5f);
    // The strongest source wins: hovering raises the glow to at least 0.6, and a hovered ring sets
    // it to 1.
    float glow = f;
    if (options.hoverGlow && in.hovered) glow = std::max(0.6f, f);
    if (ringHovered) glow = 1.0f;

    const int n = stepCount(info);
    const bool stepped = n >= 2 && n <= 48;
    float position = normalizedValue(param);
    if (!std::isfinite(position)) position = 0.0f; // a value that is not a number shows at the start
    if (stepped) {
        // A stepped knob eases its picture between positions, while the value itself has already
        // jumped. The first frame has no earlier picture and takes the position directly.
        cells.shown = cells.shown < 0.0f ? position : smoothTowards(cells.shown, position, ImGui::GetIO().DeltaTime, 0.09f);
        position = cells.shown;
    }

    ImDrawList* list = ImGui::GetWindowDrawList();
    // Marks where this item's vertices begin, so the fade at the end covers the dial, label and
    // value together.
    const int firstVertex = list->VtxBuffer.Size;
    if (k.d > 0.0f) drawKnob(list, k.centre, k.R, position, bipolar, options.modArcs, glow, stepped ? n : 0);
    if (options.showLabel) {
        const std::string_view label = options.label != nullptr ? std::string_view(options.label)
                                                                : std::string_view(info.name);
        drawLabel(list, k.labelRow, label, 1, mixColour(palette(Col::TextDim), palette(Col::Accent), f), 1);
    }
    if (options.showValue) {
        // The mode test keeps the text plain during a ring drag or the held second press of a
        // double click.
        const bool dragging = in.held && cells.mode == kValueDrag;
        drawLabel(list, k.valueRow, param.format(param.value()), 2, dragging ? palette(Col::Accent) : palette(Col::Text), 1);
    }
    if (options.disabled) fadeVertices(list, firstVertex, 0.5f);
}

} // namespace

KnobResult knob(const char* id, const Rect& area, Param& param, const KnobOptions& options) {
    KnobResult result;
    const ParamInfo& info = param.info();
    const float size = std::max(finiteOr(options.size, 0.0f), 0.0f);
    float s = scale();
    const ImVec2 design(std::max(64.0f * s, size * s),
                        size * s + (options.showLabel ? 16.0f * s : 0.0f) + (options.showValue ? 18.0f * s : 0.0f));
    ItemBox box = placeItem(area, Sizing{}, design, 1, 1);
    // Read again because placeItem may have pushed a fit factor: the rows and drag distances need
    // the fitted scale, while design had to use the outer one.
    s = scale();
    const Rect& b = box.rect;
    const KnobRows k = knobRows(b, options, s);
    result.dial = k.dial;
    result.centre = k.centre;

    const char* tooltip = options.tooltip != nullptr ? options.tooltip
                          : info.tooltip.empty()     ? nullptr
                                                     : info.tooltip.c_str();
    HitTarget target;
    target.shape = 3;
    // The label and value rows take no pointer input. The dial is a square, so with modRing its
    // corners belong to the ring zone.
    target.rect = k.dial;
    target.grab = 8.0f;
    target.dragAxis = 2;
    target.cursor = options.disabled ? ImGuiMouseCursor_Arrow : ImGuiMouseCursor_ResizeNS;
    Interaction in = interact(id, target);
    // Under the whole knob, value included, rather than under its dial.
    if (tooltip != nullptr && in.hovered && !in.held) itemTooltip(tooltip, &b);
    // Cleared after the tooltip call, so a disabled knob can still show its tooltip but starts no
    // gesture.
    if (options.disabled) in = Interaction{};

    result.hovered = in.hovered;
    result.held = in.held;
    result.rightClicked = in.rightClicked;
    result.ringHovered = options.modRing && in.hovered && k.farFromCentre(ImGui::GetIO().MousePos);

    const ImGuiID knobId = ImGui::GetID(id);
    KnobCells cells(knobId);
    knobDrag(in, k, options, param, s, cells, result);
    knobRelease(id, in, k, options, param, s, cells, result);
    drawKnobItem(in, k, options, param, knobId, result.ringHovered, cells);
    // Stored after drawing because drawKnobItem updates the eased position too.
    cells.store();
    endItem(box);
    return result;
}

} // namespace lumo::ui
