/*
 * Rebuilds a popup from the engine's lists each frame and turns widget changes into edits. draw()
 * first settles a pending request, then passes one area rectangle down through the drawn motion,
 * the routings and the add button, each cutting its height from the top, so the distance the top
 * has moved is the height used. The sections work on copies of the engine's values; a change goes
 * out through the context's edits, and for an intent also through the parameter store, and the
 * next frame reads the result back. The row and anchor change only when the popup was not drawn in
 * the frame before, so one opening never mixes two controls.
 */
#include "editor/movement/movement_editor.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include <imgui.h>

#include "editor/knobs/param_knob.h"
#include "editor/view/editor_context.h"
#include "engine/dsp/common/curve.h"
#include "engine/dsp/modulation/mod_matrix.h"
#include "engine/dsp/synth/synth_engine.h"
#include "engine/synth_view.h"
#include "engine/param_address.h"
#include "engine/param_store.h"
#include "engine/param_table.h"
#include "plugin/core/patch_edits.h"
#include "presets/vocabulary/movement_plan.h"
#include "ui/core/colour.h"
#include "ui/core/context.h"
#include "ui/core/shared_ops.h"
#include "ui/param/param.h"
#include "ui/text/text.h"
#include "ui/theme/palette.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/fader.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/menus.h"
#include "ui/widgets/popups.h"
#include "ui/widgets/switches.h"

