/*
 * Turns the live state of the engine and the parameter store into a strip of six chips with one of
 * three sub-pages below it, and turns clicks there back into store writes. PerformTab::draw runs
 * the header first and then the sub-page that subPage names, so both work on the same frame's
 * choice. The form rows share one pattern: labelledRow cuts a strip from the caller's rectangle
 * and the control fills what is left, so the order of calls is the order on screen. Apart from
 * subPage and the script page, the tab keeps no state between frames; everything else is read
 * again on each draw.
 */
#include "editor/pages/perform_page.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "editor/pages/legible.h"
#include "editor/knobs/param_knob.h"
#include "editor/view/editor_context.h"
#include "engine/dsp/synth/script_runtime_interface.h"
#include "engine/dsp/synth/synth_engine.h"
#include "engine/synth_view.h"
#include "engine/param_store.h"
#include "engine/param_table.h"
#include "engine/params.h"
#include "ui/core/colour.h"
#include "ui/core/context.h"
#include "ui/param/param.h"
#include "ui/text/text.h"
#include "ui/theme/palette.h"
#include "ui/widgets/interact.h"
#include "ui/widgets/list.h"
#include "ui/widgets/selectors.h"
#include "ui/widgets/switches.h"

namespace lumo::editor {

using lumo::ui::Col;
using lumo::ui::palette;

namespace {

using lumo::instrument::ParamRow;
using lumo::ui::Rect;

// The arpeggiator's step row is left out when a short page leaves it less than this.
constexpr float kMinStepRow = 16.0f;
// The chord panel's four rows and the key panel's three, with their frames.
constexpr float kChordPanelHeight = 168.0f;
// labelledRow takes 32 units a row (24 and the 8 gap), so four rows make 128 and three make 96;
// the other 40 in both heights is the frame. A row added to either panel needs 32 more here, or it
// runs out of the panel.
constexpr float kKeyPanelHeight = 136.0f;

// Switches are stored as floats, so the test is against the middle of 0 and 1. A NaN compares
// false and reads as off.
bool isOn(const EditorContext& ctx, int row) { return ctx.store->get(row) > 0.5f; }

// Indexes the table without a range check, so the row must be a real one and never the "no
// parameter" value.
const char* helpOf(int row) { return lumo::instrument::paramDefs[static_cast<std::size_t>(row)].help; }

// The fixed half of a chip; the live half is the PerformChip of the same index.
struct ChipRow {
    const char* tooltip;
    bool clickable;
};
// The order must match performChips and the index tests in drawHeader: entry 5 is the MIDI out
// switch in all three places. A chip that is not clickable still shows its tooltip.
constexpr std::array<ChipRow, 6> kChipRows = {{
    {"The keys you play", false},
    {"Show the script", true},
    {"Show the chord and key", true},
    {"Show the arpeggiator", true},
    {"The voices that sound", false},
    {"Send the arpeggio, motif and script notes to the host as MIDI, to record them", true},
}};

// A choice row: segments of the parameter's labels, as wide as they ask.
void choiceSegments(const char* id, Rect& area, const char* label, EditorContext& ctx, int row,
                    std::span<const lumo::ui::IconPainter> icons = {}) {
    // The area comes in by reference and loses the row here, so calls one after another stack
    // downwards. The icons are only a span: the caller's array has to live until this returns.
    const Rect control = labelledRow(area, label);
    StoreParam param(ctx.store, static_cast<std::uint32_t>(row));
    lumo::ui::SegmentedOptions options;
    options.icons = icons;
    lumo::ui::segmentedParam(id, control, param, options);
}

// The label names the row on the left while the text stands on the button itself; the tooltip is
// the parameter's own help from the table.
void toggleRow(const char* id, Rect& area, const char* label, const char* text, EditorContext& ctx, int row) {
    const Rect control = labelledRow(area, label);
    StoreParam param(ctx.store, static_cast<std::uint32_t>(row));
    lumo::ui::ButtonOptions options;
    options.tooltip = helpOf(row);
    lumo::ui::paramToggleButton(id, control, text, param, options);
}

} // namespace

// At scale 1 a 300 wide area gives a 90 wide label and a control of 210 starting at x + 90. An
// area narrower than 90 gives all its width to the label and returns a control of width 0, never a
// negative one.
Rect labelledRow(Rect& area, const char* label) {
    const float k = lumo::ui::scale();
    Rect row = area.cutTop(24.0f * k);
    area.cutTop(8.0f * k);
    const float labelWidth = std::min(90.0f * k, row.width);
    lumo::ui::drawLabel(ImGui::GetWindowDrawList(), Rect{row.x, row.y, labelWidth, row.height}, label, 1, palette(Col::TextDim),
                        0);
    return Rect{row.x + labelWidth, row.y, row.width - labelWidth, row.height};
}

// Segments are numbered from 0 while the parameter starts at its own minimum, so the minimum is
// taken off on the way in and added on the way out. With a range of 1 to 4, a value of 3 selects
// segment 2, and choosing segment 0 writes 1. The smaller bound comes first even if the table
// gives the range reversed.
void integerSegments(const char* id, Rect& area, const char* label, EditorContext& ctx, std::uint32_t row) {
    const Rect control = labelledRow(area, label);
    StoreParam param(ctx.store, row);
    const lumo::ui::ParamInfo& info = param.info();
    const int lo = static_cast<int>(std::lround(std::min(info.min, info.max)));
    const int hi = static_cast<int>(std::lround(std::max(info.min, info.max)));
    std::vector<std::string> texts;
    for (int v = lo; v <= hi; ++v) texts.push_back(std::to_string(v));
    // The views point into texts, so they are made only after the last push_back: a growing vector
    // moves its strings and would leave earlier views dangling.
    std::vector<std::string_view> labels(texts.begin(), texts.end());
    const float value = param.value();
    // Rounding a NaN or an infinity to an integer has no defined result, so such a value becomes
    // -1, which matches no segment.
    int selected = std::isfinite(value) ? static_cast<int>(std::lround(value)) - lo : -1;
    const ImVec2 size = lumo::ui::segmentedSize(labels);
    const Rect box{control.x, control.y, std::min(size.x, control.width), control.height};
    lumo::ui::SegmentedOptions options;
    options.sizing = {2, 0.0f};
    if (lumo::ui::segmented(id, box, labels, selected, options))
        lumo::ui::editParam(param, static_cast<float>(lo + selected));
}

// The step counter may run past the cycle, so it is wrapped into it. With a length of 6 and step
// 8, cell 2 is lit, cells 0 to 5 are raised and 6 to 15 sunken. While the arpeggiator is off the
// cycle's length still shows, but no cell is lit.
std::uint32_t arpCellColour(std::int32_t cell, bool enabled, std::int32_t cycleLength, std::int32_t step) {
    const std::int32_t length = std::clamp(cycleLength, 0, 16);
    // At least 1, so that an empty cycle does not divide by zero. The cell < length tests use the
    // real length, so a length of 0 leaves every cell sunken.
    const std::int32_t m = std::max(length, 1);
    // The remainder of a negative number is negative in C++; adding m and wrapping again brings it
    // back into range, so step -1 in a cycle of 6 is cell 5.
    const std::int32_t current = ((step % m) + m) % m;
    if (enabled && cell < length && cell == current) return palette(Col::Accent);
    if (cell < length) return palette(Col::Raised);
    return palette(Col::Sunken);
}

void drawPatternIcon(ImDrawList* list, const Rect& r, ImU32 colour, std::int32_t pattern) {
    static constexpr std::array<std::array<int, 8>, 7> kLevels = {{
        {0, 1, 2, 3, 0, 1, 2, 3},
        {3, 2, 1, 0, 3, 2, 1, 0},
        {0, 1, 2, 3, 2, 1, 0, 1},
        {2, 0, 3, 1, 0, 2, 1, 3},
        {1, 3, 0, 2, 1, 3, 0, 2},
        {3, 2, 1, 0, 1, 2, 3, 2},
        {1, 3, 0, 2, 3, 0, 2, 1},
    }};
    if (list == nullptr) return;
    // The radius is also the margin, which keeps the dots inside the rectangle. At a height of 20
    // it is 1.8 and a level is 5.47 high, so level 3 has its centre 1.8 below the top edge, just
    // as level 0 sits 1.8 above the bottom.
    const float q = std::max(0.09f * r.height, 1.5f);
    const float bottom = r.y + r.height;
    const float rise = (r.height - 2.0f * q) / 3.0f;
    // Pattern 7 has no line in kLevels, which ends at 6, so it has to be drawn before the table is
    // indexed.
    if (pattern == 7) {
        for (int j = 0; j < 4; ++j)
            list->AddCircleFilled(ImVec2(r.x + r.width * 0.5f, bottom - q - static_cast<float>(j) * rise), q, colour);
        return;
    }
    if (pattern < 0 || pattern > 6) return;
    for (int i = 0; i < 8; ++i) {
        const float x = r.x + q + (r.width - 2.0f * q) * static_cast<float>(i) / 7.0f;
        const float y = bottom - q - static_cast<float>(kLevels[static_cast<std::size_t>(pattern)][i]) * rise;
        list->AddCircleFilled(ImVec2(x, y), q, colour);
    }
}

const std::array<PatternIcon, 8>& patternIcons() {
    // A function-local static: the icons are built on the first call and the reference stays good
    // for the rest of the run. Each closure copies its index, because the loop variable is gone by
    // the time an icon is painted.
    static const std::array<PatternIcon, 8> icons = [] {
        std::array<PatternIcon, 8> out;
        for (std::int32_t i = 0; i < 8; ++i)
            out[static_cast<std::size_t>(i)] = [i](ImDrawList* list, const Rect& r, ImU32 colour) {
                drawPatternIcon(list, r, colour, i);
            };
        return out;
    }();
    return icons;
}

// Reads the engine and the store without testing them for null; PerformTab::draw makes that test
// before it draws the header, and any other caller must do the same.
std::array<PerformChip, 6> performChips(const EditorContext& ctx) {
    std::array<PerformChip, 6> chips;
    const lumo::instrument::SynthView& engine = *ctx.engine;

    const std::uint32_t held = engine.heldKeyCount();
    chips[0] = {"Keys", held < 1 ? std::string("-") : std::to_string(held) + " held", true};

    // An empty script is no script (the Script page says so), though the
    // runtime runs its empty program.
    auto* runtime = engine.script();
    const bool running = runtime != nullptr && runtime->running() && !engine.scriptSource().empty();
    chips[1] = {"Script", running ? "running" : "none", running};

    const bool chord = isOn(ctx, ParamRow::chord_enabled);
    std::string chordValue = "off";
    // The keys are counted only while the chord switch is on. The count runs over the 128 MIDI
    // keys that are down, so with the switch on and nothing held the chip says "on" instead of "0
    // notes".
    if (chord) {
        int distinct = 0;
        for (std::int32_t key = 0; key < 128; ++key)
            if (engine.isKeyDown(key)) ++distinct;
        chordValue = distinct < 1 ? std::string("on") : std::to_string(distinct) + " notes";
    }
    chips[2] = {"Chord", chordValue, chord};

    const bool arp = isOn(ctx, ParamRow::arp_enabled);
    chips[3] = {"Arp", arp ? "on" : "off", arp};

    const std::int32_t voices = engine.activeVoiceCount();
    chips[4] = {"Voices", voices < 1 ? std::string("-") : std::to_string(voices) + " playing", voices > 0};

    const bool midiOut = isOn(ctx, ParamRow::midi_out);
    chips[5] = {"MIDI out", midiOut ? "sending" : "off", midiOut};
    return chips;
}

void PerformTab::draw(Rect area, EditorContext& ctx) {
    // The code below reads the engine and the store without further tests, so this line guards the
    // header and all sub-pages.
    if (ctx.engine == nullptr || ctx.store == nullptr) return;
    const float k = lumo::ui::scale();
    const Rect header = area.cutTop(64.0f * k);
    drawHeader(header, ctx);
    area.cutTop(10.0f * k);
    ctx.markArea("perform/sub", area);
    // This comes after drawHeader, so a click on a chip shows its sub-page in the same frame. A
    // value outside the three leaves the area blank.
    switch (subPage) {
    case kPerformScript: script.draw(area, ctx); break;
    case kPerformChord: drawChord(area, ctx); break;
    case kPerformArpeggiator: drawArpeggiator(area, ctx); break;
    default: break;
    }
}

void PerformTab::drawHeader(Rect header, EditorContext& ctx) {
    const float k = lumo::ui::scale();
    // The chips are a snapshot from before the clicks are handled: switching MIDI out below
    // changes the store at once, but the chip's text and frame follow on the next frame.
    const std::array<PerformChip, 6> chips = performChips(ctx);
    lumo::ui::Panel panel = lumo::ui::beginPanel(header, "");
    ImDrawList* list = panel.drawList;
    const Rect c = panel.content;
    const float gap = 24.0f * k;
    // Six chips share the width left by five gaps: 1000 units at scale 1 give (1000 - 120) / 6,
    // about 146.7 each. A strip narrower than its gaps gives 0.
    const float w = std::max((c.width - 5.0f * gap) / 6.0f, 0.0f);

    for (std::size_t i = 0; i < chips.size(); ++i) {
        const PerformChip& chip = chips[i];
        const ChipRow& row = kChipRows[i];
        const Rect r{c.x + static_cast<float>(i) * (w + gap), c.y, w, c.height};
        const bool selected = (i == 1 && subPage == kPerformScript) || (i == 2 && subPage == kPerformChord) ||
                              (i == 3 && subPage == kPerformArpeggiator);
        // The widget's id is made from the title, so the six titles must stay different from each
        // other.
        const std::string id = std::string("node") + chip.title;
        lumo::ui::HitTarget target;
        target.shape = 3;
        target.rect = r;
        target.grab = 8.0f;
        target.cursor = row.clickable ? ImGuiMouseCursor_Hand : ImGuiMouseCursor_Arrow;
        target.tooltip = row.tooltip;
        const lumo::ui::Interaction hit = lumo::ui::interact(id.c_str(), target);

        const std::uint32_t fill = selected ? palette(Col::Raised) : (row.clickable && hit.hovered ? palette(Col::ButtonHovered) : palette(Col::Button));
        list->AddRectFilled(ImVec2(r.x, r.y), ImVec2(r.x + r.width, r.y + r.height), lumo::ui::toImColour(fill),
                            4.0f * k);
        if (chip.active)
            list->AddRect(ImVec2(r.x, r.y), ImVec2(r.x + r.width, r.y + r.height), lumo::ui::toImColour(palette(Col::BorderActive)),
                          4.0f * k, 0, 1.0f * k);
        // The inset is held to half the chip's width here and half its height below, so the text
        // box of a tiny chip shrinks to nothing inside the chip and never turns inside out.
        const float inset = std::min(8.0f * k, r.width * 0.5f);
        const Rect inner{r.x + inset, r.y + std::min(inset, r.height * 0.5f), std::max(r.width - 2.0f * inset, 0.0f),
                         std::max(r.height - 2.0f * inset, 0.0f)};
        const float half = inner.height * 0.5f;
        lumo::ui::drawLabel(list, Rect{inner.x, inner.y, inner.width, half}, chip.title, 3,
                            selected || chip.active ? palette(Col::Text) : palette(Col::TextDisabled), 1);
        lumo::ui::drawLabel(list, Rect{inner.x, inner.y + half, inner.width, half}, chip.value, 0, palette(Col::TextDim), 1);

        if (hit.clicked && row.clickable) {
            if (i == 1) subPage = kPerformScript;
            if (i == 2) subPage = kPerformChord;
            if (i == 3) subPage = kPerformArpeggiator;
            if (i == 5) {
                StoreParam param(ctx.store, ParamRow::midi_out);
                // Writes the opposite of what the store holds now, not of the snapshot in chips.
                lumo::ui::editParam(param, isOn(ctx, ParamRow::midi_out) ? 0.0f : 1.0f);
            }
        }

        // Five arrows for six chips. Each leaves 4 units free at both ends of the 24 gap, so it is
        // 16 long, and its head takes the last 5.
        if (i + 1 < chips.size()) {
            const float y = r.y + r.height * 0.5f;
            const float x0 = r.x + r.width + 4.0f * k;
            const float x1 = r.x + r.width + gap - 4.0f * k;
            const ImU32 arrow = lumo::ui::toImColour(palette(Col::TextDisabled));
            list->AddLine(ImVec2(x0, y), ImVec2(x1, y), arrow, 1.5f * k);
            list->AddTriangleFilled(ImVec2(x1, y), ImVec2(x1 - 5.0f * k, y - 4.0f * k), ImVec2(x1 - 5.0f * k, y + 4.0f * k),
                                    arrow);
        }
    }
    lumo::ui::endPanel(panel);
}

void PerformTab::drawChord(Rect area, EditorContext& ctx) {
    const float k = lumo::ui::scale();
    // Too short for the two panels under each other (a strip below the page):
    // they sit side by side, each at its own height.
    Rect keyArea = area;
    // The panels need 168 + 10 + 136 = 314 units to stand under each other. Below that a 610 wide
    // area splits into two halves of 300, the second starting at 310. keyArea is set before the
    // chord panel cuts its height from area, so both panels start at the same top.
    if (area.height < (kChordPanelHeight + 10.0f + kKeyPanelHeight) * k) {
        const float half = std::max(area.width - 10.0f * k, 0.0f) * 0.5f;
        keyArea = Rect{area.x + half + 10.0f * k, area.y, half, area.height};
        area.width = half;
    }
    {
        StoreParam enable(ctx.store, ParamRow::chord_enabled);
        lumo::ui::Panel panel = lumo::ui::beginSwitchPanel(area.cutTop(kChordPanelHeight * k), "Chord", enable);
        Rect p = panel.content;
        choiceSegments("chordType", p, "Type", ctx, ParamRow::chord_type);
        choiceSegments("chordVoicing", p, "Voicing", ctx, ParamRow::chord_voicing);
        integerSegments("chordOctaves", p, "Octaves", ctx, ParamRow::chord_octaves);
        toggleRow("chordLatch", p, "Latch", "Latch", ctx, ParamRow::chord_latch);
        lumo::ui::endPanel(panel);
    }
    // Equal left edges mean the panels are stacked, since side by side the key panel starts at
    // least the gap further right. Only now does area hold what the chord panel left over, so the
    // copy taken above is replaced.
    if (keyArea.x == area.x) {
        area.cutTop(10.0f * k);
        keyArea = area;
    }
    lumo::ui::Panel panel = lumo::ui::beginPanel(keyArea.cutTop(kKeyPanelHeight * k), "Key");
    Rect p = panel.content;
    choiceSegments("scaleRoot", p, "Root", ctx, ParamRow::scale_root);
    {
        const Rect control = labelledRow(p, "Scale");
        StoreParam param(ctx.store, ParamRow::scale_type);
        lumo::ui::DropdownOptions options;
        options.sizing = {1, 220.0f};
        options.placeholder = "Choose...";
        options.emptyText = "Nothing to choose";
        lumo::ui::dropdownParam("scaleType", control, param, options);
    }
    choiceSegments("tuning", p, "Tuning", ctx, ParamRow::tuning_type);
    lumo::ui::endPanel(panel);
}

void PerformTab::drawArpeggiator(Rect area, EditorContext& ctx) {
    const float k = lumo::ui::scale();
    StoreParam enable(ctx.store, ParamRow::arp_enabled);
    lumo::ui::Panel panel = lumo::ui::beginSwitchPanel(area, "Arpeggiator", enable);
    Rect p = panel.content;

    const auto& icons = patternIcons();
    // The painters are a named local because choiceSegments receives only a span of them. Icon i
    // belongs to the label i of the pattern parameter, so the two orders must agree.
    const std::array<lumo::ui::IconPainter, 8> painters = {icons[0], icons[1], icons[2], icons[3],
                                                           icons[4], icons[5], icons[6], icons[7]};
    choiceSegments("arpPattern", p, "Pattern", ctx, ParamRow::arp_pattern, painters);
    choiceSegments("arpRate", p, "Rate", ctx, ParamRow::arp_rate);
    integerSegments("arpOctaves", p, "Octaves", ctx, ParamRow::arp_octaves);
    {
        const Rect control = labelledRow(p, "Tempo");
        // While the host's tempo is known it is shown as plain text and the slider is not drawn,
        // so arp_bpm cannot be edited here then; its stored value stays as it was.
        if (ctx.engine->hostTempoKnown()) {
            const std::string text =
                lumo::ui::formatFixed(ctx.engine->displayedTempo(), 1) + " BPM from the host";
            lumo::ui::drawLabel(panel.drawList, control, text, 2, palette(Col::TextDim), 0);
        } else {
            StoreParam param(ctx.store, ParamRow::arp_bpm);
            lumo::ui::SliderOptions options;
            options.tooltip = "The arpeggiator's tempo while no host plays one";
            const ImVec2 size = lumo::ui::sliderSize(options);
            lumo::ui::slider("arpBpm", Rect{control.x, control.y, std::min(size.x, control.width), control.height},
                             param, options);
        }
    }

    // From here the remaining height is shared out. At scale 1 with 400 units left, 55 percent
    // would be 220, so the knobs stop at 150; with 200 left they get 110, or their design height
    // if that is more. They never get more than is left.
    p.cutTop(8.0f * k);
    // A short page (a strip below it) keeps the knobs at their full size while
    // it can, their captions at the UI's text size; the step row below them
    // gives up its height first.
    const Rect knobs =
        p.cutTop(std::max(std::min(0.55f * p.height, 150.0f * k), std::min(kKnobDesignHeight * k, p.height)));
    // The row is split into seven equal columns: the five knobs take 0 to 4 and the Legato button
    // takes 5.
    struct KnobColumn {
        int row;
        const char* label;
    };
    constexpr std::array<KnobColumn, 5> kKnobs = {{
        {ParamRow::arp_gate, "Gate"},
        {ParamRow::arp_chance, "Chance"},
        {ParamRow::arp_vel_decay, "Cycle Fade"},
        {ParamRow::arp_ratchet, "Ratchet"},
        {ParamRow::arp_ratchet_decay, "Ratchet Fade"},
    }};
    const float ratchet = ctx.store->get(ParamRow::arp_ratchet);
    // The value is rounded as a count: 1.4 means one hit and nothing to fade, 1.5 rounds to 2. The
    // finite test comes first because lround has no defined result for NaN or infinity, and such
    // values count as no retriggers.
    const bool noRetriggers = !(std::isfinite(ratchet) && std::lround(ratchet) >= 2);
    for (std::size_t i = 0; i < kKnobs.size(); ++i) {
        // Index 4 is the Ratchet Fade entry of kKnobs; if the knobs are reordered, this number has
        // to move with it.
        const char* reason = (i == 4 && noRetriggers) ? "Ratchet is 1: there are no retriggers to fade." : nullptr;
        paramKnob(lumo::ui::splitRect(knobs, static_cast<int>(i), 7), ctx, static_cast<std::uint32_t>(kKnobs[i].row),
                  kKnobs[i].label, reason);
    }
    {
        const Rect column = lumo::ui::splitRect(knobs, 5, 7);
        StoreParam legato(ctx.store, ParamRow::arp_legato);
        lumo::ui::ButtonOptions options;
        options.tooltip = helpOf(ParamRow::arp_legato);
        const ImVec2 size = lumo::ui::buttonSize("Legato", options);
        const float w = std::min(size.x, column.width);
        const float h = std::min(24.0f * k, column.height);
        // Centres the button in its column both ways: a 60 wide button in a 100 wide column starts
        // 20 in. Its size was held to the column's above, so the offsets cannot be negative.
        const Rect button{column.x + (column.width - w) * 0.5f, column.y + (column.height - h) * 0.5f, w, h};
        lumo::ui::paramToggleButton("arpLegato", button, "Legato", legato, options);
    }

    p.cutTop(12.0f * k);
    const Rect steps = p.cutTop(std::min(90.0f * k, p.height));
    // The panel was begun above, so this early way out has to end it too.
    if (steps.height < kMinStepRow * k) {
        lumo::ui::endPanel(panel);
        return;
    }
    const bool enabled = isOn(ctx, ParamRow::arp_enabled);
    // Length and step are read once, before the loop. They are live engine values, and reading
    // them for each cell could light two cells or none in one frame.
    const std::int32_t length = ctx.engine->arpCycleLength();
    const std::int32_t step = ctx.engine->arpStep();
    // The row has sixteen places whatever the cycle's length: 640 units give cells of 40, drawn 36
    // wide at scale 1 because of the 2 unit inset on each side.
    const float cell = steps.width / 16.0f;
    const float inset = 2.0f * k;
    for (std::int32_t i = 0; i < 16; ++i) {
        const float x = steps.x + cell * static_cast<float>(i);
        panel.drawList->AddRectFilled(ImVec2(x + inset, steps.y + inset),
                                      ImVec2(x + cell - inset, steps.y + steps.height - inset),
                                      lumo::ui::toImColour(arpCellColour(i, enabled, length, step)), 4.0f * k);
    }
    lumo::ui::endPanel(panel);
}

} // namespace lumo::editor
