/*
 * Draws the envelope panel and turns drags on its graphs into parameter or shape edits. The
 * selected page leads to one of two paths. An envelope is read from the store as nine numbers,
 * drawn, and edited by handles and bend zones that write single parameters back between a begin
 * and an end of gesture. An MSEG is copied from the engine into a point list, edited by the
 * contour widget and sent back whole. Drag state lives in the panel, because the rest is rebuilt
 * each frame.
 */
#include "editor/pages/modulation_envelopes.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string_view>

#include <imgui.h>

#include "editor/graphs/envelope_graph.h"
#include "editor/knobs/param_knob.h"
#include "editor/view/editor_context.h"
#include "engine/dsp/common/curve.h"
#include "engine/dsp/modulation/mseg.h"
#include "engine/dsp/synth/synth_engine.h"
#include "engine/synth_view.h"
#include "engine/param_address.h"
#include "engine/param_store.h"
#include "engine/params.h"
#include "plugin/core/patch_edits.h"
#include "plugin/gui/param_display.h"
#include "ui/core/colour.h"
#include "ui/core/context.h"
#include "ui/paint/paint.h"
#include "ui/param/param.h"
#include "ui/plot/plot.h"
#include "ui/text/text.h"
#include "ui/theme/palette.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/interact.h"
#include "ui/widgets/list.h"
#include "ui/widgets/selectors.h"
#include "ui/widgets/switches.h"

namespace lumo::editor {

using lumo::ui::Col;
using lumo::ui::palette;

namespace {

using lumo::ui::Rect;

struct PageEntry {
    std::string_view label;
    std::string_view title;
    std::int32_t source; // modulation source of the chip, -1 none
};

// Indexed by the panel's page number, so the order must agree with the segment labels in draw and
// with the page tests there.
constexpr std::array<PageEntry, 5> kPages = {{
    {"A", "Amp Env", -1},
    {"E1", "Env 1", 4},
    {"E2", "Env 2", 5},
    {"M1", "MSEG 1", 21},
    {"M2", "MSEG 2", 22},
}};

// This order defines the indices 0..8 of EnvelopeRows and EnvelopeNumbers. The value conversions,
// stageRows and the bend zones (6 + zone) all count on it.
constexpr std::array<std::string_view, 9> kEnvelopeSuffixes = {
    "delay", "attack", "hold", "decay", "sustain", "release", "attack_curve", "decay_curve", "release_curve"};

struct StageHandle {
    const char* id;
    std::uint32_t axis; // the hit target's drag axis: 0 free, 1 x only, 2 y only
};

// Indexed by stage. Only decay moves freely, as it sets a time and the sustain level together;
// sustain is a level and moves up and down, the others are times and move sideways.
constexpr std::array<StageHandle, 6> kStageHandles = {{
    {"envDelay", 1},
    {"envAttack", 1},
    {"envHold", 1},
    {"envDecay", 0},
    {"envSustain", 2},
    {"envRelease", 1},
}};

constexpr std::array<const char*, 3> kBendIds = {"envBendA", "envBendD", "envBendR"};

std::uint32_t rowOf(std::string_view id) { return static_cast<std::uint32_t>(lumo::instrument::paramIndexForId(id)); }

// This and asNumbers are inverses and must keep the same field order, or an edit would land in the
// wrong parameter.
EnvelopeValues asValues(const EnvelopeNumbers& n) {
    return EnvelopeValues{n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], n[8]};
}

EnvelopeNumbers asNumbers(const EnvelopeValues& v) {
    return {v.delay, v.attack, v.hold, v.decay, v.sustain, v.release, v.attackCurve, v.decayCurve, v.releaseCurve};
}

// The rows a stage handle changes.
std::span<const std::uint32_t> stageRows(std::uint32_t stage) {
    // These are indices into EnvelopeRows, not parameter rows. The decay handle changes decay (3)
    // and sustain (4); for the others the count is 1 and the second entry is only padding. The
    // stage must be below 6, since nothing checks it. Static storage keeps the returned span
    // valid.
    static constexpr std::uint32_t kRows[6][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {4, 4}, {5, 5}};
    static constexpr std::uint32_t kCounts[6] = {1, 1, 1, 2, 1, 1};
    return {kRows[stage], kCounts[stage]};
}

// The stage word and level of an envelope of the first sounding voice; idle
// without one.
void liveEnvelope(const lumo::instrument::SynthView& engine, std::int32_t envelope, std::uint32_t& stage,
                  float& level) {
    stage = engine.envelopeStage(envelope);
    // Envelope 0 is the amp envelope; mod envelopes are counted from 0 in the engine call, so
    // envelope 1 asks for value 0.
    level = envelope == 0 ? engine.liveAmpLevel() : engine.liveModEnvValue(envelope - 1);
}

// A source chip in a column narrower than its label: the chip is drawn at a
// smaller scale so that the whole name shows.
void fittedSourceChip(const char* id, const Rect& rect, std::uint32_t source) {
    lumo::ui::ButtonOptions options;
    options.compact = true;
    const ImVec2 design = lumo::ui::buttonSize(sourceName(source), options);
    float fit = 1.0f;
    // A chip 60 wide in a 40 wide column is scaled by 0.67. Below half size it shrinks no further.
    if (design.x > 0.0f && rect.width < design.x) fit = std::max(rect.width / design.x, 0.5f);
    lumo::ui::UiContext* ui = lumo::ui::context();
    if (ui != nullptr && fit < 1.0f) lumo::ui::pushScale(*ui, fit);
    sourceChip(id, rect, source, nullptr);
    // Tests the same condition as the push above, so the scale stack stays balanced.
    if (ui != nullptr && fit < 1.0f) lumo::ui::popScale(*ui);
}

std::string formatRow(std::uint32_t row, float v) { return lumo::ui::format(lumo::instrument::paramInfo(static_cast<int>(row)), v); }

} // namespace