namespace lumo::editor {

using lumo::ui::Col;
using lumo::ui::palette;

namespace {

using lumo::ui::Rect;

// The same id opens the popup and draws it, so both calls must use this constant; the intents menu
// below follows the same rule.
constexpr const char* kPopupId = "movementEditor";
constexpr const char* kIntentsMenuId = "movementIntents";
// With the padding on both sides the popup is 480 + 2 * 10 = 500 units wide, multiplied by the
// interface scale in draw().
constexpr float kWidth = 480.0f;   // content width, units
constexpr float kPadding = 10.0f;  // the dropdown popup's padding, units
// Only a bound for the cuts, never a size: not scaled.
constexpr float kAreaBound = 10000.0f;


// A row past the table gives an empty name instead of reading beyond it, so the title then ends
// after the colon.
const char* paramName(std::uint32_t row) {
    return row < static_cast<std::uint32_t>(lumo::instrument::kParamCount) ? lumo::instrument::paramDefs[row].name
                                                                            : "";
}

// The engine decides which rows qualify; the popup asks it here so that it offers no motion for a
// row the engine rules out.
bool canCarryMotion(std::uint32_t row) { return lumo::instrument::isKnobMotionRow(static_cast<int>(row)); }

// The three tune rows whose intents menu offers the pitch slides.
bool isTuneRow(std::uint32_t row) {
    using lumo::instrument::ParamRow;
    const auto r = static_cast<int>(row);
    return r == ParamRow::osc1_tune || r == ParamRow::osc2_tune || r == ParamRow::osc3_tune;
}

// The contour widget has its own point type, so a motion's time becomes x and its value becomes y,
// with the curve unchanged. toMotion() is the exact inverse, and both keep the points in order; a
// field added to one must be added to the other or it is lost on the first edit.
std::vector<lumo::ui::ContourPoint> toContour(const std::vector<lumo::dsp::KnobMotionPoint>& points) {
    std::vector<lumo::ui::ContourPoint> out;
    out.reserve(points.size());
    for (const auto& p : points) out.push_back({p.t, p.value, p.curve});
    return out;
}

std::vector<lumo::dsp::KnobMotionPoint> toMotion(const std::vector<lumo::ui::ContourPoint>& points) {
    std::vector<lumo::dsp::KnobMotionPoint> out;
    out.reserve(points.size());
    for (const auto& p : points) out.push_back({p.x, p.y, p.curve});
    return out;
}

// The faders of the popup differ only by colour here: a routing's depth takes its source's colour,
// the rest take the accent.
lumo::ui::FaderOptions popupFader(std::uint32_t colour) {
    lumo::ui::FaderOptions options;
    options.style = 0;
    options.sizing = lumo::ui::Sizing{2, 0.0f};
    options.colour = colour;
    return options;
}

// Callers measure a button with buttonSize() and draw it with the same options, so both steps have
// to take them from here or the label may not fit its rectangle.
lumo::ui::ButtonOptions plainButton() {
    lumo::ui::ButtonOptions options;
    options.style = 0;
    options.sizing = lumo::ui::Sizing{0, 0.0f};
    options.alignX = 1;
    return options;
}

// The reason a disabled control cannot act, as the tooltip of its rectangle
// (a disabled toolkit control takes no hover of its own).
void disabledTooltip(const Rect& rect, const char* reason) {
    // The invisible item laid over the control is what receives the hover. It has to come after
    // the control is drawn, and an empty rectangle is left out because there is nothing to point
    // at. This moves the layout cursor, which does no harm since the rows are placed by explicit
    // rectangles and draw() resets the cursor at the end.
    if (rect.width <= 0.0f || rect.height <= 0.0f) return;
    ImGui::SetCursorScreenPos(ImVec2(rect.x, rect.y));
    ImGui::Dummy(ImVec2(rect.width, rect.height));
    lumo::ui::itemTooltip(reason);
}

// One store gesture that sets a row.
void setParameter(lumo::instrument::ParamStore& store, std::uint32_t row, float value) {
    // The rows come from a plan, not from a widget, so the range is checked before the store sees
    // them; a row past the table is ignored.
    if (row >= static_cast<std::uint32_t>(lumo::instrument::kParamCount)) return;
    const int r = static_cast<int>(row);
    store.beginGesture(r);
    store.set(r, value);
    store.endGesture(r);
}

// The prefix keeps the popup's names apart from other areas of the context: "knobMotion" is
// recorded as "movement/knobMotion".
void markArea(EditorContext& context, std::string_view name, const Rect& rect) {
    std::string key("movement/");
    key += name;
    context.markArea(key, rect);
}

} // namespace

// The fader shows percent while the track keeps a fraction: 0.5 reads as half of the drawn height,
// and 1 leaves the motion as drawn.
lumo::ui::ParamInfo amountParamInfo() {
    lumo::ui::ParamInfo info;
    info.name = "Amount";
    info.min = 0.0f;
    info.max = 1.0f;
    info.def = 1.0f;
    info.unitKind = lumo::ui::UnitKind::Percent;
    info.tooltip = "Scales the whole drawn motion";
    return info;
}

// The lower end is 0.1 s, so this fader cannot give a motion a length of zero.
lumo::ui::ParamInfo lengthParamInfo() {
    lumo::ui::ParamInfo info;
    info.name = "Length";
    info.min = 0.1f;
    info.max = 4.0f;
    info.def = 1.0f;
    info.unitKind = lumo::ui::UnitKind::Seconds;
    info.mapping = 1;
    info.tooltip = "How long the motion takes; the last point holds after it";
    return info;
}

// The range is signed, so a negative depth turns the source's effect around; the default of 0
// means no movement and sits at the middle of the fader.
lumo::ui::ParamInfo depthParamInfo() {
    lumo::ui::ParamInfo info;
    info.name = "Depth";
    info.min = -1.0f;
    info.max = 1.0f;
    info.def = 0.0f;
    info.unitKind = lumo::ui::UnitKind::Percent;
    info.tooltip = "How far the source moves this control, either way";
    return info;
}

// In seconds for display, while the routing stores milliseconds; drawRoutings() converts both
// ways. At the minimum the text replaces the number.
lumo::ui::ParamInfo lagParamInfo() {
    lumo::ui::ParamInfo info;
    info.name = "Lag";
    info.min = 0.0f;
    info.max = 2.0f;
    info.def = 0.0f;
    info.unitKind = lumo::ui::UnitKind::Seconds;
    info.mapping = 2;
    info.exponent = 3.7f;
    info.textAtMin = "instant";
    info.tooltip = "Smooths the source on its way here";
    return info;
}

// Two points are the fewest the contour editor keeps (its minPoints is 2), so this is the smallest
// motion that can still be edited. The other starting shapes are built from it by replacing only
// the points.
lumo::dsp::KnobMotionTrack makeFlatMotion(std::uint32_t row) {
    lumo::dsp::KnobMotionTrack track;
    track.param = row;
    track.lengthSeconds = 1.0f;
    track.amount = 1.0f;
    track.points = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}};
    return track;
}

// Length and amount come from the flat motion. A peak of 0.6 gives the values 0, 0.6 and 0 at the
// start, middle and end; a negative peak makes a dip.
lumo::dsp::KnobMotionTrack makeSwellMotion(std::uint32_t row, float peak) {
    lumo::dsp::KnobMotionTrack track = makeFlatMotion(row);
    track.points = {{0.0f, 0.0f, 0.0f}, {0.5f, peak, 0.0f}, {1.0f, 0.0f, 0.0f}};
    return track;
}

