/*
 * Turns pointer input on a horizontal track into edits of a parameter and paints the result as a
 * bar or a slider. Each call places the box, lays out its parts, reads the pointer, applies a
 * drag, click or double click, and only then picks the value to show, so the painting reflects an
 * edit made in the same frame. Between frames only the normalized drag position and a gesture flag
 * survive, in ImGui's state storage under keys derived from the fader's id. Both styles paint from
 * the same layout and paint records.
 */
#include "ui/widgets/fader.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include <imgui_internal.h>

#include "ui/core/colour.h"
#include "ui/core/context.h"
#include "ui/core/shared_ops.h"
#include "ui/paint/paint.h"
#include "ui/text/text.h"
#include "ui/theme/palette.h"
#include "ui/widgets/interact.h"

namespace lumo::ui {

namespace {

// A bar's text fitted and placed as a left-aligned label, drawn twice: in
// light ink clipped to the bar outside the fill and in dark ink clipped to the
// fill, so that every part of every glyph shows, whichever way the fill runs
// and wherever its edge cuts a character.
void drawBarText(ImDrawList* list, const Rect& r, const Rect& bar, const std::string& text, float lo, float hi) {
    const TextFit fit = fitText(text, 1, r.width);
    std::string shown = text.substr(0, static_cast<std::size_t>(fit.bytes));
    if (fit.cut) shown += "\xE2\x80\xA6";
    const ImVec2 at(r.x, r.y + (r.height - measureText(shown, 1).y) / 2.0f);
    const float top = bar.y;
    const float bottom = bar.y + bar.height;
    // The strips share one text position, so a glyph cut by an edge carries on in the other ink.
    // An empty strip, such as the left one when the fill starts at the bar's left end, is skipped.
    const auto clipped = [&](float x0, float x1, std::uint32_t colour) {
        if (!(x1 > x0)) return;
        list->PushClipRect(ImVec2(x0, top), ImVec2(x1, bottom), true);
        drawText(list, at, shown, 1, colour);
        list->PopClipRect();
    };
    clipped(bar.x, lo, palette(Col::Text));
    clipped(lo, hi, palette(Col::TextOnAccent));
    clipped(hi, bar.x + bar.width, palette(Col::Text));
}

// Where a fader's parts lie in its box: the bar, or the label row above a track.
struct FaderLayout {
    // Only one of these two is set, depending on the style; the track fields below are set for
    // both.
    Rect barRect;
    Rect labelRow;
    float trackLeft = 0.0f, trackWidth = 0.0f, cy = 0.0f;
};

FaderLayout faderLayout(const Rect& b, bool bar) {
    const float s = scale();
    FaderLayout l;
    if (bar) {
        const float h = std::min(18.0f * s, b.height);
        l.barRect = {b.x, b.y + (b.height - h) / 2.0f, b.width, h};
        l.trackLeft = l.barRect.x;
        l.trackWidth = l.barRect.width;
        l.cy = l.barRect.y + h / 2.0f;
    } else {
        l.labelRow = {b.x, b.y, b.width, std::min(16.0f * s, b.height)};
        const float restTop = b.y + l.labelRow.height;
        const float rest = std::max(b.height - l.labelRow.height, 0.0f);
        const float zone = std::min(16.0f * s, rest);
        // The track's centre line is the middle of what the label row leaves. For a box 36 px high
        // at scale 1, the row takes 16, 20 remain, and the line lies at 16 + 2 + 8 = 26.
        l.cy = restTop + (rest - zone) / 2.0f + zone / 2.0f;
        // The inset equals the thumb's resting radius, so its disc stays inside the box at both
        // ends of the track.
        l.trackLeft = b.x + 7.0f * s;
        l.trackWidth = std::max(b.width - 14.0f * s, 0.0f);
    }
    return l;
}

struct FaderDrag {
    float value = 0.0f; // the value the pointer points at while dragging, else the parameter's
    bool gesture = false;
};

// A drag from press to release moves the value by the pointer's travel over
// the track (a tenth with Shift); a click without travel jumps to the place
// clicked. Values are sent while dragging, or once at the release.
FaderDrag dragFader(const char* id, const Interaction& in, Param& param, const FaderOptions& options,
                    const FaderLayout& l, FaderResult& result) {
    const ParamInfo& info = param.info();
    // Keeps the divisions below defined when the box is too narrow to leave a track.
    const float span = std::max(l.trackWidth, 1.0f);
    const ImGuiID faderId = ImGui::GetID(id);
    ImGuiStorage* cells = ImGui::GetStateStorage();
    const ImGuiID dragKey = ImHashStr("drag", 0, faderId);
    float drag = cells->GetFloat(dragKey, 0.0f);
    const ImGuiIO& io = ImGui::GetIO();

    if (in.pressed) {
        // Dragging starts from the parameter's value and not from the pointer, so the press itself
        // moves nothing.
        drag = toNormalized(info, param.value());
        if (!options.commitOnRelease) param.beginEdit();
    }
    float v = param.value();
    // A gesture is running from the press to the release; the held second press
    // of a double click is not one.
    const bool gesture = in.pressed || cells->GetBool(ImHashStr("gesture", 0, faderId), false);
    if (gesture && (in.held || in.released)) {
        // The step since the last frame, not the whole travel, so Shift slows only the steps made
        // while it is down and toggling it causes no jump. On a 200 px track 20 px move the
        // position by 0.1, or by 0.01 with Shift.
        float delta = in.dx / span;
        if (io.KeyShift) delta *= 0.1f;
        // The clamped position is where the next frame goes on from: travel past an end is
        // dropped, and turning back moves the value at once.
        const float position = std::clamp(drag + delta, 0.0f, 1.0f);
        drag = position;
        v = fromNormalized(info, position);
        // Steps below the drag threshold add to the position but are not sent, so a slightly shaky
        // click does not nudge the value before its jump.
        if (!options.commitOnRelease && in.dragged) {
            const float c = clamp(info, v);
            if (std::isfinite(c) && c != param.value()) {
                param.setValue(c);
                result.changed = true;
            }
        }
        if (in.released) {
            // A click takes the place of the press: on a 206 px track starting at x = 7, a press
            // at x = 110 gives 0.5.
            const float target = in.clicked ? fromNormalized(info, (in.pressPos.x - l.trackLeft) / span) : v;
            const float c = clamp(info, target);
            if (!std::isfinite(c)) {
                // The edit opened at the press must be closed even when there is no finite value
                // to set.
                if (!options.commitOnRelease) param.endEdit();
            } else if (options.commitOnRelease) {
                if (c != param.value()) {
                    editParam(param, target);
                    result.changed = true;
                }
            } else {
                // After a drag the last value has already been sent above, so only a click still
                // has one to set.
                if (in.clicked && c != param.value()) {
                    param.setValue(c);
                    result.changed = true;
                }
                param.endEdit();
            }
        }
    }
    // The release frame still counts as part of the gesture but stores false, so the next frame
    // starts without one.
    cells->SetBool(ImHashStr("gesture", 0, faderId), gesture && in.held);
    cells->SetFloat(dragKey, drag);
    return {v, gesture};
}

// A double click goes to the mark nearest the value, or to the default without marks.
void resetToNearestMark(Param& param, const FaderOptions& options, FaderResult& result) {
    const ParamInfo& info = param.info();
    float target = info.def;
    float best = INFINITY;
    for (const FaderMark& m : options.marks) {
        // Distance is measured in the parameter's own units: with marks at 0, 6 and 12, a value of
        // 8 goes to 6. On a tie the earlier mark wins.
        const float dist = std::fabs(m.value - param.value());
        if (dist < best) {
            best = dist;
            target = m.value;
        }
    }
    if (std::isfinite(clamp(info, target))) {
        editParam(param, target);
        result.changed = true;
    }
}

struct FaderText {
    std::string text;
    bool onMark = false;
};

// The value as text, or the label of a mark it sits on (within a quarter of the
// gap to the mark's nearest neighbour).
FaderText faderText(const Param& param, const FaderOptions& options, float shownValue) {
    const ParamInfo& info = param.info();
    const float t = toNormalized(info, shownValue);
    FaderText out{param.format(shownValue), false};
    for (std::size_t i = 0; i < options.marks.size(); ++i) {
        const float m = toNormalized(info, options.marks[i].value);
        float gap = 1.0f;
        for (std::size_t j = 0; j < options.marks.size(); ++j)
            if (j != i) gap = std::min(gap, std::fabs(m - toNormalized(info, options.marks[j].value)));
        // Positions here are normalized. Marks at 0, 0.5 and 1 each reach just under 0.12 to
        // either side, and a lone mark 0.24. Since the reach is less than half the gap, no two
        // marks can claim the same value; marks at the same position have no gap and never match.
        if (std::fabs(m - t) < 0.24f * gap) {
            out.text = options.marks[i].label;
            out.onMark = true;
        }
    }
    return out;
}

// What both styles draw from: the filled span lo..hi (from the origin to the
// value), the flash level and the text.
struct FaderPaint {
    float t = 0.0f;
    // Screen x positions, ordered so that lo is not above hi.
    float lo = 0.0f, hi = 0.0f;
    float flash = 0.0f;
    std::string_view label;
    // Points at the caller's text and must be set before painting, as both painters read it
    // unconditionally.
    const FaderText* text = nullptr;
    float xAt(const FaderLayout& l, float p) const { return l.trackLeft + p * l.trackWidth; }
};

void drawBar(ImDrawList* list, const FaderLayout& l, const FaderPaint& p, const Interaction& in,
             const FaderOptions& options) {
    const float s = scale();
    const Rect& barRect = l.barRect;
    rectFilled(list, barRect, palette(Col::Frame), 4.0f);
    // With the value at the origin there is nothing to fill; the text below uses the same test and
    // is then drawn once, in one ink.
    if (p.hi - p.lo > 0.5f) {
        const float a = in.hovered || in.held ? 0.85f : 0.7f;
        rectFilled(list, {p.lo, barRect.y, p.hi - p.lo, barRect.height}, withAlpha(options.colour, alphaByte(a)), 4.0f);
    }
    for (const ModArc& arc : options.modArcs) {
        const float x0 = p.xAt(l, std::clamp(arc.from, 0.0f, 1.0f));
        const float x1 = p.xAt(l, std::clamp(arc.to, 0.0f, 1.0f));
        // A strip may run from a higher to a lower position, so its ends are sorted to give the
        // rectangle proper corners.
        list->AddRectFilled(ImVec2(std::min(x0, x1), barRect.y + barRect.height - 3.0f * s),
                            ImVec2(std::max(x0, x1), barRect.y + barRect.height), toImColour(arc.colour));
        // A negative live position means there is none to show; one above 1 is held at the track's
        // end.
        if (arc.live >= 0.0f) {
            const float lx = p.xAt(l, std::min(arc.live, 1.0f));
            list->AddLine(ImVec2(lx, barRect.y + 2.0f * s), ImVec2(lx, barRect.y + barRect.height - 2.0f * s),
                          toImColour(arc.colour), s);
        }
    }
    if (p.flash > 0.0f) rectOutline(list, barRect, palette(Col::Accent, alphaByte(p.flash)), 4.0f, 1.5f);
    const std::string& text = p.text->text;
    const std::string shown = p.label.empty() ? text : std::string(p.label) + " " + text;
    const Rect textRect{barRect.x + 6.0f * s, barRect.y, std::max(barRect.width - 12.0f * s, 0.0f), barRect.height};
    if (p.hi - p.lo > 0.5f)
        drawBarText(list, textRect, barRect, shown, p.lo, p.hi);
    else
        drawLabel(list, textRect, shown, 1, palette(Col::Text), 0);
}

void drawSlider(ImDrawList* list, const FaderLayout& l, const FaderPaint& p, const Interaction& in,
                const FaderOptions& options) {
    const float s = scale();
    const float cy = l.cy;
    rectFilled(list, {l.trackLeft, cy - 2.0f * s, l.trackWidth, 4.0f * s}, palette(Col::Track), 4.0f);
    rectFilled(list, {p.lo, cy - 2.0f * s, p.hi - p.lo, 4.0f * s}, options.colour, 4.0f);
    for (const ModArc& arc : options.modArcs) {
        const float x0 = p.xAt(l, std::clamp(arc.from, 0.0f, 1.0f));
        const float x1 = p.xAt(l, std::clamp(arc.to, 0.0f, 1.0f));
        list->AddLine(ImVec2(x0, cy + 6.0f * s), ImVec2(x1, cy + 6.0f * s), toImColour(arc.colour), 2.0f * s);
        if (arc.live >= 0.0f)
            circleFilled(list, ImVec2(p.xAt(l, std::min(arc.live, 1.0f)), cy), 4.0f * s, withAlpha(arc.colour, 0xB3));
    }
    const float r = 7.0f * s + (in.hovered || in.held ? s : 0.0f);
    const ImVec2 thumb(p.xAt(l, p.t), cy);
    // The ring goes first, 1.5 px wider than the thumb, so that only its rim shows.
    circleFilled(list, thumb, r + 1.5f * s, palette(Col::HandleRing));
    circleFilled(list, thumb, r, mixColour(options.colour, palette(Col::Accent), p.flash));
    drawLabel(list, l.labelRow, p.label, 2, palette(Col::Text), 0);
    // When there are marks, a value resting on none of them is written in the disabled colour.
    const bool offMark = !options.marks.empty() && !p.text->onMark;
    drawLabel(list, l.labelRow, p.text->text, 6, offMark ? palette(Col::TextDisabled) : palette(Col::TextDim), 2);
}

} // namespace

FaderResult fader(const char* id, const Rect& area, Param& param, const FaderOptions& options) {
    FaderResult result;
    const ParamInfo& info = param.info();
    const bool bar = options.style == 0;
    const float s = scale();
    const ImVec2 design = bar ? ImVec2(180.0f * s, 18.0f * s) : ImVec2(220.0f * s, 36.0f * s);
    ItemBox box = placeItem(area, options.sizing, design, options.alignX, 1);
    const Rect& b = box.rect;
    const FaderLayout l = faderLayout(b, bar);

    const char* tooltip = options.tooltip != nullptr ? options.tooltip
                          : info.tooltip.empty()     ? nullptr
                                                     : info.tooltip.c_str();
    HitTarget target;
    target.shape = 3;
    // The bar reacts only on the bar itself, the slider on its whole box with the label row.
    target.rect = bar ? l.barRect : b;
    target.grab = 8.0f;
    target.dragAxis = 1;
    target.cursor = options.disabled ? ImGuiMouseCursor_Arrow : ImGuiMouseCursor_ResizeEW;
    target.tooltip = tooltip;
    Interaction in = interact(id, target);
    // The call above still provides the tooltip and cursor; clearing its result keeps a disabled
    // fader from editing.
    if (options.disabled) in = Interaction{};
    result.hovered = in.hovered;
    result.held = in.held;

    const FaderDrag drag = dragFader(id, in, param, options, l, result);
    if (in.doubleClicked) resetToNearestMark(param, options, result);

    // With commitOnRelease the parameter keeps its old value during the drag, so the pointed value
    // is shown instead. In the release frame held is false and the parameter, by then updated, is
    // read again.
    const float shownValue = options.commitOnRelease && in.held && drag.gesture ? drag.value : param.value();
    const FaderText text = faderText(param, options, shownValue);

    ImDrawList* list = ImGui::GetWindowDrawList();
    // Remembers where this fader's vertices begin, so that the fade for the disabled state leaves
    // earlier drawing alone.
    const int firstVertex = list->VtxBuffer.Size;
    FaderPaint paint;
    paint.t = toNormalized(info, shownValue);
    paint.flash = flashLevel(ImGui::GetID(id), 0.5f);
    // A range with zero strictly inside it fills from the middle of the track, as a bipolar one
    // does: a position of 0.25 then fills from 0.25 to 0.5. Other ranges fill from the left end.
    const bool spans = std::min(info.min, info.max) < 0.0f && std::max(info.min, info.max) > 0.0f;
    const float o = options.bipolar || spans ? 0.5f : 0.0f;
    paint.lo = std::min(paint.xAt(l, o), paint.xAt(l, paint.t));
    paint.hi = std::max(paint.xAt(l, o), paint.xAt(l, paint.t));
    paint.label = options.label != nullptr ? std::string_view(options.label) : std::string_view(info.name);
    paint.text = &text;
    if (bar)
        drawBar(list, l, paint, in, options);
    else
        drawSlider(list, l, paint, in, options);
    if (options.disabled) fadeVertices(list, firstVertex, 0.5f);
    endItem(box);
    return result;
}

} // namespace lumo::ui
