/*
 * Draws the motion page from top to bottom: a picture of one note, the list of lanes that move,
 * and the arpeggiator. Each draw takes one copy of the lanes for the picture, the add menu and the
 * rows, while edits go straight to the MovementLanes object and are read back by the next draw. A
 * lane's position in that copy picks its colour in both picture and row, which ties a curve to its
 * controls. Kind 0 is the loudness lane, drawn from the envelope; other lanes find their engine
 * track by parameter row.
 */
#include "editor/simple/simple_motion_page.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include <imgui.h>

#include "editor/knobs/param_knob.h"
#include "editor/movement/movement_editor.h"
#include "editor/simple/drivers_ui.h"
#include "editor/simple/simple_layout.h"
#include "editor/view/editor_context.h"
#include "engine/dsp/common/curve.h"
#include "engine/dsp/modulation/knob_motion.h"
#include "engine/dsp/synth/synth_engine.h"
#include "engine/synth_view.h"
#include "engine/param_address.h"
#include "engine/params.h"
#include "ui/core/colour.h"
#include "ui/core/context.h"
#include "ui/paint/paint.h"
#include "ui/plot/plot.h"
#include "ui/text/text.h"
#include "ui/theme/palette.h"
#include "ui/widgets/browser.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/menus.h"
#include "ui/widgets/selectors.h"
#include "ui/widgets/switches.h"

namespace lumo::editor {

using lumo::ui::Col;
using lumo::ui::palette;
using lumo::ui::withAlpha;

// Indexed by lane position modulo 7, so the eighth lane has the same colour as the first.
const std::array<std::uint32_t, 7> kLanePalette = {palette(Col::Lane1), palette(Col::Lane2), palette(Col::Lane3), palette(Col::Lane4),
                                                   palette(Col::Lane5), palette(Col::Lane6), palette(Col::Lane7)};

namespace {

using lumo::ui::Rect;
using lumo::instrument::LaneState;

// Unsigned form of kNoParam, so it compares directly with a lane key's row; rows from here up name
// no parameter.
constexpr std::uint32_t kNoMotionRow = static_cast<std::uint32_t>(lumo::instrument::kNoParam);
constexpr float kCurveScale = 1.6609027f;
// Time at which the key is let go, halfway along the picture's 0..3 time axis.
constexpr float kReleaseAt = 1.5f;
// 151 points make 150 equal steps of 0.02 over 0..3, so sample 75 falls exactly on kReleaseAt. The
// divisor 150 in drawNotePicture must stay one less than this count.
constexpr int kPictureSamples = 151;

// Segment order is part of the mapping to shape numbers in drawLaneRow, and the tooltips below run
// in the same order; reorder all of them together.
constexpr std::array<std::string_view, 6> kShapeLabels = {"Steady", "Swell", "Pluck", "Gate", "Rise", "Fall"};
constexpr std::array<const char*, 6> kShapeTooltips = {
    "No movement of its own",          "Grows in, then settles", "Starts at the peak and falls away",
    "Holds while the key is down",     "Climbs over the note",   "Falls over the note"};

using simple_layout::nonNegative;
using simple_layout::mark;

// Kind 0 matches any other kind 0 and ignores the row, since there is one loudness lane. Other
// kinds are compared by row alone: kind 1 and kind 2 with the same row count as the same lane.
bool hasKey(const std::vector<LaneState>& list, std::uint32_t kind, std::uint32_t row) {
    for (const LaneState& lane : list) {
        const bool loudness = lane.key.kind == 0;
        if ((kind == 0) == loudness && (loudness || lane.key.row == row)) return true;
    }
    return false;
}

} // namespace

// Uses the same matching rule as hasKey to find a table name, then falls back to the parameter's
// own name. The row check must come before the paramDefs lookup, because a row without a parameter
// is no valid index.
std::string laneLabel(const lumo::instrument::LaneKey& key) {
    for (const auto& row : lumo::instrument::movementLaneTable) {
        const bool loudness = row.kind == 0;
        if ((key.kind == 0) == loudness && (loudness || row.row == key.row)) return row.name;
    }
    if (key.row >= kNoMotionRow) return "Lane";
    return lumo::instrument::paramDefs[key.row].name;
}

std::vector<lumo::ui::MenuItem> addLaneItems(const std::vector<LaneState>& list) {
    std::vector<lumo::ui::MenuItem> items;
    const auto& table = lumo::instrument::movementLaneTable;
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (hasKey(list, table[i].kind, table[i].row)) continue;
        // The id is the position in the table, not in the menu, so drawAddLaneButton can look it
        // up directly: with table entry 0 already in the list, the first menu item carries id 1.
        items.emplace_back(table[i].name, "", static_cast<std::uint32_t>(i), false, true);
    }
    return items;
}