// x is a fraction of the length, so the label stays right when the Length fader moves. For example
// x = 0.5 and y = -0.25 read as "50% of Length, -0.25". The index is not used.
std::string MovementEditor::pointLabel(int, const lumo::ui::ContourPoint& point) {
    return lumo::ui::formatFixed(point.x * 100.0f, 0) + "% of Length, " + lumo::ui::formatFixed(point.y, 2, true);
}

namespace {

// The movement editor's popup on an opaque background.
bool openMovementPopup(const Rect& anchor, ImVec2 size) {
    // The colour is needed only while the popup window begins, so it is popped at once, whether or
    // not the popup is open. That keeps the style stack balanced and leaves menus opened inside
    // with their own background. When this returns true the caller must end the popup.
    ImGui::PushStyleColor(ImGuiCol_PopupBg, lumo::ui::toImColour(palette(Col::PopupSolid)));
    const bool open = lumo::ui::dropdownPopup(kPopupId, anchor, size);
    ImGui::PopStyleColor();
    return open;
}

} // namespace

void MovementEditor::draw(EditorContext& context) {
    const float u = lumo::ui::scale();
    const ImVec2 size((kWidth + 2.0f * kPadding) * u, 0.0f);
    // Saved before the flag is cleared, because every early return below has to leave isOpen()
    // false for this frame.
    const bool wasOpen = open_;
    open_ = false;
    if (pending_) {
        // Open for another control: the popup closes first, so that it opens
        // afresh under the new control at the next frame (the library places
        // a popup only when it appears).
        if (wasOpen) {
            // Closing acts on the popup being drawn, so it has to be begun once more and ended
            // again. The request stays pending through the return; at the next frame the popup no
            // longer counts as open and the request is taken up below.
            if (openMovementPopup(anchor_, size)) {
                lumo::ui::closePopup();
                lumo::ui::endPopup();
            }
            return;
        }
        row_ = pending_->row;
        anchor_ = pending_->anchor;
        pending_.reset();
        // A row past the table opens nothing, although the row and anchor have already taken the
        // request's values.
        if (row_ < static_cast<std::uint32_t>(lumo::instrument::kParamCount)) lumo::ui::openPopup(kPopupId);
    }
    if (!openMovementPopup(anchor_, size)) return;
    open_ = true;

    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // The height is a bound far larger than the content, so the cuts do not run out of room and
    // the top edge can serve as a running position.
    Rect area{origin.x, origin.y, kWidth * u, kAreaBound};
    ImDrawList* list = ImGui::GetWindowDrawList();
    // The height is not known yet, so the area is marked with none here and again with its real
    // height once everything is laid out.
    markArea(context, "popup", Rect{origin.x, origin.y, kWidth * u, 0.0f});

    const std::string title = std::string("Movement: ") + paramName(row_);
    lumo::ui::drawLabel(list, area.cutTop(18.0f * u), title, 3, palette(Col::Text), 0);
    area.cutTop(8.0f * u);

    drawMotion(area, context);
    area.cutTop(12.0f * u);
    drawRoutings(area, context);
    area.cutTop(8.0f * u);

    // The row is cut before the menu is handled because the menu opens at its lower left corner.
    const Rect buttonRow = area.cutTop(24.0f * u);
    markArea(context, "movementAdd", buttonRow);
    if (lumo::ui::button("movementAdd", buttonRow, "Add movement", plainButton()))
        lumo::ui::openContextMenu(kIntentsMenuId, ImVec2(buttonRow.x, buttonRow.y + buttonRow.height));
    // Called every frame, not only after a click, since an open menu has to be drawn each frame;
    // it stays inside the popup, before endPopup().
    drawIntents(buttonRow, context);

    // For example, at scale 1, a row that carries no motion and has no routings uses 18 + 8 + 16 +
    // 12 + 18 + 16 + 8 + 24 = 120 units.
    const float used = area.y - origin.y;
    markArea(context, "popup", Rect{origin.x, origin.y, kWidth * u, used});
    // The widgets were placed by absolute positions, so one item over the whole content tells the
    // window how large it is.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(kWidth * u, used));
    lumo::ui::endPopup();
}

// Cuts the button and a gap of 4 units from the left of the caller's row, so successive calls line
// up side by side. The id also names the marked area.
bool MovementEditor::shapeButton(Rect& row, const char* id, const char* label, EditorContext& context) {
    const float u = lumo::ui::scale();
    const lumo::ui::ButtonOptions options = plainButton();
    const Rect cell = row.cutLeft(lumo::ui::buttonSize(label, options).x);
    row.cutLeft(4.0f * u);
    markArea(context, id, cell);
    return lumo::ui::button(id, cell, label, options);
}