const EnvelopeRows& envelopeRows(std::int32_t envelope) {
    // The ids are looked up once, on the first call, and the table then stays in place, so callers
    // may keep the returned reference.
    static const std::array<EnvelopeRows, 3> rows = [] {
        std::array<EnvelopeRows, 3> out{};
        constexpr std::array<std::string_view, 3> prefixes = {"amp_", "modenv1_", "modenv2_"};
        for (std::size_t e = 0; e < 3; ++e)
            for (std::size_t i = 0; i < 9; ++i)
                out[e][i] = rowOf(std::string(prefixes[e]) + std::string(kEnvelopeSuffixes[i]));
        return out;
    }();
    return rows[static_cast<std::size_t>(std::clamp(envelope, 0, 2))];
}

std::string EnvelopePanel::stageLabel(std::uint32_t stage, const EnvelopeRows& rows, const EnvelopeNumbers& values) {
    auto part = [&](std::size_t i) { return formatRow(rows[i], values[i]); };
    switch (stage) {
    case 0: return "Delay " + part(0);
    case 1: return "Attack " + part(1);
    case 2: return "Hold " + part(2);
    case 3: return "Decay " + part(3) + ", Sustain " + part(4);
    case 4: return "Sustain " + part(4);
    case 5: return "Release " + part(5);
    default: return {};
    }
}

std::string EnvelopePanel::pointLabel(std::int32_t, const lumo::ui::ContourPoint& p) {
    return lumo::ui::formatFixed(p.x, 2) + " s, " + lumo::ui::formatFixed(p.y, 2, true);
}

void EnvelopePanel::draw(Rect area, EditorContext& ctx) {
    const float k = lumo::ui::scale();
    // Keeps the title lookup and the selected segment inside the five-entry table when page holds
    // a larger number.
    const std::uint32_t shown = std::min<std::uint32_t>(page, 4);
    lumo::ui::Panel panel = lumo::ui::beginPanel(area, kPages[shown].title);
    Rect c = panel.content;
    Rect column = c.cutLeft(40.0f * k);
    c.cutLeft(8.0f * k);
    const Rect body = c;

    static constexpr std::array<std::string_view, 5> kLabels = {"A", "E1", "E2", "M1", "M2"};
    Rect segments = column;
    // Five segments in five sixths of the height leave one sixth for the chip. A column 300 high
    // at k = 1 has segments down to 250 and a chip from 254 to 296.
    segments.height = column.height * 5.0f / 6.0f;
    lumo::ui::SegmentedOptions options;
    options.vertical = true;
    int selected = static_cast<int>(shown);
    // From here on the code reads page and not shown, so a new choice already decides the chip and
    // body in this frame; the title drawn above follows in the next one.
    if (lumo::ui::segmented("envPage", segments, kLabels, selected, options)) page = static_cast<std::uint32_t>(selected);

    // The amp envelope has source -1 and so no chip; the upper bound protects the table lookup.
    if (page != 0 && page < 5) {
        const float top = segments.y + segments.height + 4.0f * k;
        const Rect chip{column.x, top, column.width, std::max(column.y + column.height - 4.0f * k - top, 0.0f)};
        fittedSourceChip("envChip", chip, static_cast<std::uint32_t>(kPages[page].source));
    }

    if (page < 3)
        drawEnvelope(body, ctx, static_cast<std::int32_t>(page));
    else
        drawMseg(body, ctx, page == 3 ? 0 : 1);
    lumo::ui::endPanel(panel);
}