// Level at time t while the key stays down; release is left to the caller. With delay 0.1, attack
// 0.2, hold 0.1, decay 0.4 and sustain 0.5, t = 0.35 lies 0.05 into the hold and gives 1, while t
// = 0.9 is past the decay and gives 0.5.
float noteEnvelopeLevel(const lumo::instrument::EnvelopeShape& env, float t) {
    if (t <= env.delay) return 0.0f;
    const float u = t - env.delay;
    // Testing attack above 0 first avoids dividing by zero; a zero attack goes straight on to the
    // hold or decay.
    if (env.attack > 0.0f && u < env.attack) return lumo::dsp::shapeCurve(u / env.attack, env.attackCurve * kCurveScale);
    if (u - env.attack < env.hold) return 1.0f;
    const float w = u - env.attack - env.hold;
    if (env.decay > 0.0f && w < env.decay)
        return 1.0f + (env.sustain - 1.0f) * lumo::dsp::shapeCurve(w / env.decay, (env.decayCurve + 1.0f) * kCurveScale);
    return env.sustain;
}

void SimpleMotionPage::draw(const Rect& area, const EditorContext& context, lumo::instrument::MovementLanes& lanes) {
    const float k = lumo::ui::scale();
    // A copy, so the edits made by the rows below cannot change the vector being looped over. A
    // lane removed this frame is still drawn to the end of it.
    const std::vector<LaneState> list = lanes.listLanes();
    Rect rest = area;
    rest.width = nonNegative(rest.width);
    rest.height = nonNegative(rest.height);
    // The arpeggiator and the picture take their fixed heights first and the lane panel gets what
    // remains: at scale 1 that is 286 with the gaps, so an area 600 high leaves 314.
    const Rect arp = rest.cutBottom(96.0f * k);
    rest.cutBottom(10.0f * k);
    const Rect picture = rest.cutTop(170.0f * k);
    rest.cutTop(10.0f * k);

    drawNotePicture(picture, context, list);

    lumo::ui::Panel panel = lumo::ui::beginPanel(rest, "What moves");
    Rect content = panel.content;
    Rect header = content.cutTop(24.0f * k);
    const Rect add = header.cutRight(220.0f * k);
    mark(context, "simple.motionTray", header);
    mark(context, "simple.addLane", add);
    driverChips("motionTray", header);
    drawAddLaneButton(add, list, lanes);
    content.cutTop(8.0f * k);
    const bool shared = lanes.allLfosInUse();
    // Must equal the row height plus the gap cut in the loop, 44 + 4, or the scroll range would
    // not fit the rows. Five lanes need 240 at scale 1.
    const float pitch = 48.0f * k;
    const lumo::ui::ScrollArea scroll =
        lumo::ui::beginScrollArea("simpleLanes", content, static_cast<float>(list.size()) * pitch);
    if (scroll.open) {
        Rect rows = scroll.content;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Rect row = rows.cutTop(44.0f * k);
            rows.cutTop(4.0f * k);
            drawLaneRow(row, static_cast<std::int32_t>(i), list[i], shared, lanes, context);
        }
    }
    lumo::ui::endScrollArea(scroll);
    lumo::ui::endPanel(panel);

    drawArpeggiator(arp, context);
}

