/*
 * Decides which FM controls are in use and draws the FM and noise panels of the Oscillators tab.
 * For FM, two store values become an FmFlags, and the reason functions turn those into either null
 * or a text that goes to the knob. For noise, the store's values build a NoiseGraph, which gives
 * the curves and handle points to draw and converts a dragged pointer back to a value. That value
 * goes into the store and shows when the graph is next built. The member noiseDrag carries the
 * handle being dragged from one frame to the next.
 */
#include "editor/pages/fm_noise_panels.h"

#include <cmath>
#include <string>

#include "editor/graphs/noise_graph.h"
#include "editor/knobs/param_knob.h"
#include "editor/pages/oscillators_layout.h"
#include "editor/pages/oscillators_page.h"
#include "editor/view/editor_context.h"
#include "engine/param_store.h"
#include "engine/param_table.h"
#include "ui/core/colour.h"
#include "ui/paint/paint.h"
#include "ui/text/text.h"
#include "ui/theme/palette.h"
#include "ui/widgets/interact.h"
#include "ui/widgets/list.h"
#include "ui/widgets/number_entry.h"
#include "ui/widgets/switches.h"

namespace lumo::editor {

using lumo::ui::Col;
using lumo::ui::palette;

namespace {

using instrument::ParamRow;
using lumo::ui::Rect;
using namespace osclayout;

// The row's label column: name above the middle, role below, 16 units each.
void drawRowLabel(ImDrawList* list, const Rect& column, const char* name, const char* role, bool live) {
    const float mid = column.y + column.height * 0.5f;
    const float h = units(16.0f);
    lumo::ui::drawLabel(list, Rect{column.x, mid - h, column.width, h}, name, 3, live ? palette(Col::Text) : palette(Col::TextDisabled), 0);
    lumo::ui::drawLabel(list, Rect{column.x, mid, column.width, h}, role, 0, live ? palette(Col::TextDim) : palette(Col::TextDisabled), 0);
}

struct NoiseHandle {
    const char* id;
    std::uint32_t row;
    const char* tooltip;
    const char* entry;
    std::uint32_t axis; // 1 x only, 2 y only
};

// The order cutoff, level, pick is shared with the points array in drawNoise, with its choice of
// setter and with the first three entries of NoiseParams. Change them together, or a handle will
// write another one's value.
constexpr NoiseHandle kNoiseHandles[3] = {
    {"noiseCutoff", ParamRow::noise_cutoff, "Drag for where the noise sits. Right-click to type it.",
     "noiseCutoffEntry", 1},
    {"noiseLevel", ParamRow::noise_level, "Drag for how loud the noise is. Right-click to type it.",
     "noiseLevelEntry", 2},
    {"noisePick", ParamRow::pick_attack, "Drag for the burst of noise at the start of each note.", "noisePickEntry",
     2},
};

} // namespace

// Mode 1 with algorithm 2 sets all three flags, algorithm 3 sets on and advanced, and algorithm 1
// sets on alone. With mode 0 the algorithm has no effect and the flags stay false.
FmFlags fmFlags(float mode, float algorithm) {
    FmFlags f;
    const int m = nearestInt(mode);
    const int a = nearestInt(algorithm);
    f.on = m >= 1;
    f.advanced = f.on && a >= 2;
    f.dualPair = f.on && a == 2;
    return f;
}

// Indexed by operator number less one, which is also the `op` that the functions below take: OP3
// is op 2.
const std::array<FmOperator, 4> fmOperators = {
    FmOperator{"OP1", "OSC1, carrier", ParamRow::fm_op1_env_a, ParamRow::fm_op1_feedback},
    FmOperator{"OP2", "OSC2, modulator", ParamRow::fm_op2_env_a, ParamRow::fm_feedback},
    FmOperator{"OP3", "OSC3, carrier", ParamRow::fm_op3_env_a, ParamRow::fm_op3_feedback},
    FmOperator{"OP4", "Sine, modulator", ParamRow::fm_op4_env_a, ParamRow::fm_op4_feedback},
};

bool fmEnvelopeOn(const FmFlags& f, std::size_t op) { return op == 2 ? f.dualPair : f.advanced; }

// OP2's feedback, op 1, is the one operator control that works with any algorithm once FM is on.
bool fmFeedbackOn(const FmFlags& f, std::size_t op) {
    if (op == 1) return f.on;
    return op == 2 ? f.dualPair : f.advanced;
}

const char* fmDepthReason(const FmFlags& f) { return f.on ? nullptr : kFmOffReason; }

const char* fmRatioReason(const FmFlags& f) {
    if (!f.on) return kFmOffReason;
    return f.advanced ? nullptr : kFmSimpleReason;
}

// Off is tested before the algorithm texts, because the flags are then all false and would read as
// a simple algorithm. With FM on, op 2 gets the Dual Pair text for algorithm 3 but the simple text
// for algorithm 1.
const char* fmEnvelopeReason(const FmFlags& f, std::size_t op) {
    if (fmEnvelopeOn(f, op)) return nullptr;
    if (!f.on) return kFmOffReason;
    if (op == 2 && f.advanced) return kFmOp3Reason;
    return kFmSimpleReason;
}

const char* fmFeedbackReason(const FmFlags& f, std::size_t op) {
    if (fmFeedbackOn(f, op)) return nullptr;
    if (!f.on) return kFmOffReason;
    if (op == 2) return f.advanced ? kFmOp3Reason : kFmSimpleReason;
    return kFmSimpleReason;
}

void drawNoiseStrip(ImDrawList* list, const Rect& strip, float baseY, float valueY, std::uint32_t colour,
                    const char* label) {
    const float cx = strip.x + 0.5f * strip.width;
    list->AddLine(ImVec2(cx, strip.y), ImVec2(cx, baseY), lumo::ui::toImColour(palette(Col::GridMinor)), 1.0f);
    const float half = units(4.0f);
    // Screen y grows downward, so a value above the baseline has the smaller y. Taking min and max
    // keeps the corners in order on either side of it.
    list->AddRectFilled(ImVec2(cx - half, std::min(valueY, baseY)), ImVec2(cx + half, std::max(valueY, baseY)),
                        lumo::ui::toImColour(colour));
    lumo::ui::drawLabel(list, noiseStripLabel(strip, units(kNoiseLabelHeight), units(kNoiseLabelGap)), label, 0,
                        palette(Col::TextDim), 1);
}

void registerHandleArea(EditorContext& context, std::uint32_t row, ImVec2 point) {
    if (context.areas == nullptr || row >= static_cast<std::uint32_t>(instrument::kParamCount)) return;
    const float half = units(8.0f);
    context.markArea(std::string("knob/") + instrument::paramDefs[row].id,
                     Rect{point.x - half, point.y - half, 2.0f * half, 2.0f * half});
}

void OscillatorsTab::drawFm(const Rect& area, EditorContext& context) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    // Read once, before the dropdowns run, so the whole panel is drawn from one state. A mode or
    // algorithm picked in this call changes the knobs at the next draw.
    const FmFlags flags = fmFlags(context.store->get(ParamRow::fm_mode), context.store->get(ParamRow::fm_algorithm));