void MovementEditor::drawMotion(Rect& area, EditorContext& context) {
    const float u = lumo::ui::scale();
    ImDrawList* list = ImGui::GetWindowDrawList();
    if (!canCarryMotion(row_)) {
        lumo::ui::drawLabel(list, area.cutTop(16.0f * u), "This control moves by routings, not a drawn motion.", 2,
                            palette(Col::TextDim), 0);
        return;
    }
    // Without an engine or an edit target there is nothing to show or change, so the section then
    // takes no height.
    if (context.engine == nullptr || context.edits == nullptr) return;

    const auto& motions = context.engine->knobMotions();
    const auto found = std::find_if(motions.begin(), motions.end(),
                                    [&](const lumo::dsp::KnobMotionTrack& t) { return t.param == row_; });
    // With no motion on this row the section offers starting shapes. Picking one creates the
    // track, and from the next frame the contour is drawn instead.
    if (found == motions.end()) {
        Rect row = area.cutTop(24.0f * u);
        lumo::ui::drawLabel(list, row.cutLeft(110.0f * u), "Draw a motion", 1, palette(Col::TextDim), 0);
        struct Shape {
            const char* id;
            const char* label;
        };
        // The order matters: the loop below picks the points by index, so a shape inserted here
        // shifts the meaning of the tests.
        static constexpr std::array<Shape, 4> kShapes = {{
            {"motionSwell", "Swell"},
            {"motionRise", "Rise"},
            {"motionFall", "Fall"},
            {"motionDraw", "Draw your own"},
        }};
        for (std::size_t i = 0; i < kShapes.size(); ++i) {
            if (!shapeButton(row, kShapes[i].id, kShapes[i].label, context)) continue;
            // Index 0 becomes a swell to 0.6, 1 and 2 are straight lines from 0 to 0.6 and to
            // -0.6, and 3 keeps the flat line for the user to bend.
            lumo::dsp::KnobMotionTrack track = i == 0 ? makeSwellMotion(row_, 0.6f) : makeFlatMotion(row_);
            if (i == 1) track.points = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.6f, 0.0f}};
            if (i == 2) track.points = {{0.0f, 0.0f, 0.0f}, {1.0f, -0.6f, 0.0f}};
            context.edits->drawKnobMotion(track);
        }
        return;
    }

    // A copy: an edit below replaces the engine's list.
    const lumo::dsp::KnobMotionTrack motion = *found;
    // Reloaded each frame, so a change made elsewhere shows at once; the contour then edits these
    // points in place, and they are sent back only when it reports a change.
    points_ = toContour(motion.points);

    lumo::ui::ContourOptions options;
    options.xMin = 0.0f;
    options.xMax = 1.0f;
    options.yMin = -1.0f;
    options.yMax = 1.0f;
    options.lineColour = palette(Col::Accent);
    options.highlightColour = palette(Col::AccentLight);
    options.loopLineColour = palette(Col::AccentDark);
    options.fillColour = palette(Col::AccentFill);
    options.bandColour = palette(Col::AccentTint);
    // The engine's own curve function draws the segments, so the line on screen bends as that
    // function does.
    options.curve = lumo::dsp::shapeCurve;
    options.pointLabel = &MovementEditor::pointLabel;
    options.editable = true;
    options.maxPoints = 32;
    options.minPoints = 2;
    options.minGap = 0.005f;
    options.firstFixed = true;
    options.lastFixed = false;
    options.markerMenu = false;
    options.playhead = -1.0f;
    lumo::ui::ContourMarkers markers;
    const Rect curveArea = area.cutTop(130.0f * u);
    markArea(context, "knobMotion", curveArea);
    if (lumo::ui::contour("knobMotion", curveArea, points_, markers, options).changed) {
        // Starts from the whole track so that length and amount survive an edit of the points; the
        // two faders below keep the points in the same way.
        lumo::dsp::KnobMotionTrack track = motion;
        track.points = toMotion(points_);
        context.edits->drawKnobMotion(track);
    }

    area.cutTop(8.0f * u);
    Rect row = area.cutTop(24.0f * u);
    const lumo::ui::ButtonOptions removeOptions = plainButton();
    const Rect removeRect = row.cutRight(lumo::ui::buttonSize("Remove motion", removeOptions).x);
    row.cutRight(8.0f * u);
    // The two faders share what the remove button leaves, with 8 units between them: if 372 units
    // remain, each gets (372 - 8) / 2 = 182 and the second starts at 190. The lower limit of 0
    // avoids a negative width in a very narrow row.
    const float faderWidth = std::max(row.width - 8.0f * u, 0.0f) / 2.0f;
    const Rect amountRect{row.x, row.y, faderWidth, row.height};
    const Rect lengthRect{row.x + row.width - faderWidth, row.y, faderWidth, row.height};
    markArea(context, "motionAmount", amountRect);
    markArea(context, "motionLength", lengthRect);
    markArea(context, "motionRemove", removeRect);

    // The fader works on a local copy through a parameter wrapper, so nothing reaches the engine
    // unless it reports a change.
    float amount = motion.amount;
    lumo::ui::FloatParam amountParam(&amount, amountParamInfo());
    if (lumo::ui::fader("motionAmount", amountRect, amountParam, popupFader(kAccentColour)).changed) {
        lumo::dsp::KnobMotionTrack track = motion;
        track.amount = amount;
        context.edits->drawKnobMotion(track);
    }
    float length = motion.lengthSeconds;
    lumo::ui::FloatParam lengthParam(&length, lengthParamInfo());
    if (lumo::ui::fader("motionLength", lengthRect, lengthParam, popupFader(kAccentColour)).changed) {
        lumo::dsp::KnobMotionTrack track = motion;
        track.lengthSeconds = length;
        context.edits->drawKnobMotion(track);
    }
    if (lumo::ui::button("motionRemove", removeRect, "Remove motion", removeOptions))
        context.edits->removeKnobMotion(row_);
}