namespace {

// One frame of envelope editing: the store rows, their values now and the graph they are drawn in.
struct EnvelopeEdit {
    // The references point at locals of drawEnvelope, so an object of this type must not outlive
    // that call.
    EnvelopePanel& panel;
    EditorContext& ctx;
    const EnvelopeRows& rows;
    const EnvelopeNumbers& now;
    const EnvelopeGeometry& geometry;
    const Rect& g;
    ImDrawList* list;
    float k;

    // Opened on press and closed by endRows on release with the same indices, so each parameter's
    // begin gets its matching end.
    void beginRows(std::span<const std::uint32_t> which) const {
        for (std::uint32_t i : which) ctx.store->beginGesture(static_cast<int>(rows[i]));
    }
    void endRows(std::span<const std::uint32_t> which) const {
        for (std::uint32_t i : which) ctx.store->endGesture(static_cast<int>(rows[i]));
    }
    // Compares with the values read at the start of the frame, so a held but still pointer writes
    // nothing, and a decay drag that alters only the time leaves sustain alone.
    void setChanged(const EnvelopeNumbers& next, std::span<const std::uint32_t> which) const {
        for (std::uint32_t i : which)
            if (next[i] != now[i]) ctx.store->set(static_cast<int>(rows[i]), next[i]);
    }

    // The six stage handles, dragged along their axes; returns the hovered or held stage's text.
    std::string stageHandles() const {
        std::string hover;
        for (std::uint32_t stage = 0; stage < 6; ++stage) {
            lumo::ui::HitTarget target;
            target.shape = 0;
            target.point = geometry.points[stage];
            target.grab = 8.0f;
            target.dragAxis = kStageHandles[stage].axis;
            const lumo::ui::Interaction in = lumo::ui::interact(kStageHandles[stage].id, target);
            const auto changes = stageRows(stage);
            const auto index = static_cast<std::int32_t>(stage);
            // Runs before the held test, so a frame that reports both already finds the drag index
            // and start values set.
            if (in.pressed) {
                panel.dragIndex = index;
                panel.start = now;
                // The graph's time scale is computed from the envelope's values and can shift as
                // the drag changes them. The scale at the press is kept so that the same pointer
                // travel keeps the same meaning throughout.
                panel.pressScale = geometry.pixelsPerSecond;
                beginRows(changes);
            }
            if (in.held && panel.dragIndex == index) {
                // Each frame applies the whole travel since the press to the values at the press,
                // so no rounding adds up, and moving back to the starting point restores them.
                const EnvelopeValues next = dragEnvelopeStage(asValues(panel.start), stage,
                                                              ImVec2(in.totalDx, in.totalDy), panel.pressScale, g);
                setChanged(asNumbers(next), changes);
            }
            // Comes after the held branch so that a last change is written before the gesture
            // closes.
            if (in.released && panel.dragIndex == index) {
                endRows(changes);
                panel.dragIndex = -1;
            }
            // Uses the values read at the start of the frame, so during a drag the text is one
            // frame behind the store.
            if (in.hovered || in.held) hover = EnvelopePanel::stageLabel(stage, rows, now);
            lumo::ui::drawHandle(list, target, in, palette(Col::HandleIdle), palette(Col::Accent));
        }
        return hover;
    }

    // The attack, decay and release curves, bent by dragging up or down over their stage;
    // returns the zones, zero wide where a stage is too narrow to grab.
    std::array<Rect, 3> bendZones() const {
        std::array<Rect, 3> zones{};
        for (std::uint32_t zone = 0; zone < 3; ++zone) {
            const std::vector<ImVec2> points = envelopeStagePoints(geometry, zone);
            // front() and back() below need at least one point.
            if (points.empty()) continue;
            const float width = points.back().x - points.front().x;
            // Written as a negated test so that a NaN width is refused as well. A stage with a
            // very short time may have no bend zone until it is made longer.
            if (!(width >= 8.0f * k)) continue;
            lumo::ui::HitTarget target;
            target.shape = 3;
            target.rect = Rect{points.front().x, g.y, width, g.height};
            target.dragAxis = 2;
            target.cursor = ImGuiMouseCursor_ResizeNS;
            target.tooltip = "Drag up or down to bend this stage";
            zones[zone] = target.rect;
            const lumo::ui::Interaction in = lumo::ui::interact(kBendIds[zone], target);
            // 6 + zone is both the drag index, clear of stage handles 0..5, and the index of the
            // curve value: zone 1 gives 7, the decay curve.
            const auto index = static_cast<std::int32_t>(6 + zone);
            const std::uint32_t curveRow[1] = {6 + zone};
            if (in.pressed) {
                panel.dragIndex = index;
                panel.start = now;
                beginRows(curveRow);
            }
            if (in.held && panel.dragIndex == index) {
                // Screen y grows downwards, so the sign is turned to make an upward drag positive.
                // The 120 units are scaled to pixels because the travel is in pixels too.
                const EnvelopeValues next = dragEnvelopeCurve(asValues(panel.start), zone, -in.totalDy, 120.0f * k);
                setChanged(asNumbers(next), curveRow);
            }
            if (in.released && panel.dragIndex == index) {
                endRows(curveRow);
                panel.dragIndex = -1;
            }
        }
        return zones;
    }
};

} // namespace