    Rect rest = area;
    Rect header = rest.cutTop(units(24.0f));
    lumo::ui::drawLabel(list, header.cutLeft(units(40.0f)), "FM", 1, palette(Col::TextDim), 0);
    lumo::ui::DropdownOptions modeOptions;
    modeOptions.placeholder = "Choose...";
    modeOptions.emptyText = "Nothing to choose";
    StoreParam mode(context.store, ParamRow::fm_mode);
    const Rect modeBox = header.cutLeft(units(150.0f));
    context.markArea("fmMode", modeBox);
    lumo::ui::dropdownParam("fmMode", modeBox, mode, modeOptions);
    header.cutLeft(units(16.0f));
    lumo::ui::drawLabel(list, header.cutLeft(units(70.0f)), "Algorithm", 1, palette(Col::TextDim), 0);
    lumo::ui::DropdownOptions algorithmOptions = modeOptions;
    algorithmOptions.disabled = !flags.on;
    algorithmOptions.tooltip = flags.on ? nullptr : kFmOffReason;
    StoreParam algorithm(context.store, ParamRow::fm_algorithm);
    const Rect algorithmBox = header.cutLeft(units(150.0f));
    context.markArea("fmAlgorithm", algorithmBox);
    lumo::ui::dropdownParam("fmAlgorithm", algorithmBox, algorithm, algorithmOptions);
    rest.cutTop(units(8.0f));

    // One global row and four operator rows share the height: 300 units of rest give 60 each. The
    // max keeps the rows from turning negative when the header has used up the area.
    const float rowHeight = std::max(rest.height, 0.0f) / 5.0f;
    for (int i = 0; i < 5; ++i) {
        Rect row{rest.x, rest.y + rowHeight * static_cast<float>(i), rest.width, rowHeight};
        const Rect labels = row.cutLeft(units(120.0f));
        if (i == 0) {
            drawRowLabel(list, labels, "Global", "All operators", flags.on);
            paramKnob(lumo::ui::splitRect(row, 0, 6), context, ParamRow::fm_depth, "Depth", fmDepthReason(flags));
            paramKnob(lumo::ui::splitRect(row, 1, 6), context, ParamRow::fm_ratio_offset, "Ratio Off",
                      fmRatioReason(flags));
            continue;
        }
        const auto op = static_cast<std::size_t>(i - 1);
        const FmOperator& o = fmOperators[op];
        // The name stays lit if either part is in use. With a simple algorithm OP2 has no envelope
        // but its feedback works, so its label is live.
        drawRowLabel(list, labels, o.name, o.role, fmEnvelopeOn(flags, op) || fmFeedbackOn(flags, op));
        static constexpr const char* kEnvelopeLabels[4] = {"A", "D", "S", "R"};
        const char* envelopeReason = fmEnvelopeReason(flags, op);
        // Adding k to the attack row reaches decay, sustain and release, so those four rows must
        // stay consecutive in the parameter table.
        for (std::uint32_t k = 0; k < 4; ++k)
            paramKnob(lumo::ui::splitRect(row, static_cast<int>(k), 6), context, o.envelope + k, kEnvelopeLabels[k],
                      envelopeReason);
        paramKnob(lumo::ui::splitRect(row, 4, 6), context, o.feedback, "FB", fmFeedbackReason(flags, op));
        if (op == 3)
            paramKnob(lumo::ui::splitRect(row, 5, 6), context, ParamRow::fm_op4_ratio, "Ratio", fmRatioReason(flags));
    }
}