void SimpleMotionPage::drawArpeggiator(const Rect& area, const EditorContext& context) {
    const float k = lumo::ui::scale();
    StoreParam enabled(context.store, 89);
    lumo::ui::Panel panel = lumo::ui::beginSwitchPanel(area, "Arpeggiator", enabled);
    Rect row = panel.content.cutTop(24.0f * k);
    // The gap is taken off before the split: at scale 1 a row 416 wide leaves 400, giving 248 to
    // the pattern, 16 to the gap and 152 to the rate.
    const Rect left = row.cutLeft(0.62f * nonNegative(row.width - 16.0f * k));
    row.cutLeft(16.0f * k);
    lumo::ui::SegmentedOptions options;
    options.sizing = {2, 1.0f};
    StoreParam pattern(context.store, 90);
    lumo::ui::segmentedParam("simpleArpPattern", left, pattern, options);
    StoreParam rate(context.store, 91);
    lumo::ui::segmentedParam("simpleArpRate", row, rate, options);
    lumo::ui::endPanel(panel);
}

void SimpleMotionPage::drawNotePicture(const Rect& area, const EditorContext& context,
                                       const std::vector<LaneState>& list) {
    lumo::ui::PlotStyle style;
    style.title = "One note, held then let go";
    style.framed = true;
    lumo::ui::Plot plot = lumo::ui::beginPlot("simpleMotionPicture", area, lumo::ui::PlotAxis(0.0f, 3.0f),
                                              lumo::ui::PlotAxis(-1.05f, 1.05f), style);
    lumo::ui::plotGrid(plot, lumo::ui::timeTicks(0.0f, 3.0f, 6), {});
    lumo::ui::plotHLine(plot, 0.0f, palette(Col::GridMinor), 1.0f);
    lumo::ui::plotVLine(plot, kReleaseAt, palette(Col::Guide), 1.0f);

    std::array<float, kPictureSamples> times{};
    for (int i = 0; i < kPictureSamples; ++i) times[static_cast<std::size_t>(i)] = 3.0f * static_cast<float>(i) / 150.0f;
    // One buffer serves all lanes; each lane that gets plotted first overwrites every sample.
    std::array<float, kPictureSamples> values{};
    for (std::size_t i = 0; i < list.size(); ++i) {
        const LaneState& lane = list[i];
        const std::uint32_t colour = kLanePalette[i % kLanePalette.size()];
        if (lane.key.kind == 0) {
            const lumo::instrument::EnvelopeShape env =
                context.store != nullptr ? lumo::instrument::readEnvelope(*context.store, 2)
                                         : lumo::instrument::EnvelopeShape{};
            // The release falls from the level reached at let-go, not from sustain, so a note
            // still in its attack at 1.5 fades from that partial height.
            const float held = noteEnvelopeLevel(env, kReleaseAt);
            for (std::size_t s = 0; s < times.size(); ++s) {
                const float t = times[s];
                // Stays 0 once the release has run out; with a zero release that is already so at
                // the first sample after let-go, 1.52.
                float level = 0.0f;
                if (t <= 0.0f) {
                    level = 0.0f;
                } else if (t <= kReleaseAt) {
                    level = noteEnvelopeLevel(env, t);
                } else if (env.release > 0.0f && t - kReleaseAt < env.release) {
                    // Scales the held level down as the curve rises: held 0.8 with a curve value
                    // of 0.25 gives 0.6.
                    level = held * (1.0f - lumo::dsp::shapeCurve((t - kReleaseAt) / env.release,
                                                                 (env.releaseCurve + 1.0f) * kCurveScale));
                }
                values[s] = level;
            }
            lumo::ui::plotFill(plot, times, values, 0.0f, withAlpha(colour, 0x33));
            lumo::ui::plotLine(plot, times, values, colour, 1.5f);
            continue;
        }
        // A lane without an engine or a matching track draws no curve but still uses up its index,
        // so the remaining colours keep matching the rows.
        if (context.engine == nullptr) continue;
        const lumo::dsp::KnobMotionTrack* track = nullptr;
        for (const auto& t : context.engine->knobMotions())
            if (t.param == lane.key.row) track = &t;
        if (track == nullptr) continue;
        for (std::size_t s = 0; s < times.size(); ++s)
            values[s] = lumo::dsp::knobMotionValue(*track, times[s]) * track->amount;
        lumo::ui::plotLine(plot, times, values, colour, 1.5f);
    }
    lumo::ui::plotPointer(plot);
    lumo::ui::endPlot(plot);
}