void EnvelopePanel::drawEnvelope(Rect body, EditorContext& ctx, std::int32_t envelope) {
    const float k = lumo::ui::scale();
    const EnvelopeRows& rows = envelopeRows(envelope);
    EnvelopeNumbers now{};
    // One snapshot per frame: graph, handles, hover text and the change test all use these
    // numbers, even after a drag has written new ones to the store.
    for (std::size_t i = 0; i < 9; ++i) now[i] = ctx.store->get(static_cast<int>(rows[i]));

    ImDrawList* list = ImGui::GetWindowDrawList();
    const Rect content = lumo::ui::drawPanelFrame(list, body, "", 1);
    const float inset = 8.0f * k;
    const Rect g = content.inset(inset);
    const EnvelopeGeometry geometry(asValues(now), g);
    // Cleared first, so a marker or hover text from the last frame does not linger when this one
    // has none.
    layout_ = Layout{};
    layout_.graph = g;
    layout_.handles = geometry.points;

    const std::vector<ImVec2> outline = envelopePolyline(geometry);
    // The fill goes down before the outline so that the line stays on top.
    lumo::ui::fillUnderPolyline(list, outline, g.y + g.height, palette(Col::ModEnvelopeFill));
    lumo::ui::polyline(list, outline, palette(Col::ModEnvelope), 1.5f);

    const EnvelopeEdit edit{*this, ctx, rows, now, geometry, g, list, k};
    // The bend zones span the full height of the graph and can lie under the handles, so the
    // handles are submitted first.
    const std::string hover = edit.stageHandles();
    layout_.bendZones = edit.bendZones();

    // Only the live marker needs the engine; without one the envelope can still be edited.
    if (ctx.engine != nullptr) {
        std::uint32_t stage = 0;
        float level = 0.0f;
        liveEnvelope(*ctx.engine, envelope, stage, level);
        const EnvelopeMarker marker = envelopeLiveMarker(geometry, stage, level);
        if (marker.visible) {
            lumo::ui::filledCircle(list, marker.point, 4.0f * k, palette(Col::Playhead));
            layout_.marker = true;
            layout_.markerPoint = marker.point;
        }
    }

    if (!hover.empty()) {
        lumo::ui::drawLabel(list, Rect{g.x, g.y, g.width, std::min(18.0f * k, g.height)}, hover, 0, palette(Col::ModEnvelope), 2);
        layout_.hoverText = hover;
    }
}