void MovementEditor::drawRoutings(Rect& area, EditorContext& context) {
    const float u = lumo::ui::scale();
    ImDrawList* list = ImGui::GetWindowDrawList();
    lumo::ui::drawLabel(list, area.cutTop(18.0f * u), "Routings", 3, palette(Col::TextDim), 0);
    if (context.engine == nullptr || context.edits == nullptr) return;

    // A copy: each edit below changes the engine's list.
    const std::vector<lumo::dsp::ModRouting> routings = context.engine->routings();
    bool any = false;
    for (std::size_t i = 0; i < routings.size(); ++i) {
        const lumo::dsp::ModRouting& routing = routings[i];
        if (routing.target != row_) continue;
        any = true;
        // The position in the engine's full list, not among the rows shown, because the edits
        // address a routing by it. If the list's entries 1 and 4 move this control, the second row
        // shown uses 4.
        const auto index = static_cast<std::uint32_t>(i);
        // Each row reuses the widget ids "depth", "lag", "audioRate" and "remove"; the pushed
        // index keeps them distinct. It must be popped before the loop is left after a removal.
        ImGui::PushID(static_cast<int>(i));
        Rect row = area.cutTop(24.0f * u);
        area.cutTop(4.0f * u);
        const std::string prefix = "routing" + std::to_string(i) + "/";

        const std::uint32_t colour = sourceColour(routing.source);
        const Rect sourceRect = row.cutLeft(86.0f * u);
        list->AddCircleFilled(ImVec2(sourceRect.x + 4.0f * u, sourceRect.y + sourceRect.height / 2.0f), 4.0f * u,
                              lumo::ui::toImColour(colour));
        lumo::ui::drawLabel(list,
                            Rect{sourceRect.x + 12.0f * u, sourceRect.y, std::max(sourceRect.width - 12.0f * u, 0.0f),
                                 sourceRect.height},
                            sourceName(routing.source), 2, palette(Col::Text), 0);

        // Fixed widths are cut from the right and the depth fader takes the rest: of 480 units, 86
        // go to the source, 24 to remove, 82 to audio rate, 130 to lag and 24 to gaps, which
        // leaves 134.
        const Rect removeRect = row.cutRight(24.0f * u);
        row.cutRight(8.0f * u);
        const Rect audioRect = row.cutRight(82.0f * u);
        row.cutRight(8.0f * u);
        const Rect lagRect = row.cutRight(130.0f * u);
        row.cutRight(8.0f * u);
        const Rect depthRect = row;
        markArea(context, prefix + "depth", depthRect);
        markArea(context, prefix + "lag", lagRect);
        markArea(context, prefix + "audioRate", audioRect);
        markArea(context, prefix + "remove", removeRect);

        float depth = routing.depth;
        lumo::ui::FloatParam depthParam(&depth, depthParamInfo());
        lumo::ui::FaderOptions depthOptions = popupFader(colour);
        depthOptions.bipolar = true;
        if (lumo::ui::fader("depth", depthRect, depthParam, depthOptions).changed)
            context.edits->setModulationDepth(index, depth);

        // A stored 250 ms shows as 0.25 s and is multiplied back on a change, so the fader's top
        // of 2 s writes 2000 ms.
        float lag = routing.slewMs / 1000.0f;
        lumo::ui::FloatParam lagParam(&lag, lagParamInfo());
        if (lumo::ui::fader("lag", lagRect, lagParam, popupFader(kAccentColour)).changed)
            context.edits->setModulationLag(index, lag * 1000.0f);

        // Both ends must be able to run per sample: the source has to be an audio-rate one and the
        // row has to have a target slot other than 3. Otherwise the switch is disabled and the
        // tooltip gives the reason.
        const bool audioCapable = lumo::dsp::ModMatrix::isAudioRateSource(routing.source) &&
                                  lumo::dsp::ModMatrix::audioRateTargetSlot(row_) != 3;
        lumo::ui::ButtonOptions audioOptions;
        audioOptions.style = 0;
        audioOptions.sizing = lumo::ui::Sizing{2, 0.0f};
        audioOptions.alignX = 1;
        audioOptions.compact = true;
        audioOptions.disabled = !audioCapable;
        audioOptions.tooltip = "Follows the source every sample: sidebands, ring tones, fast sweeps";
        bool audioRate = routing.audioRate;
        if (lumo::ui::toggleButton("audioRate", audioRect, "Audio rate", audioRate, audioOptions))
            context.edits->setModulationAudioRate(index, audioRate);
        if (!audioCapable) disabledTooltip(audioRect, "This source or control runs once per block only");

        lumo::ui::ButtonOptions removeOptions;
        removeOptions.style = 0;
        removeOptions.sizing = lumo::ui::Sizing{2, 0.0f};
        removeOptions.alignX = 1;
        removeOptions.compact = true;
        removeOptions.tooltip = "Remove this routing";
        const bool removed = lumo::ui::button("remove", removeRect, "x", removeOptions);
        ImGui::PopID();
        if (removed) {
            // The indices of the rows after it move down: they wait for the next frame.
            context.edits->removeModulation(index);
            break;
        }
    }
    if (!any)
        lumo::ui::drawLabel(list, area.cutTop(16.0f * u),
                            "Nothing moves this yet. Drag a source onto the knob, or add a movement.", 0, palette(Col::TextDim), 0);
}

