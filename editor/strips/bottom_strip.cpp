/*
 * Draws the strip under the editor in three panels: Morph, Macros and Master. Morph blends between
 * two copies of the whole parameter store: hold() fills them, differs() picks the rows that take
 * part, and setMorphAmount() writes the mix into the store between beginMorphGesture() and
 * endMorphGesture(). Macros and Master mostly edit single rows through shared knob and slider
 * widgets. The voice and load readouts come from atomics in the live snapshot, with RenderActivity
 * deciding from the block counter whether the load is still current.
 */
#include "editor/strips/bottom_strip.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <imgui.h>

#include "editor/knobs/param_knob.h"
#include "editor/movement/movement_editor.h"
#include "editor/view/editor_context.h"
#include "engine/dsp/synth/synth_engine.h"
#include "engine/synth_view.h"
#include "engine/live_snapshot.h"
#include "engine/param_store.h"
#include "engine/param_table.h"
#include "ui/core/context.h"
#include "ui/param/param.h"
#include "ui/text/text.h"
#include "ui/theme/palette.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/fader.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/list.h"
#include "ui/widgets/switches.h"

namespace lumo::editor {

using lumo::ui::Col;
using lumo::ui::palette;

namespace {

using lumo::ui::Rect;

// Indices into the parameter table, so both must follow if its rows are ever renumbered.
constexpr std::uint32_t kVolumeRow = 28;      // "master_vol"
constexpr std::uint32_t kMasterTuneRow = 213; // "master_tune"
constexpr float kMorphRowHeight = 24.0f;
constexpr float kFaderInset = 8.0f;
constexpr float kChipWidth = 64.0f;
constexpr float kChipHeight = 20.0f;
constexpr float kMacroNameHeight = 14.0f; // a named macro's name row, text kind 1
constexpr float kReadoutHeight = 80.0f;
constexpr std::int32_t kVoiceCount = 32;

// Built on the first call and shared from then on, so the morph fader does not set it up again in
// every frame.
const lumo::ui::ParamInfo& morphInfo() {
    static const lumo::ui::ParamInfo kInfo = [] {
        lumo::ui::ParamInfo info;
        info.name = "A to B";
        info.min = 0.0f;
        info.max = 1.0f;
        info.def = 0.0f;
        info.unitKind = lumo::ui::UnitKind::Percent;
        return info;
    }();
    return kInfo;
}

// A value and its caption below, centred in a block 40 units high.
void drawReadout(const Rect& block, const std::string& value, std::uint32_t colour, std::string_view caption) {
    const float k = lumo::ui::scale();
    ImDrawList* list = ImGui::GetWindowDrawList();
    // The value has first claim on the height and the caption gets up to 16 units of the rest: a
    // block of 40 holds 20 + 16, one of 30 holds 20 + 10.
    const float valueH = std::min(20.0f * k, block.height);
    lumo::ui::drawLabel(list, {block.x, block.y, block.width, valueH}, value, 8, colour, 1);
    const float captionH = std::min(16.0f * k, std::max(block.height - valueH, 0.0f));
    lumo::ui::drawLabel(list, {block.x, block.y + valueH, block.width, captionH}, caption, 0, palette(Col::TextDim), 1);
}

} // namespace

// The load is a fraction, so 1.25 reads "125%"; NaN and infinity read 0%. The colour is chosen
// before rounding: 0.896 shows as "90%" but still has the raised colour, being below 0.9.
LoadReadout loadReadout(float load) {
    const float shown = std::isfinite(load) ? std::clamp(load, 0.0f, 100.0f) : 0.0f;
    const std::uint32_t colour = shown >= 0.9f ? kLoadHighColour : shown >= 0.7f ? kLoadRaisedColour : palette(Col::Text);
    return {std::to_string(std::lroundf(shown * 100.0f)) + "%", colour};
}

// A dash instead of "0%", so that no audio running looks different from a very light load.
LoadReadout idleLoadReadout() { return {"-", palette(Col::TextDim)}; }

// True while the block counter has moved within the last kQuietSeconds. The first call just
// records the count: 100 seen first gives false, 101 at second 5 gives true, and it stays true
// until more than kQuietSeconds pass without another change.
bool RenderActivity::update(std::uint64_t blocks, double now) {
    // A frame clock that starts again (a new window's) knows of no move yet.
    if (now < movedAt_) moved_ = false;
    // Any difference counts, so a counter that starts again from a lower number is a move too.
    if (seen_ && blocks != blocks_) {
        moved_ = true;
        movedAt_ = now;
    }
    seen_ = true;
    blocks_ = blocks;
    return moved_ && now - movedAt_ <= kQuietSeconds;
}

// Master and Macros have fixed widths and are cut from the right; Morph takes what remains, which
// may be nothing on a narrow strip, hence its clamps.
void BottomStrip::draw(const Rect& rect, EditorContext& context) {
    const float k = lumo::ui::scale();
    Rect r = rect;
    layout_.master = r.cutRight(kMasterWidth * k);
    r.cutRight(kBottomStripGap * k);
    layout_.macros = r.cutRight(kMacrosWidth * k);
    r.cutRight(kBottomStripGap * k);
    layout_.morph = Rect{r.x, r.y, std::max(r.width, 0.0f), std::max(r.height, 0.0f)};
    drawMorph(layout_.morph, context);
    drawMacros(layout_.macros, context);
    drawMaster(layout_.master, context);
}

// Copies every row, indexed by row number as differs() and setMorphAmount() expect, and replaces
// what the side held before. The store is only read, so holding a sound does not change what is
// heard, wherever the fader stands.
void BottomStrip::hold(std::uint32_t side, const lumo::instrument::ParamStore& store) {
    std::vector<float> values(static_cast<std::size_t>(lumo::instrument::kParamCount));
    for (int row = 0; row < lumo::instrument::kParamCount; ++row) values[static_cast<std::size_t>(row)] = store.get(row);
    (side == 0 ? snapshotA_ : snapshotB_) = std::move(values);
}

bool BottomStrip::isHeld(std::uint32_t side) const {
    return side == 0 ? snapshotA_.has_value() : side == 1 && snapshotB_.has_value();
}

// False until both sides are held. The morph methods all choose their rows through this test, so
// they agree on which ones belong to the blend.
bool BottomStrip::differs(std::size_t row) const {
    if (!snapshotA_ || !snapshotB_ || row >= snapshotA_->size() || row >= snapshotB_->size()) return false;
    // NaN compares unequal to everything, itself included.
    return !((*snapshotA_)[row] == (*snapshotB_)[row]);
}

// Blends from the two held copies and not from the current values, so moving back and forth adds
// up no error: a row at 0.2 in A and 0.8 in B is 0.2 + 0.6 * 0.25 = 0.35 at a quarter. Rows equal
// in both are not written, so later edits to them survive.
void BottomStrip::setMorphAmount(lumo::instrument::ParamStore& store, float amount) {
    // Has to come before the clamp, which would let NaN through and into every blended row.
    if (std::isnan(amount)) return;
    // Kept even when a side is missing, so the fader stays where it was put.
    amount_ = std::clamp(amount, 0.0f, 1.0f);
    if (!snapshotA_ || !snapshotB_) return;
    for (int row = 0; row < lumo::instrument::kParamCount; ++row) {
        const auto r = static_cast<std::size_t>(row);
        if (!differs(r)) continue;
        const float a = (*snapshotA_)[r];
        const float b = (*snapshotB_)[r];
        store.set(row, a + (b - a) * amount_);
    }
}

// Opens a gesture on each row the blend will write. endMorphGesture() works the rows out again, so
// the held copies must stay the same between the two calls or the begins and ends won't pair up.
void BottomStrip::beginMorphGesture(lumo::instrument::ParamStore& store) {
    morphGestureOpen_ = true;
    for (int row = 0; row < lumo::instrument::kParamCount; ++row)
        if (differs(static_cast<std::size_t>(row))) store.beginGesture(row);
}

void BottomStrip::endMorphGesture(lumo::instrument::ParamStore& store) {
    morphGestureOpen_ = false;
    for (int row = 0; row < lumo::instrument::kParamCount; ++row)
        if (differs(static_cast<std::size_t>(row))) store.endGesture(row);
}

void BottomStrip::drawMorph(const Rect& rect, EditorContext& context) {
    const float k = lumo::ui::scale();
    lumo::ui::Panel panel = lumo::ui::beginPanel(rect, "Morph");
    const Rect& c = panel.content;
    const float rowH = std::clamp(kMorphRowHeight * k, 0.0f, std::max(c.height, 0.0f));
    // Centred in the panel's height, with negative sizes taken as 0.
    const Rect row{c.x, c.y + (std::max(c.height, 0.0f) - rowH) * 0.5f, std::max(c.width, 0.0f), rowH};

    const bool heldA = isHeld(0);
    const bool heldB = isHeld(1);
    const std::string_view labelA = heldA ? "A held" : "Hold A";
    const std::string_view labelB = heldB ? "B held" : "Hold B";
    lumo::ui::ButtonOptions optionsA;
    optionsA.tooltip = "Hold the sound as it is now in A";
    lumo::ui::ButtonOptions optionsB;
    optionsB.tooltip = "Hold the sound as it is now in B";
    // Measured from the current label, as "Hold A" and "A held" may differ in width. A is served
    // first, and B gets at most what A leaves.
    const float widthA = std::min(lumo::ui::buttonSize(labelA, optionsA).x, row.width);
    const float widthB = std::min(lumo::ui::buttonSize(labelB, optionsB).x, std::max(row.width - widthA, 0.0f));
    const Rect rectA{row.x, row.y, widthA, row.height};
    const Rect rectB{row.x + row.width - widthB, row.y, widthB, row.height};
    if (lumo::ui::button("morphA", rectA, labelA, optionsA)) hold(0, *context.store);
    if (lumo::ui::button("morphB", rectB, labelB, optionsB)) hold(1, *context.store);

    const float inset = kFaderInset * k;
    const float faderX = rectA.x + rectA.width + inset;
    // Fills the room between the buttons: a row of 300 with buttons of 60 at scale 1 gives a fader
    // from 68 to 232, 164 wide.
    const Rect faderRect{faderX, row.y, std::max(rectB.x - inset - faderX, 0.0f), row.height};
    // Asked again instead of using heldA and heldB, because a click on either button above may
    // have filled the second side in this frame.
    const bool ready = isHeld(0) && isHeld(1);
    // The fader edits this copy; amount_ itself changes in setMorphAmount, after the NaN check and
    // the clamp.
    float value = amount_;
    lumo::instrument::ParamStore* store = context.store;
    lumo::ui::FloatParam param(&value, morphInfo(),
                               {[this, store] { beginMorphGesture(*store); }, [this, store] { endMorphGesture(*store); }});
    lumo::ui::FaderOptions options;
    options.sizing = lumo::ui::Sizing{2, 0.0f}; // the whole room between the buttons
    options.colour = kAccentColour;
    options.disabled = !ready;
    options.tooltip = ready ? "Blend between the sounds in A and B" : "Hold a sound in A and another in B first";
    if (lumo::ui::fader("morph", faderRect, param, options).changed) setMorphAmount(*context.store, value);
    lumo::ui::endPanel(panel);
}

void BottomStrip::drawMacros(const Rect& rect, EditorContext& context) {
    const float k = lumo::ui::scale();
    lumo::ui::Panel panel = lumo::ui::beginPanel(rect, "Macros");
    for (std::size_t i = 0; i < kMacroSlots.size(); ++i) {
        const Rect column = lumo::ui::splitRect(panel.content, static_cast<int>(i), static_cast<int>(kMacroSlots.size()));
        const float chipW = std::min(kChipWidth * k, std::max(column.width, 0.0f));
        const float chipH = std::min(kChipHeight * k, std::max(column.height, 0.0f));
        // Centred in its column, and shrunk to fit when the column is smaller than the chip.
        const Rect chip{column.x + (std::max(column.width, 0.0f) - chipW) * 0.5f, column.y, chipW, chipH};
        const std::string chipId = "macroChip" + std::to_string(i);
        sourceChip(chipId.c_str(), chip, kMacroSlots[i].source, nullptr);

        // The chip above names the macro; a name of its own stands in a row
        // of its own between them, at the size of the page's labels, and the
        // knob keeps the rest for its dial and value.
        Rect knobArea{column.x, column.y + chipH, column.width, std::max(column.height - chipH, 0.0f)};
        // Stays empty without an engine, and then the knob is labelled by number, "Macro 1" for
        // the first slot.
        std::string name;
        if (context.engine != nullptr) name = context.engine->macroName(static_cast<std::uint32_t>(i));
        if (!name.empty())
            lumo::ui::drawLabel(ImGui::GetWindowDrawList(), knobArea.cutTop(kMacroNameHeight * k), name, 1,
                                palette(Col::TextDim), 1);
        const std::string label = name.empty() ? "Macro " + std::to_string(i + 1) : name;
        paramKnob(knobArea, context, kMacroSlots[i].row, label.c_str(), nullptr, false);
    }
    lumo::ui::endPanel(panel);
}

void BottomStrip::drawMaster(const Rect& rect, EditorContext& context) {
    const float k = lumo::ui::scale();
    lumo::ui::Panel panel = lumo::ui::beginPanel(rect, "Master");
    Rect c = panel.content;
    c.width = std::max(c.width, 0.0f);
    c.height = std::max(c.height, 0.0f);
    // Each share is taken of what is left: a width of 250 gives 90 to the readouts, then 0.44 *
    // 160 = 70.4 to the tuning and 89.6 to the volume.
    const Rect readout = c.cutRight(c.width * 0.36f);
    const Rect tune = c.cutRight(c.width * 0.44f);

    paramKnob(c, context, kVolumeRow, "Volume", nullptr);

    StoreParam tuneParam(context.store, kMasterTuneRow, &context.openGestures);
    lumo::ui::SliderOptions sliderOptions;
    sliderOptions.label = "TUNE";
    sliderOptions.tooltip = lumo::instrument::paramDefs[kMasterTuneRow].help;
    const float sliderH = std::min(lumo::ui::sliderSize(sliderOptions).y, tune.height);
    const float sliderW = std::max(tune.width - 8.0f * k, 0.0f);
    const Rect slider{tune.x + (tune.width - sliderW) * 0.5f, tune.y + (tune.height - sliderH) * 0.5f, sliderW, sliderH};
    const lumo::ui::SliderResult moved = lumo::ui::slider("masterTune", slider, tuneParam, sliderOptions);
    context.markArea("knob/master_tune", slider);
    // The slider takes source drops for its own row, and a right click on it asks the movement
    // editor for that same row.
    acceptSourceDrop(context, slider, kMasterTuneRow);
    if (moved.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right) && context.movement != nullptr)
        context.movement->request(kMasterTuneRow, slider);