void EnvelopePanel::drawMseg(Rect body, EditorContext& ctx, std::int32_t index) {
    const float k = lumo::ui::scale();
    // Any index other than 0 means the second MSEG, which keeps the two-entry arrays in range.
    const std::size_t m = index == 0 ? 0 : 1;
    layout_ = Layout{};

    Rect row = body.cutTop(24.0f * k);
    body.cutTop(8.0f * k);
    const Rect area = body;
    layout_.graph = area;

    const std::uint32_t syncRow = rowOf(m == 0 ? "mseg1_sync" : "mseg2_sync");
    const std::uint32_t divisionRow = rowOf(m == 0 ? "mseg1_division" : "mseg2_division");
    const std::uint32_t rateRow = rowOf(m == 0 ? "mseg1_rate" : "mseg2_rate");
    StoreParam sync(ctx.store, syncRow);
    lumo::ui::ButtonOptions toggle;
    toggle.compact = true;
    toggle.tooltip = sync.info().tooltip.c_str();
    toggle.sizing = lumo::ui::Sizing{2, 0.0f};
    const Rect syncRect = row.cutLeft(lumo::ui::buttonSize("Sync", toggle).x);
    lumo::ui::paramToggleButton("msegSync", syncRect, "Sync", sync, toggle);
    row.cutLeft(8.0f * k);
    // Asked after the toggle has run, so the control beside it follows the current sync state: a
    // division list when on, a free rate when off.
    if (lumo::ui::paramIsOn(sync)) {
        StoreParam division(ctx.store, divisionRow);
        lumo::ui::DropdownOptions options;
        options.placeholder = "Choose...";
        options.emptyText = "Nothing to choose";
        options.sizing = lumo::ui::Sizing{2, 0.0f};
        const float width = lumo::ui::dropdownSize(division.info().choices, options).x;
        lumo::ui::dropdownParam("msegDivision", row.cutLeft(width), division, options);
    } else {
        StoreParam rate(ctx.store, rateRow);
        lumo::ui::SliderOptions options;
        lumo::ui::slider("msegRate", row.cutLeft(lumo::ui::sliderSize(options).x), rate, options);
    }

    // The controls above work from the store alone; the contour needs the engine's shape and is
    // left out without it.
    if (ctx.engine == nullptr) return;
    const lumo::dsp::Mseg* shape = ctx.engine->mseg(static_cast<std::int32_t>(m));
    if (shape == nullptr) return;
    // The view is a quarter longer than the shape, leaving room to drag the end outwards: 2 s is
    // shown in 2.5 s, and a shape under 0.05 s in 0.0625 s. It stays fixed during an edit, or the
    // time axis would rescale under the pointer.
    if (!editing[m]) viewLength[m] = std::max(shape->length(), 0.05f) * 1.25f;

    // Refilled from the engine every frame, so a change made by the contour lasts only if it goes
    // through setMseg below.
    points.clear();
    for (const lumo::dsp::MsegPoint& p : shape->points) points.push_back({p.time, p.value, p.curve});
    lumo::ui::ContourMarkers markers{shape->sustain, shape->loopStart, shape->loopEnd};

    lumo::ui::ContourOptions options;
    options.xMin = 0.0f;
    options.xMax = viewLength[m];
    options.xTicks = lumo::ui::timeTicks(0.0f, viewLength[m], 6);
    options.yMin = -1.0f;
    options.yMax = 1.0f;
    options.lineColour = palette(Col::ModEnvelope);
    options.highlightColour = lumo::ui::mixColour(palette(Col::ModEnvelope), palette(Col::White), 0.2f);
    options.loopLineColour = lumo::ui::mixColour(palette(Col::ModEnvelope), palette(Col::Black), 0.35f);
    options.fillColour = palette(Col::ModEnvelopeFill);
    options.bandColour = palette(Col::ModEnvelopeBand);
    // The engine's own curve function, so the drawn segments bend by the same formula.
    options.curve = [](float t, float c) { return lumo::dsp::shapeCurve(t, c); };
    options.pointLabel = [](int i, const lumo::ui::ContourPoint& p) { return pointLabel(i, p); };
    options.addOnClick = false;
    options.maxPoints = static_cast<std::int32_t>(lumo::dsp::kMsegMaxPoints);
    options.minPoints = 2;
    options.minGap = 0.005f;
    options.firstFixed = true;
    options.lastFixed = false;
    options.markerMenu = true;
    // With no voice sounding the position is -1, which lies left of the visible range.
    options.playhead = ctx.engine->activeVoiceCount() > 0 ? ctx.engine->liveMsegPosition(static_cast<std::uint32_t>(m))
                                                          : -1.0f;

    const lumo::ui::ContourResult result = lumo::ui::contour("mseg", area, points, markers, options);
    // Set before the next frame works out the view length, so the axis is already held when the
    // drag moves on.
    if (result.began) editing[m] = true;
    if (result.changed || result.markersChanged) {
        // The shape is built anew from the edited points and markers. Resetting it first gives
        // every field not assigned here its default, and the default points are then cleared so
        // that they do not mix with the edited ones.
        lumo::dsp::Mseg next;
        next.resetToDefault();
        next.points.clear();
        for (const lumo::ui::ContourPoint& p : points) next.points.push_back({p.x, p.y, p.curve});
        next.sustain = markers.sustain;
        next.loopStart = markers.loopStart;
        next.loopEnd = markers.loopEnd;
        ctx.edits->setMseg(static_cast<std::uint32_t>(m), next);
    }
    // Handled last, after a final change has been sent; the next frame fits the view to the new
    // length.
    if (result.ended) editing[m] = false;
}

} // namespace lumo::editor