void MovementEditor::drawIntents(const Rect&, EditorContext& context) {
    std::vector<lumo::ui::MenuItem> items;
    // The first seven intents suit any row and the ones after them are only for the tune rows, so
    // the order of movementIntents is part of the contract. Each item carries its intent as the
    // id, which is cast back once chosen.
    for (std::size_t i = 0; i < 7; ++i)
        items.emplace_back(movementIntents[i].label, "", movementIntents[i].intent, false, true);
    if (isTuneRow(row_)) {
        lumo::ui::MenuItem separator;
        separator.kind = 1;
        items.push_back(separator);
        for (std::size_t i = 7; i < movementIntents.size(); ++i)
            items.emplace_back(movementIntents[i].label, "", movementIntents[i].intent, false, true);
    }
    const lumo::ui::MenuChoice choice = lumo::ui::contextMenu(kIntentsMenuId, items);
    if (!choice.chosen || context.engine == nullptr || context.edits == nullptr || context.store == nullptr) return;

    // The plan is made from the routings as they stand before any edit, and the copy has to
    // outlive the call because the plan function receives only a view of it.
    const std::vector<lumo::dsp::ModRouting> routings = context.engine->routings();
    const MovementPlan plan = planMovementIntent(static_cast<MovementIntent>(choice.id), row_,
                                                 std::span<const lumo::dsp::ModRouting>(routings));
    // The parameter changes the plan asks for go first and the routing is added last. Each is a
    // store gesture of its own.
    if (plan.setParam) setParameter(*context.store, plan.paramRow, plan.paramValue);
    if (plan.setFull) setParameter(*context.store, plan.fullRow, 1.0f);
    for (const ParamEdit& edit : plan.extraEdits) setParameter(*context.store, edit.row, edit.value);
    context.edits->addModulation(plan.source, row_, plan.depth, plan.scope);
}

} // namespace lumo::editor