void OscillatorsTab::drawNoise(const Rect& area, EditorContext& context) {
    if (!area.hasArea()) return;
    ImDrawList* list = ImGui::GetWindowDrawList();
    Rect graphArea = lumo::ui::drawPanelFrame(list, area, "", 1);
    if (!graphArea.hasArea()) return;
    context.markArea("noiseGraph", graphArea);
    // The strips' labels sit above the graph, where neither a bar nor a
    // handle reaches.
    graphArea.cutTop(std::min(units(kNoiseLabelRoom), graphArea.height));
    if (!graphArea.hasArea()) return;

    instrument::ParamStore& store = *context.store;
    // Rounded and held to 0..2 so that the graph gets a whole mode number within that range
    // whatever the store holds.
    const float modeValue = static_cast<float>(std::clamp(nearestInt(store.get(ParamRow::noise_filter_mode)), 0, 2));
    const NoiseGraph graph({store.get(ParamRow::noise_cutoff), store.get(ParamRow::noise_level),
                            store.get(ParamRow::pick_attack), modeValue},
                           graphArea);
    const float baseY = noiseGraphY(graph, 0.0f);

    const std::vector<ImVec2> shape = noiseShapeCurve(graph);
    lumo::ui::dashedPolyline(list, shape, palette(Col::Guide), 1.0f, 4.0f, 3.0f);
    const std::vector<ImVec2> level = noiseLevelCurve(graph);
    const ImU32 stem = lumo::ui::toImColour(palette(Col::AccentFill));
    for (const ImVec2& p : level) list->AddLine(p, ImVec2(p.x, baseY), stem, units(2.0f));
    lumo::ui::polyline(list, level, palette(Col::Accent), 1.5f);

    const ImVec2 pickHandle = noisePickHandle(graph);
    const ImVec2 levelHandle = noiseLevelHandle(graph);
    drawNoiseStrip(list, noisePickStrip(graph), baseY, pickHandle.y, palette(Col::SecondCurve), "PICK");
    drawNoiseStrip(list, noiseLevelStrip(graph), baseY, levelHandle.y, palette(Col::Accent), "LEVEL");

    const ImVec2 points[3] = {noiseCutoffPoint(graph), levelHandle, pickHandle};
    // Counts from 1 because noiseDrag uses 0 for no drag; the arrays are therefore read at k - 1.
    for (int k = 1; k <= 3; ++k) {
        const NoiseHandle& h = kNoiseHandles[k - 1];
        const ImVec2 point = points[k - 1];
        lumo::ui::HitTarget target;
        target.shape = 0;
        target.point = point;
        target.grab = 8.0f;
        target.dragAxis = h.axis;
        target.tooltip = h.tooltip;
        const lumo::ui::Interaction state = lumo::ui::interact(h.id, target);
        const int row = static_cast<int>(h.row);
        const ImVec2 mouse = state.pointer;
        // A press opens a gesture on the parameter and the release closes it, so the writes of one
        // drag fall between the two. Checking noiseDrag against k lets only the handle that
        // started the drag write or end it.
        if (state.pressed) {
            noiseDrag = k;
            store.beginGesture(row);
        }
        if (state.held && noiseDrag == k) {
            NoiseParams next{};
            if (k == 1) next = setNoiseCutoffFromX(graph, mouse);
            if (k == 2) next = setNoiseLevelFromY(graph, mouse);
            if (k == 3) next = setNoisePickFromY(graph, mouse);
            // The setters return a full set of noise values, but just the dragged one is stored,
            // at index 0, 1 or 2 for k of 1, 2 or 3. The others are left as they are in the store.
            store.set(row, next[static_cast<std::size_t>(k == 1 ? 0 : (k == 2 ? 1 : 2))]);
        }
        if (state.released && noiseDrag == k) {
            store.endGesture(row);
            noiseDrag = 0;
        }
        lumo::ui::drawHandle(list, target, state, palette(Col::Text), palette(Col::Accent));
        registerHandleArea(context, h.row, point);
        StoreParam param(context.store, h.row);
        if (state.rightClicked) lumo::ui::openNumberEntry(h.entry, point, param);
        // Called on each pass, not just after a right-click, since the entry stays open across
        // frames and has to be drawn in each of them.
        lumo::ui::numberEntry(h.entry, param);
    }
}

} // namespace lumo::editor