void SimpleMotionPage::drawAddLaneButton(const Rect& area, const std::vector<LaneState>& list,
                                         lumo::instrument::MovementLanes& lanes) {
    lumo::ui::ButtonOptions options;
    options.compact = true;
    options.sizing = {2, 1.0f};
    options.alignX = 1;
    options.tooltip = "Give another control a movement";
    if (lumo::ui::button("simpleAddLaneButton", area, "Add something that moves", options))
        lumo::ui::openContextMenu("simpleAddLane", ImVec2(area.x, area.y + area.height));

    const std::vector<lumo::ui::MenuItem> items = addLaneItems(list);
    const auto& table = lumo::instrument::movementLaneTable;
    // Runs on every draw, not just on the click, because the menu stays open over several frames.
    // Its id must be the one given to openContextMenu.
    const lumo::ui::MenuChoice choice = lumo::ui::contextMenu("simpleAddLane", items);
    if (choice.chosen && choice.id < table.size()) {
        const auto& row = table[choice.id];
        const LaneState lane = lumo::instrument::makeLaneState({row.kind, row.row}, lumo::instrument::kShapeSwell);
        lanes.setLaneShape(lane, lumo::instrument::kShapeSwell);
    }
}

void SimpleMotionPage::drawLaneRow(const Rect& row, std::int32_t index, const LaneState& lane, bool lfosShared,
                                   lumo::instrument::MovementLanes& lanes, const EditorContext& context) {
    const float k = lumo::ui::scale();
    // The widget ids below, such as "shape" and "amount", repeat in each row; the pushed index
    // keeps them apart.
    ImGui::PushID(index);
    ImDrawList* list = ImGui::GetWindowDrawList();
    const std::string at = std::to_string(index);
    mark(context, "simple.lane" + at, row);
    lumo::ui::rectFilled(list, row, palette(Col::Button), 4.0f);
    Rect content{row.x + 8.0f * k, row.y + 4.0f * k, nonNegative(row.width - 16.0f * k),
                 nonNegative(row.height - 8.0f * k)};
    const std::uint32_t colour = kLanePalette[static_cast<std::size_t>(index) % kLanePalette.size()];

    // Name column.
    Rect name = content.cutLeft(120.0f * k);
    const float barH = std::min(10.0f * k, name.height);
    lumo::ui::rectFilled(list, {name.x, name.y + (name.height - barH) * 0.5f, std::min(4.0f * k, name.width), barH},
                         colour, 0.0f);
    name.cutLeft(10.0f * k);
    lumo::ui::drawLabel(list, name, laneLabel(lane.key), 2, palette(Col::Text), 0);

    // The first two rows have no remove button. This goes by position in the list, not by key, so
    // it relies on the order listLanes returns.
    if (index >= 2) {
        const Rect remove = content.cutRight(24.0f * k);
        mark(context, "simple.laneRemove" + at, remove);
        lumo::ui::ButtonOptions options;
        options.compact = true;
        options.sizing = {2, 1.0f};
        options.alignX = 1;
        options.tooltip = "Stop this moving";
        if (lumo::ui::button("removeLane", remove, "x", options)) lanes.clearLane(lane);
        content.cutRight(8.0f * k);
    }

    // Shape.
    lumo::ui::SegmentedOptions shapeOptions;
    shapeOptions.tooltips = kShapeTooltips;
    const float shapeW = lumo::ui::segmentedSize(kShapeLabels, shapeOptions).x;
    mark(context, "simple.laneShape" + at, Rect{content.x, content.y, std::min(shapeW, content.width), content.height});
    // Segments sit one above the shape number: shape 0 selects segment 1, "Swell", and a click on
    // it sends 1 - 1 = 0 back. A drawn curve has no segment, so -1 leaves none selected.
    int selected = lane.shape == lumo::instrument::kShapeDrawn ? -1 : lane.shape + 1;
    if (lumo::ui::segmented("shape", content.cutLeft(shapeW), kShapeLabels, selected, shapeOptions) &&
        selected >= 0 && selected < static_cast<int>(kShapeLabels.size()))
        lanes.setLaneShape(lane, selected - 1);
    content.cutLeft(8.0f * k);

    // Draw your own, on controls that can carry a curve.
    if (lane.key.kind != 0 && lane.key.row < kNoMotionRow && lumo::instrument::isKnobMotionRow(static_cast<int>(lane.key.row))) {
        lumo::ui::ButtonOptions options;
        options.tooltip = "Draw the curve yourself";
        const float w = std::min(lumo::ui::buttonSize("Draw", options).x, content.width);
        const Rect button = content.cutLeft(w);
        mark(context, "simple.laneDraw" + at, button);
        if (lumo::ui::button("drawShape", button, "Draw", options)) {
            // A lane without a shape is given Swell before the curve editor is asked to open. The
            // copy in lane still says none, so the amount fader below appears only from the next
            // draw.
            if (lane.shape == lumo::instrument::kShapeNone) lanes.setLaneShape(lane, lumo::instrument::kShapeSwell);
            if (context.movement != nullptr) context.movement->request(lane.key.row, button);
        }
        content.cutLeft(8.0f * k);
    }

    // Amount: the column stays even when empty, so drivers line up.
    const Rect amount = content.cutLeft(200.0f * k);
    content.cutLeft(8.0f * k);
    if (lane.shape != lumo::instrument::kShapeNone) {
        mark(context, "simple.laneAmount" + at, amount);
        // The fader edits a local because lane is a const copy; the new amount reaches the lane
        // only through setLaneAmount.
        float value = lane.amount;
        if (amountFader("amount", amount, "How much", value, &laneAmountWords(), nullptr))
            lanes.setLaneAmount(lane, value);
    }

    // Drivers: a click takes that driver's movement away.
    for (std::size_t j = 0; j < lane.drivers.size(); ++j) {
        const std::uint32_t kind = lane.drivers[j].kind;
        const std::string label = std::string(driverName(kind)) + " x";
        lumo::ui::ButtonOptions options;
        options.compact = true;
        options.tooltip = lfosShared && driverName(kind) == "wobble"
                              ? "Shares its LFO with another lane. Click to remove."
                              : "Click to remove";
        ImGui::PushID(static_cast<int>(j));
        // Limited to the space left in the row, so chips that no longer fit shrink instead of
        // running over the edge.
        const float w = std::min(lumo::ui::buttonSize(label, options).x, content.width);
        const Rect chip = content.cutLeft(w);
        mark(context, "simple.laneDriver" + at + "." + std::to_string(j), chip);
        if (lumo::ui::button("driver", chip, label, options)) lanes.removeDriver(lane, j);
        ImGui::PopID();
        content.cutLeft(4.0f * k);
    }

    // The whole row accepts the drop, not just the driver column, and the lane's key says which
    // lane gains the driver.
    const DriverDrop drop = acceptDriverDrop("laneDrop", row);
    if (drop.dropped) lanes.addDriver(lane.key, drop.kind);
    ImGui::PopID();
}

} // namespace lumo::editor