    // The full 80 units split into two blocks of 40, the height drawReadout is laid out for.
    const float blockH = std::min(kReadoutHeight * k, readout.height);
    const float top = readout.y + (readout.height - blockH) * 0.5f;
    const Rect upper{readout.x, top, readout.width, blockH * 0.5f};
    const Rect lower{readout.x, top + blockH * 0.5f, readout.width, blockH * 0.5f};
    // Relaxed loads are enough for display: voices, block count and load are read separately and
    // need not stem from the same block.
    const std::uint32_t voices =
        context.snapshot != nullptr ? context.snapshot->activeVoices.load(std::memory_order_relaxed) : 0u;
    drawReadout(upper, std::to_string(voices) + " / " + std::to_string(kVoiceCount),
                voices > 0 ? palette(Col::Text) : palette(Col::TextDim), "voices");
    // The last block's load while blocks come; none once they stop.
    const bool rendering =
        context.snapshot != nullptr &&
        rendering_.update(context.snapshot->blocks.load(std::memory_order_relaxed), ImGui::GetTime());
    // rendering can be true only with a snapshot present, so the pointer needs no second test
    // here.
    const LoadReadout load =
        rendering ? loadReadout(context.snapshot->load.load(std::memory_order_relaxed)) : idleLoadReadout();
    drawReadout(lower, load.text, load.colour, "CPU");
    lumo::ui::endPanel(panel);
}

} // namespace lumo::editor
