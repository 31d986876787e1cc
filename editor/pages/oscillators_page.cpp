/*
 * Draws the Oscillators page and turns clicks into parameter edits. On each call, draw splits the
 * area into a right-hand column and a main part, and decides from the space at hand how dense both
 * must be. Those decisions live in compactColumn_, choicesInTitles_ and singleTuningRow_, which
 * the panel methods read later in the same call, so they must be set before any panel is drawn.
 * The main part follows selectedTab: FM fills it with one panel, while an oscillator shares it
 * between its knobs and the wavetable source. A table of parameter rows per oscillator lets the
 * same code serve all three, and values are read from the store afresh on each draw.
 */
#include "editor/pages/oscillators_page.h"

#include <cmath>
#include <span>
#include <string_view>

#include <imgui.h>

#include "editor/knobs/param_knob.h"
#include "editor/pages/legible.h"
#include "editor/pages/oscillators_layout.h"
#include "editor/view/editor_context.h"
#include "engine/param_address.h"
#include "engine/param_store.h"
#include "engine/param_table.h"
#include "ui/text/text.h"
#include "ui/theme/palette.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/list.h"
#include "ui/widgets/selectors.h"
#include "ui/widgets/switches.h"

namespace lumo::editor {

using lumo::ui::Col;
using lumo::ui::palette;

namespace {

using instrument::ParamRow;
using lumo::ui::Rect;
using namespace osclayout;

constexpr float kGap = 10.0f;          // between the page's panels
constexpr float kRightColumn = 250.0f; // sub, noise and voice
constexpr float kControlRow = 24.0f;   // header rows and segmented controls
constexpr float kOscillatorRowGap = 8.0f;
// The voice panel around its knobs in the full layout: frame, choice row,
// bloom slider and their gaps; the full layout holds while its knobs keep
// this height.
constexpr float kVoiceFullChrome = kPanelChromeHeight + kControlRow + kOscillatorRowGap + 40.0f + kOscillatorRowGap;
// In units, compared with what is left of the voice panel after kVoiceFullChrome. Anything below
// it makes draw choose the compact column.
constexpr float kMinVoiceKnobs = 60.0f;
// The short column: the voice panel with its choice on top of one row of
// knobs, and the least height of the noise graph below its choice (room for
// its three handles to be told apart), inside the graph's 10-unit frame.
constexpr float kVoiceOneRow = kLegibleKnobPanelHeight + kControlRow + kOscillatorRowGap;
constexpr float kNoiseGraphLeast = 48.0f;
// Ten units on either side of the graph. With kNoiseGraphLeast it makes the 68 units below which
// the choices leave the panels' content.
constexpr float kNoiseGraphFrame = 20.0f;
// The stored mode value, the same 1 that lowerTuningRow handles as a case; the two must stay in
// step.
constexpr std::int32_t kSuperSaw = 1;
// What choosing SuperSaw sets up: a full stack of seven voices 35 cents apart.
constexpr float kSuperSawUnison = 7.0f;
constexpr float kSuperSawDetune = 35.0f;

// Builds one table entry by pasting the oscillator's number into the row names, so each name must
// exist for 1, 2 and 3. The values are positional: their order has to follow the members of
// OscillatorSlot, and a swap of two rows would still compile while a knob edits the wrong
// parameter. The degree row is an argument because only oscillator 2 passes a real one.
#define OSC_SLOT(n, label, degreeRow)                                                                             \
    OscillatorSlot {                                                                                              \
        label, ParamRow::osc##n##_mode, ParamRow::osc##n##_enabled, ParamRow::osc##n##_wt_pos,                    \
            ParamRow::osc##n##_tune, ParamRow::osc##n##_octave, ParamRow::osc##n##_semi, degreeRow,               \
            ParamRow::osc##n##_level, ParamRow::osc##n##_pan, ParamRow::osc##n##_stereo_width,                    \
            ParamRow::osc##n##_unison, ParamRow::osc##n##_detune, ParamRow::osc##n##_spread_curve,                \
            ParamRow::osc##n##_drift_amt, ParamRow::osc##n##_drift_rate, ParamRow::osc##n##_warp_mode,            \
            ParamRow::osc##n##_warp_amt, ParamRow::osc##n##_ss_mix,                                               \
            {ParamRow::osc##n##_ks_damping, ParamRow::osc##n##_ks_brightness, ParamRow::osc##n##_ks_pick_pos,     \
             ParamRow::osc##n##_ks_stretch, ParamRow::osc##n##_ks_pick_dir},                                      \
            {ParamRow::osc##n##_modal_damp, ParamRow::osc##n##_modal_inharm, ParamRow::osc##n##_modal_pos},       \
        {                                                                                                         \
            ParamRow::osc##n##_gran_density, ParamRow::osc##n##_gran_size, ParamRow::osc##n##_gran_position,      \
                ParamRow::osc##n##_gran_spray, ParamRow::osc##n##_gran_pitch_jitter,                              \
                ParamRow::osc##n##_gran_reverse, ParamRow::osc##n##_gran_source                                   \
        }                                                                                                         \
    }

// Places up to seven knobs in seven equal columns. An entry without a row leaves its column blank
// and the others don't close up, so a knob keeps its place whichever neighbours are absent.
void drawTuningKnobRow(const Rect& area, EditorContext& context, const std::array<TuningKnob, 7>& knobs) {
    for (int i = 0; i < 7; ++i) {
        const TuningKnob& k = knobs[static_cast<std::size_t>(i)];
        if (k.row >= kNoRow) continue;
        paramKnob(lumo::ui::splitRect(area, i, 7), context, k.row, k.label, nullptr);
    }
}

// The right end of a panel's title row, for a choice that moves up there.
Rect titleChoiceRow(const lumo::ui::Panel& panel) {
    // Derived from the panel's frame and not its content, so it can still be used after endPanel.
    const Rect row = lumo::ui::panelTitleRect(panel.frame);
    // Width kept free for the panel's own title. A title row narrower than this yields a zero
    // width, not a negative one.
    const float title = units(64.0f);
    return Rect{row.x + title, row.y, std::max(row.width - title, 0.0f), row.height};
}

} // namespace

// Indexed from 0, so OSC1 is entry 0. OSC1 and OSC3 carry kNoRow as their degree, which leaves the
// Degree column of their upper row empty.
const std::array<OscillatorSlot, 3> oscillatorSlots = {
    OSC_SLOT(1, "OSC1", kNoRow),
    OSC_SLOT(2, "OSC2", static_cast<std::uint32_t>(ParamRow::osc2_degree)),
    OSC_SLOT(3, "OSC3", kNoRow),
};
#undef OSC_SLOT

// Clamps the index, so the FM tab's index or a negative one still yields a valid entry: -1 gives
// OSC1 and anything above 2 gives OSC3. Callers that must tell FM apart have to test for it first.
const OscillatorSlot& oscillatorSlot(std::int32_t index) {
    return oscillatorSlots[static_cast<std::size_t>(std::clamp(index, 0, 2))];
}

// Gives the enabled states after an Alt-click. From {on, on, off}, index 1 gives {off, on, off};
// the same click again finds that oscillator already alone and turns all three on. The mix that
// was set before the solo is not remembered.
std::array<bool, 3> soloOscillators(const std::array<bool, 3>& current, std::int32_t index) {
    std::array<bool, 3> alone{false, false, false};
    alone[static_cast<std::size_t>(std::clamp(index, 0, 2))] = true;
    if (alone == current) return {true, true, true};
    return alone;
}

// Compares how large a knob could be drawn in the two layouts, each limited by the tighter of
// width and height. Stacked gives two columns but loses bloomRow of the height; shared gives three
// columns at full height. If a knob's design size were 60 by 80, a 240 by 100 area with a bloomRow
// of 48 would give min(2, 0.65) stacked and min(1.33, 1.25) shared, so they share. A tie stays
// stacked.
bool voiceKnobsShareRow(float width, float height, float bloomRow) {
    const float knobW = units(kKnobDesignWidth);
    const float knobH = units(kKnobDesignHeight);
    const float stacked = std::min(width / 2.0f / knobW, (height - bloomRow) / knobH);
    const float shared = std::min(width / 3.0f / knobW, height / knobH);
    return shared > stacked;
}

// The same seven knobs in every mode; lowerTuningRow supplies the part that depends on the mode.
std::array<TuningKnob, 7> upperTuningRow(const OscillatorSlot& s) {
    return {TuningKnob{"Tune", s.tune}, {"Octave", s.octave}, {"Semi", s.semi}, {"Degree", s.degree},
            {"Level", s.level},         {"Pan", s.pan},       {"Width", s.width}};
}

// Pads with kNoRow to seven entries, so both drawing paths can index the result without knowing
// the mode. Modes 0 and 1 agree in their first five knobs, which therefore stay put when switching
// between them. A mode outside 0 to 4, including the -1 that nearestInt returns for a value that
// is not finite, gives an empty row.
std::array<TuningKnob, 7> lowerTuningRow(const OscillatorSlot& s, std::int32_t mode) {
    const TuningKnob none{"", kNoRow};
    switch (mode) {
    case 0:
        // Wavetable mode is the one that offers the warp pair.
        return {TuningKnob{"Unison", s.unison}, {"Detune", s.detune}, {"Curve", s.curve},   {"Drift", s.drift},
                {"Drift Rate", s.driftRate},    {"Warp", s.warp},     {"Amount", s.warpAmount}};
    case 1:
        return {TuningKnob{"Unison", s.unison}, {"Detune", s.detune}, {"Curve", s.curve}, {"Drift", s.drift},
                {"Drift Rate", s.driftRate},    {"SS Mix", s.ssMix},  none};
    case 2:
        return {TuningKnob{"Damp", s.string[0]}, {"Bright", s.string[1]},    {"Pick", s.string[2]}, {"Stretch", s.string[3]},
                {"Direction", s.string[4]},      none, none};
    case 3:
        return {TuningKnob{"Damp", s.modal[0]}, {"Inharm", s.modal[1]}, {"Position", s.modal[2]}, none, none, none, none};
    case 4:
        return {TuningKnob{"Density", s.grains[0]}, {"Size", s.grains[1]},   {"Position", s.grains[2]},
                {"Spray", s.grains[3]},             {"Jitter", s.grains[4]}, {"Reverse", s.grains[5]},
                {"Source", s.grains[6]}};
    default:
        return {none, none, none, none, none, none, none};
    }
}

// Settles the column's density before drawing anything in it, then draws the column, then the part
// on the left. The FM tab returns early because it has no wavetable panel.
void OscillatorsTab::draw(const Rect& area, EditorContext& context, lumo::instrument::PresetSession* session) {
    Rect main = area;
    Rect column = main.cutRight(units(kRightColumn));
    main.cutRight(units(kGap));

    // The right-hand column: sub, noise and voice. Short of room (a strip
    // below the page), sub and voice keep one legible row of knobs each and
    // the noise graph takes the rest. The noise and voice choices stay at the
    // top of their panels while the graph keeps its least height below them;
    // on a shorter page they move into the title rows.
    const float subFull = column.height * 0.28f;
    // These three heights repeat the cuts of the full layout below, so a changed share must be
    // changed in both places. With a column of 600 at scale 1 and gaps of 10, sub gets 168, noise
    // (600 - 168 - 20) * 0.55 = 226.6 and voice the remaining 185.4.
    const float noiseFull = (column.height - subFull - 2.0f * units(kGap)) * 0.55f;
    const float voiceFull = column.height - subFull - noiseFull - 2.0f * units(kGap);
    // Tests the voice panel as the full layout would size it, so the result does not depend on
    // which layout was used last.
    compactColumn_ = voiceFull - units(kVoiceFullChrome) < units(kMinVoiceKnobs);
    // The graph's height if the choices stayed in the panels: the column less the sub panel, the
    // voice panel with its choice row, two gaps, and the noise panel's own chrome, choice row and
    // gap.
    const float noiseGraph = column.height - units(kLegibleKnobPanelHeight + kVoiceOneRow + 2.0f * kGap +
                                                   kPanelChromeHeight + kControlRow + kOscillatorRowGap);
    // Only a compact column can move the choices. At scale 1 a graph of 68 keeps them in place and
    // 67 moves them.
    choicesInTitles_ = compactColumn_ && noiseGraph < units(kNoiseGraphLeast + kNoiseGraphFrame);
    Rect rest = column;
    if (compactColumn_) {
        drawSub(rest.cutTop(units(kLegibleKnobPanelHeight)), context);
        rest.cutTop(units(kGap));
        // Voice is cut from the bottom before noise is drawn, so noise takes exactly what is left
        // between the two fixed panels. Moving the choices frees 32 units here and another 32
        // inside the noise panel, all of which go to the graph.
        const Rect voice = rest.cutBottom(units(choicesInTitles_ ? kLegibleKnobPanelHeight : kVoiceOneRow));
        rest.cutBottom(units(kGap));
        drawNoisePanel(rest, context);
        drawVoice(voice, context);
    } else {
        drawSub(rest.cutTop(subFull), context);
        rest.cutTop(units(kGap));
        // The gap below is subtracted before the 55 percent share is taken, as in noiseFull, so
        // noise and voice split only the height that panels can use.
        drawNoisePanel(rest.cutTop((rest.height - units(kGap)) * 0.55f), context);
        rest.cutTop(units(kGap));
        drawVoice(rest, context);
    }

    // Brings an out-of-range tab back before it picks a layout or an oscillator.
    selectedTab = std::clamp(selectedTab, 0, kFmTab);
    if (selectedTab == kFmTab) {
        context.markArea("oscillator", main);
        drawOscillatorPanel(main, context);
        return;
    }
    // Short of room, the two rows of tuning knobs become one row, so that
    // both the knobs and the wavetable panel below keep their legible size.
    const float twoRows = kPanelChromeWidth + kControlRow + kOscillatorRowGap + 2.0f * kLegibleKnobHeight;
    const float oneRow = kPanelChromeWidth + kControlRow + kOscillatorRowGap + kLegibleKnobHeight;
    // Both conditions must hold: the usual 52 percent share is too short for two rows, and the
    // width fits fourteen legible knobs side by side. A short but narrow page therefore keeps its
    // two rows.
    singleTuningRow_ = main.height * 0.52f < units(twoRows) &&
                       main.width >= units(14.0f * kLegibleKnobWidth + kPanelChromeWidth);
    Rect lower = main;
    // With a single row the knob panel gets a fixed height and the wavetable panel gains all the
    // rest; otherwise the split follows the page's height.
    const Rect upper = singleTuningRow_ ? lower.cutTop(units(oneRow)) : lower.cutTop(main.height * 0.52f);
    context.markArea("oscillator", upper);
    drawOscillatorPanel(upper, context);
    lower.cutTop(units(kGap));
    context.markArea("wavetable", lower);
    source.draw(lower, context, session, selectedTab);
}

void OscillatorsTab::drawOscillatorPanel(const Rect& area, EditorContext& context) {
    // Leaves before beginPanel, so that each panel begun is also ended.
    if (!area.hasArea()) return;
    lumo::ui::Panel panel = lumo::ui::beginPanel(area, "");
    Rect content = panel.content;
    // The header comes first because a click there can change selectedTab; the test below then
    // already draws the content of the new tab.
    drawHeader(content.cutTop(units(kControlRow)), context);
    content.cutTop(units(kOscillatorRowGap));
    if (selectedTab == kFmTab)
        drawFm(content, context);
    else
        drawTuning(content, context);
    lumo::ui::endPanel(panel);
}

// Cuts the row from the left for the tabs, mute buttons and presets, then from the right for the
// mode, whose label gets the space between. The FM tab stops before the mode.
void OscillatorsTab::drawHeader(const Rect& row, EditorContext& context) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    Rect r = row;
    static constexpr std::array<std::string_view, 4> kTabs = {"OSC1", "OSC2", "OSC3", "FM"};
    const Rect tabs = r.cutLeft(lumo::ui::tabStripSize(kTabs).x);
    // The tabs fill the row's height as it is: fitted to their 32-unit design
    // height they would shrink their labels with them.
    lumo::ui::TabOptions tabOptions;
    tabOptions.sizing = lumo::ui::Sizing{2, 0.0f};
    // The strip works on a copy, and selectedTab takes the result only when the strip reports a
    // change.
    int tab = selectedTab;
    if (lumo::ui::tabStrip("oscPages", tabs, kTabs, tab, tabOptions)) selectedTab = std::clamp(tab, 0, kFmTab);
    r.cutLeft(units(16.0f));

    lumo::ui::drawLabel(list, r.cutLeft(units(36.0f)), "Mute", 1, palette(Col::TextDim), 0);
    static constexpr const char* kMuteIds[3] = {"mute1", "mute2", "mute3"};
    static constexpr const char* kMuteLabels[3] = {"1", "2", "3"};
    static constexpr const char* kMuteTips[3] = {
        "Mute OSC1 without changing its level. Alt-click to hear it alone.",
        "Mute OSC2 without changing its level. Alt-click to hear it alone.",
        "Mute OSC3 without changing its level. Alt-click to hear it alone.",
    };
    // One snapshot taken before the buttons are drawn. The new states are worked out from it and
    // compared with it, so all three buttons show the states from the start of this pass.
    std::array<bool, 3> enabled{};
    for (std::size_t i = 0; i < 3; ++i)
        enabled[i] = context.store->get(static_cast<int>(oscillatorSlots[i].enabled)) > 0.5f;
    for (std::size_t i = 0; i < 3; ++i) {
        if (i > 0) r.cutLeft(units(4.0f));
        lumo::ui::ButtonOptions options;
        options.style = enabled[i] ? 0u : 2u;
        options.sizing = lumo::ui::Sizing{2, 0.0f};
        options.compact = true;
        options.alignX = 1;
        options.tooltip = kMuteTips[i];
        const Rect box = r.cutLeft(units(24.0f));
        context.markArea(kMuteIds[i], box);
        if (!lumo::ui::button(kMuteIds[i], box, kMuteLabels[i], options)) continue;
        std::array<bool, 3> next = enabled;
        // Alt turns the click into a solo, which can change several oscillators at once; a plain
        // click flips just this one.
        if (ImGui::GetIO().KeyAlt)
            next = soloOscillators(enabled, static_cast<std::int32_t>(i));
        else
            next[i] = !enabled[i];
        // Writes only the rows that differ, so an untouched oscillator gets no empty edit. With
        // OSC1 and OSC2 on, Alt-clicking 2 writes OSC1 alone.
        for (std::size_t k = 0; k < 3; ++k)
            if (next[k] != enabled[k]) setWhole(*context.store, oscillatorSlots[k].enabled, next[k] ? 1.0f : 0.0f);
    }
    r.cutLeft(units(16.0f));
    const Rect presetBox = r.cutLeft(units(160.0f));
    context.markArea("oscPresets", presetBox);
    drawSectionPresets(oscPresets, "oscPresets", presetBox, context,
                       static_cast<std::uint32_t>(lumo::instrument::PatchScope::Oscillators), "Osc preset...", {},
                       0.0f);

    // Needed before the lookup below, since oscillatorSlot would clamp the FM index and show
    // OSC3's mode.
    if (selectedTab == kFmTab) return;
    const OscillatorSlot& slot = oscillatorSlot(selectedTab);
    const Rect modeBox = r.cutRight(units(160.0f));
    r.cutRight(units(8.0f));
    lumo::ui::drawLabel(list, r, "Mode", 1, palette(Col::TextDim), 2);
    context.markArea("oscMode", modeBox);
    StoreParam mode(context.store, slot.mode);
    // Read ahead of the dropdown, which may change the stored value, so that the switch into
    // SuperSaw can be recognised.
    const int before = nearestInt(mode.value());
    lumo::ui::DropdownOptions options;
    options.placeholder = "Choose...";
    options.emptyText = "Nothing to choose";
    if (lumo::ui::dropdownParam("oscMode", modeBox, mode, options).changed) {
        const int now = nearestInt(mode.value());
        // Applies the stack only on entering SuperSaw. Choosing it again while it is active leaves
        // the user's own unison and detune alone. Each value is a complete gesture of its own,
        // made after the mode's edit.
        if (now == kSuperSaw && before != kSuperSaw) {
            setWhole(*context.store, slot.unison, kSuperSawUnison);
            setWhole(*context.store, slot.detune, kSuperSawDetune);
        }
    }
}

// Draws the selected oscillator's knobs in the arrangement draw chose through singleTuningRow_.
// The mode is read from the store here, after the header, so a mode picked in the header already
// decides the lower knobs.
void OscillatorsTab::drawTuning(const Rect& area, EditorContext& context) {
    const OscillatorSlot& slot = oscillatorSlot(selectedTab);
    const int mode = nearestInt(context.store->get(static_cast<int>(slot.mode)));
    if (singleTuningRow_) {
        // Fourteen columns: the upper row's seven, then the lower row's.
        const auto upper = upperTuningRow(slot);
        const auto lowerRow = lowerTuningRow(slot, mode);
        for (int i = 0; i < 14; ++i) {
            // Columns 0 to 6 take the upper row and 7 to 13 the lower one. In mode 0, column 9
            // reads lowerRow[2], which is Curve.
            const TuningKnob& k = i < 7 ? upper[static_cast<std::size_t>(i)] : lowerRow[static_cast<std::size_t>(i - 7)];
            // Skips the knob but not its column, as in drawTuningKnobRow.
            if (k.row >= kNoRow) continue;
            paramKnob(lumo::ui::splitRect(area, i, 14), context, k.row, k.label, nullptr);
        }
        return;
    }
    Rect lower = area;
    const Rect upper = lower.cutTop(area.height * 0.5f);
    drawTuningKnobRow(upper, context, upperTuningRow(slot));
    drawTuningKnobRow(lower, context, lowerTuningRow(slot, mode));
}

// Has no choice row, so one legible row of knobs is all the height this panel needs in the compact
// column.
void OscillatorsTab::drawSub(const Rect& area, EditorContext& context) {
    if (!area.hasArea()) return;
    lumo::ui::Panel panel = lumo::ui::beginPanel(area, "Sub");
    paramKnob(lumo::ui::splitRect(panel.content, 0, 2), context, ParamRow::sub_shape, "Shape", nullptr);
    paramKnob(lumo::ui::splitRect(panel.content, 1, 2), context, ParamRow::sub_level, "Level", nullptr);
    lumo::ui::endPanel(panel);
}

// Gives the filter choice either a row above the graph or the title row, as choicesInTitles_ says,
// and leaves the remaining content to drawNoise. Both places use the same widget id and edit the
// same parameter.
void OscillatorsTab::drawNoisePanel(const Rect& area, EditorContext& context) {
    if (!area.hasArea()) return;
    context.markArea("noise", area);
    lumo::ui::Panel panel = lumo::ui::beginPanel(area, "Noise");
    Rect content = panel.content;
    StoreParam mode(context.store, ParamRow::noise_filter_mode);
    if (!choicesInTitles_) {
        const Rect row = content.cutTop(units(kControlRow));
        context.markArea("noiseMode", row);
        lumo::ui::segmentedParam("noiseMode", row, mode);
        content.cutTop(units(kOscillatorRowGap));
    }
    drawNoise(content, context);
    lumo::ui::endPanel(panel);
    // In the title row, outside the content's clip.
    if (choicesInTitles_) {
        lumo::ui::SegmentedOptions options;
        options.alignX = 2;
        context.markArea("noiseMode", titleChoiceRow(panel));
        lumo::ui::segmentedParam("noiseMode", titleChoiceRow(panel), mode, options);
    }
}

// Has three arrangements: compact with everything in one row, full with one row, and full with the
// bloom slider below two knobs. The voice choice sits above the knobs unless the compact column
// has moved it to the title.
void OscillatorsTab::drawVoice(const Rect& area, EditorContext& context) {
    if (!area.hasArea()) return;
    context.markArea("voice", area);
    lumo::ui::Panel panel = lumo::ui::beginPanel(area, "Voice");
    Rect content = panel.content;
    StoreParam voiceMode(context.store, ParamRow::voice_mode);
    lumo::ui::SliderOptions bloomOptions;
    bloomOptions.label = "BLOOM";
    bloomOptions.tooltip = instrument::paramDefs[ParamRow::note_bloom_rate].help;
    // Measured after the label is set, since the options are what the size is worked out from. The
    // result serves both the shared row and the stacked layout.
    const ImVec2 bloomSize = lumo::ui::sliderSize(bloomOptions);
    StoreParam bloomRate(context.store, ParamRow::note_bloom_rate);
    // The two knobs and the bloom slider side by side.
    const auto oneRow = [&](const Rect& row) {
        paramKnob(lumo::ui::splitRect(row, 0, 3), context, ParamRow::osc_warmth, "Warm", nullptr);
        paramKnob(lumo::ui::splitRect(row, 1, 3), context, ParamRow::glide_time, "Glide", nullptr);
        const Rect cell = lumo::ui::splitRect(row, 2, 3);
        // Caps the slider at its cell's height and centres it: in a cell 60 high, a slider of 40
        // starts 10 below the top.
        const float h = std::min(bloomSize.y, cell.height);
        const Rect bloom{cell.x, cell.y + (cell.height - h) * 0.5f, cell.width, h};
        context.markArea("noteBloomRate", bloom);
        lumo::ui::slider("noteBloomRate", bloom, bloomRate, bloomOptions);
    };
    // The compact column always uses one row, without asking voiceKnobsShareRow, because its panel
    // height was reserved for exactly one row of knobs.
    if (compactColumn_) {
        // One row under the choice or, on a shorter page, with the choice in
        // the title row, outside the content's clip.
        if (!choicesInTitles_) {
            const Rect row = content.cutTop(units(kControlRow));
            context.markArea("voiceMode", row);
            lumo::ui::segmentedParam("voiceMode", row, voiceMode);
            content.cutTop(units(kOscillatorRowGap));
        }
        oneRow(content);
        // The panel has to end before the title choice is drawn, and on this path it ends here,
        // not at the bottom of the method.
        lumo::ui::endPanel(panel);
        if (choicesInTitles_) {
            lumo::ui::SegmentedOptions options;
            options.alignX = 2;
            context.markArea("voiceMode", titleChoiceRow(panel));
            lumo::ui::segmentedParam("voiceMode", titleChoiceRow(panel), voiceMode, options);
        }
        return;
    }
    {
        const Rect row = content.cutTop(units(kControlRow));
        context.markArea("voiceMode", row);
        lumo::ui::segmentedParam("voiceMode", row, voiceMode);
    }
    content.cutTop(units(kOscillatorRowGap));
    // The third argument is the height the stacked layout would lose, slider plus gap, and must
    // match the two cuts from the bottom made below.
    if (voiceKnobsShareRow(content.width, content.height, bloomSize.y + units(kOscillatorRowGap))) {
        oneRow(content);
        lumo::ui::endPanel(panel);
        return;
    }

    const Rect bloomRow = content.cutBottom(bloomSize.y);
    // The slider is centred in the left half, under the Warm knob. In a row 240 wide, a slider of
    // 100 starts 10 from the left; one wider than 120 is narrowed to 120.
    const float half = bloomRow.width * 0.5f;
    const float w = std::min(bloomSize.x, half);
    const Rect bloom{bloomRow.x + (half - w) * 0.5f, bloomRow.y, w, bloomRow.height};
    context.markArea("noteBloomRate", bloom);
    lumo::ui::slider("noteBloomRate", bloom, bloomRate, bloomOptions);
    // Has to come before the knobs are placed, so that they divide only the space above the slider
    // and its gap.
    content.cutBottom(units(kOscillatorRowGap));

    paramKnob(lumo::ui::splitRect(content, 0, 2), context, ParamRow::osc_warmth, "Warm", nullptr);
    paramKnob(lumo::ui::splitRect(content, 1, 2), context, ParamRow::glide_time, "Glide", nullptr);
    lumo::ui::endPanel(panel);
}

} // namespace lumo::editor
