/*
 * Draws the effects page and turns clicks and drags on it into parameter edits. Each frame
 * EffectsTab::draw picks the rack layout, draws the rack and then the card. The rack goes first
 * because a click on one of its rows changes selectedEffect, which the card then reads. Values are
 * read from the store on each frame and edited through StoreParam or EffectPower; the tab itself
 * keeps the selection, the drag in progress, the rack geometry and the graph views. The drawing
 * methods below draw use context.store without a null check and rely on the one in draw.
 */
#include "editor/pages/effects_page.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "editor/pages/legible.h"
#include "editor/knobs/param_knob.h"
#include "editor/view/editor_context.h"
#include "engine/param_address.h"
#include "engine/param_store.h"
#include "engine/param_table.h"
#include "engine/params.h"
#include "plugin/core/patch_edits.h"
#include "plugin/gui/param_display.h"
#include "ui/core/colour.h"
#include "ui/core/context.h"
#include "ui/paint/paint.h"
#include "ui/text/text.h"
#include "ui/theme/contrast.h"
#include "ui/theme/palette.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/interact.h"
#include "ui/widgets/selectors.h"
#include "ui/widgets/switches.h"

namespace lumo::editor {

using lumo::ui::Col;
using lumo::ui::palette;

namespace {

using lumo::ui::Rect;
using R = lumo::instrument::ParamRow;
using Effect = lumo::dsp::EffectKind;

// Sizes are unscaled; the drawing code multiplies them by lumo::ui::scale(), usually held in a
// local named k.
constexpr float kRackWidth = 290.0f;
constexpr float kTwoColumnRackWidth = 500.0f;
constexpr float kPageGap = 10.0f;
// Three rows of 30, two gaps of 4, the title row and the insets.
constexpr float kVoicePanelHeight = 138.0f;
// kVoicePanelHeight is a literal that assumes this height and gap: 3 * 30 + 2 * 4 = 98, which
// leaves 40 for the title and insets. Change them together.
constexpr float kRowHeight = 30.0f;
constexpr float kRowGap = 4.0f;
constexpr float kModeRowHeight = 24.0f;
constexpr float kModeRowGap = 8.0f;
constexpr float kCaptionGap = 6.0f;      // between a choice row's caption and its choices
constexpr float kKnobRowMax = 170.0f;
// Upper limit of the graph's part of the card's content; drawCard lowers it when the knobs need
// the room.
constexpr float kGraphShare = 0.48f;
constexpr float kGraphGap = 12.0f;
constexpr int kKnobColumns = 7;
constexpr float kSwitchReserve = 24.0f;

// Runs parallel to kStepValues: the index of the chosen label picks the step count, and "Free"
// stands for 0.
constexpr std::array<std::string_view, 4> kStepLabels = {"Free", "8", "16", "32"};
constexpr std::array<std::int32_t, 4> kStepValues = {0, 8, 16, 32};
// The index is the value written to filt_dist_order, so swapping the labels would invert the
// meaning of stored sounds.
constexpr std::array<std::string_view, 2> kDistOrderLabels = {"Filter first", "Drive first"};

struct Knob {
    const char* label;
    int row;
};

// The row is split into seven columns however many knobs there are, so a knob keeps its width and
// place from effect to effect. Entries past the seventh are not drawn; the longest list in knobsOf
// has six.
void drawKnobRow(const Rect& row, EditorContext& context, const std::vector<Knob>& knobs) {
    if (row.width <= 0.0f || row.height <= 0.0f) return;
    for (std::size_t i = 0; i < knobs.size() && i < static_cast<std::size_t>(kKnobColumns); ++i)
        paramKnob(lumo::ui::splitRect(row, static_cast<int>(i), kKnobColumns), context,
                  static_cast<std::uint32_t>(knobs[i].row), knobs[i].label, nullptr);
}

bool synced(const EditorContext& context, int row) { return context.store->get(row) > 0.5f; }

// The knob rows A and B of an effect kind at the current sync settings.
void knobsOf(std::int32_t kind, const EditorContext& context, std::vector<Knob>& a, std::vector<Knob>& b) {
    // Both lists must come in empty: an effect with a single row leaves b untouched, and an
    // unknown kind leaves both as they are.
    switch (kind) {
    case effectKind(Effect::Texture):
        a = {{"Amount", R::texture_amount}, {"Size", R::texture_size}, {"Density", R::texture_density},
             {"Delay", R::texture_delay}, {"Scatter", R::texture_scatter}};
        break;
    case effectKind(Effect::Distortion): a = {{"Drive", R::dist_drive}, {"Mix", R::dist_mix}}; break;
    case effectKind(Effect::AutoFilter):
        a = {{"Position", R::autofilter_position}, {"Rate", R::autofilter_rate}, {"Depth", R::autofilter_depth},
             {"Reso", R::autofilter_reso}, {"Mix", R::autofilter_mix}};
        break;
    case effectKind(Effect::Chorus):
        a = {{"Rate", R::chorus_rate}, {"Depth", R::chorus_depth}, {"Mix", R::chorus_mix}};
        break;
    case effectKind(Effect::MultibandSat):
        a = {{"Low X", R::mbsat_low_xover}, {"High X", R::mbsat_high_xover}, {"Low Drive", R::mbsat_low_drive},
             {"Mid Drive", R::mbsat_mid_drive}, {"High Drive", R::mbsat_high_drive}};
        b = {{"Low Mix", R::mbsat_low_mix}, {"Mid Mix", R::mbsat_mid_mix}, {"High Mix", R::mbsat_high_mix},
             {"Mix", R::mbsat_mix}};
        break;
    case effectKind(Effect::Delay):
        // In sync one division replaces both the left and the right time, so the row goes from
        // four knobs to three and Feedback moves one column to the left.
        if (synced(context, R::delay_sync))
            a = {{"Division", R::delay_division}, {"Feedback", R::delay_feedback}, {"Mix", R::delay_mix}};
        else
            a = {{"Left", R::delay_time_l}, {"Right", R::delay_time_r}, {"Feedback", R::delay_feedback},
                 {"Mix", R::delay_mix}};
        break;
    case effectKind(Effect::Reverb):
        a = {{"Size", R::reverb_size}, {"Damp", R::reverb_damp}, {"Pre-delay", R::reverb_pre_delay},
             {"Gate", R::reverb_gate}, {"Mix", R::reverb_mix}};
        b = {{"Shimmer", R::reverb_shimmer_amount}, {"Pitch", R::reverb_shimmer_pitch},
             {"Shim Damp", R::reverb_shimmer_damp}};
        break;
    case effectKind(Effect::Eq):
        a = {{"Low", R::eq_low_gain}, {"Mid", R::eq_mid_gain}, {"High", R::eq_high_gain}};
        break;
    case effectKind(Effect::VolumeShaper):
        a = {{"Division", R::volshaper_division}, {"Phase", R::volshaper_phase}, {"Mix", R::volshaper_mix}};
        break;
    case effectKind(Effect::Tape): a = {{"Mix", R::tape_mix}}; break;
    case effectKind(Effect::Phaser):
        // Here the sync setting swaps only the first knob, so the other knobs stay in their
        // columns.
        a = {synced(context, R::phaser_sync) ? Knob{"Division", R::phaser_division} : Knob{"Rate", R::phaser_rate},
             {"Depth", R::phaser_depth}, {"Center", R::phaser_center}, {"Feedback", R::phaser_feedback}};
        b = {{"Stages", R::phaser_stages}, {"Spread", R::phaser_spread}, {"Mix", R::phaser_mix}};
        break;
    case effectKind(Effect::Flanger):
        a = {synced(context, R::flanger_sync) ? Knob{"Division", R::flanger_division} : Knob{"Rate", R::flanger_rate},
             {"Depth", R::flanger_depth}, {"Manual", R::flanger_manual}, {"Feedback", R::flanger_feedback}};
        b = {{"Spread", R::flanger_spread}, {"Mix", R::flanger_mix}};
        break;
    case effectKind(Effect::Disperser):
        a = {{"Center", R::disperser_center}, {"Amount", R::disperser_amount}, {"Pinch", R::disperser_pinch},
             {"Rate", R::disperser_rate}};
        b = {{"Depth", R::disperser_depth}, {"Spread", R::disperser_spread}, {"Mix", R::disperser_mix}};
        break;
    case effectKind(Effect::Stutter):
        a = {{"Grid", R::stutter_grid},     {"Interval", R::stutter_interval}, {"Offset", R::stutter_offset},
             {"Length", R::stutter_length}, {"Chance", R::stutter_chance},     {"Repeats", R::stutter_repeats}};
        b = {{"Decay", R::stutter_decay}, {"Pitch", R::stutter_pitch}, {"Ramp", R::stutter_ramp},
             {"Mix", R::stutter_mix}};
        break;
    default: break;
    }
}

// The distortion's place against the filters, right-aligned in what is left.
void distortionOrder(Rect& row, EditorContext& context) {
    lumo::ui::SegmentedOptions options;
    options.compact = true;
    // The width is capped to what the mode choices left over, so the control cannot spread back
    // over them. With 100 left and a natural width of 160, w is 100 and place starts at row.x.
    const float w = std::min(lumo::ui::segmentedSize(kDistOrderLabels, options).x, std::max(row.width, 0.0f));
    const Rect place{row.x + row.width - w, row.y, w, row.height};
    int selected = context.store->get(R::filt_dist_order) > 0.5f ? 1 : 0;
    if (lumo::ui::segmented("distOrder", place, kDistOrderLabels, selected, options)) {
        // Begin, set and end enclose the single write, making the click one complete edit.
        StoreParam order(context.store, R::filt_dist_order);
        order.beginEdit();
        order.setValue(static_cast<float>(selected));
        order.endEdit();
    }
}

// The step count belongs to the tab's shaper view and not to a store row, so it is assigned
// directly with no edit gesture. The reset goes through context.edits, since it replaces the whole
// drawn shape.
void volumeShaperModes(Rect& row, EffectsTab& tab, EditorContext& context) {
    lumo::ui::SegmentedOptions options;
    options.compact = true;
    const float w = lumo::ui::segmentedSize(kStepLabels, options).x;
    const Rect place = row.cutLeft(w);
    // Stays -1 when the view holds a count that is not in kStepValues, so no choice is marked; the
    // test after the control keeps -1 from being used as an index.
    int selected = -1;
    for (std::size_t i = 0; i < kStepValues.size(); ++i)
        if (kStepValues[i] == tab.views.shaper.steps) selected = static_cast<int>(i);
    if (lumo::ui::segmented("shaperSteps", place, kStepLabels, selected, options) && selected >= 0 &&
        selected < static_cast<int>(kStepValues.size()))
        tab.views.shaper.steps = kStepValues[static_cast<std::size_t>(selected)];
    row.cutLeft(8.0f * lumo::ui::scale());

    lumo::ui::ButtonOptions button;
    button.compact = true;
    button.alignX = 1;
    button.tooltip = "Back to the falling ramp a sidechain duck starts from";
    const Rect resetPlace = row.cutLeft(lumo::ui::buttonSize("Reset", button).x);
    // The button call stands before the null test so that the button is still drawn when there is
    // no edits object; a click then does nothing.
    if (lumo::ui::button("shaperReset", resetPlace, "Reset", button) && context.edits != nullptr) {
        lumo::instrument::DrawnShape ramp{};
        // The ramp starts at 1 and crosses 0 halfway, but stops one step short of -1 because it
        // divides by the size. A shape of four points would be 1, 0.5, 0, -0.5.
        for (std::size_t i = 0; i < ramp.size(); ++i)
            ramp[i] = 1.0f - 2.0f * static_cast<float>(i) / static_cast<float>(ramp.size());
        context.edits->setVolumeShape(ramp);
    }
}

} // namespace

// Caption, gap, choices and trailing gap are cut from the left of the row in that order, so calls
// on the same row line up side by side. The labels are views into the parameter's choices and hold
// no text of their own.
void segmentedRow(const char* id, Rect& row, EditorContext& context, std::uint32_t paramRow) {
    const auto& info = lumo::instrument::paramInfo(static_cast<int>(paramRow));
    std::vector<std::string_view> labels(info.choices.begin(), info.choices.end());
    lumo::ui::SegmentedOptions options;
    options.compact = true;
    // What the choices are about, in front of them: the parameter's name
    // without the effect's ("Stutter Reverse" reads "Reverse").
    const std::string_view name = info.name;
    // Only the first word is dropped, so an effect name of two words would leave its second word
    // in the caption. A name without a blank is shown whole.
    const std::size_t blank = name.find(' ');
    const std::string_view caption = blank == std::string_view::npos ? name : name.substr(blank + 1);
    lumo::ui::drawLabel(ImGui::GetWindowDrawList(), row.cutLeft(lumo::ui::measureText(caption, 1).x), caption, 1,
                        palette(Col::TextDim), 0);
    row.cutLeft(kCaptionGap * lumo::ui::scale());
    const Rect place = row.cutLeft(lumo::ui::segmentedSize(labels, options).x);
    StoreParam param(context.store, paramRow);
    lumo::ui::segmentedParam(id, place, param, options);
    row.cutLeft(16.0f * lumo::ui::scale());
}

// Works on the same shrinking row as segmentedRow, so the order of the calls is the order on
// screen.
void toggleRow(const char* id, Rect& row, const char* label, EditorContext& context, std::uint32_t paramRow) {
    lumo::ui::ButtonOptions options;
    options.compact = true;
    options.alignX = 1;
    options.tooltip = lumo::instrument::paramDefs[paramRow].help;
    const Rect place = row.cutLeft(lumo::ui::buttonSize(label, options).x);
    // The adapter lives only for this call; the state it shows and changes is in the store, at
    // paramRow.
    StoreParam param(context.store, paramRow);
    lumo::ui::paramToggleButton(id, place, label, param, options);
    row.cutLeft(8.0f * lumo::ui::scale());
}

bool EffectsTab::draw(const Rect& area, EditorContext& context) {
    // This has to come first, as everything drawn below dereferences the store.
    if (context.store == nullptr) return false;
    const float k = lumo::ui::scale();
    Rect rest = area;
    rest.width = std::max(rest.width, 0.0f);
    rest.height = std::max(rest.height, 0.0f);
    // A page too short for the twelve chain rows under each other (a strip
    // below it) lays them out in two columns of a wider rack.
    const float fullRack = kVoicePanelHeight + kPageGap + kPanelChromeHeight +
                           static_cast<float>(kChainSlots) * (kRowHeight + kRowGap) - kRowGap;
    // rackColumns must be set before drawRack, which uses it for the layout and for finding the
    // drop position. At scale 1 the full rack needs 138 + 10 + 12 * 34 - 4 = 552 plus the panel
    // chrome. The half unit of tolerance keeps a page of just that height from flipping to two
    // columns through rounding.
    rackColumns = rest.height + 0.5f < fullRack * k ? 2 : 1;
    const float rackWidth = rackColumns == 2 ? kTwoColumnRackWidth : kRackWidth;
    // A page narrower than the rack gives it the whole width; the card is then left with no width
    // and drawCard returns at once.
    const Rect rack = rest.cutLeft(std::min(rackWidth * k, rest.width));
    context.markArea("effect-rack", rack);
    rest.cutLeft(kPageGap * k);
    context.markArea("effect", rest);
    const bool follow = drawRack(rack, context);
    drawCard(rest, context);
    return follow;
}

// Draws the voice panel at its fixed height and gives the rest to the chain. The result is true
// only in a frame where the filter box was clicked; effect rows report nothing and change
// selectedEffect instead.
bool EffectsTab::drawRack(const Rect& area, EditorContext& context) {
    const float k = lumo::ui::scale();
    Rect rest = area;
    bool follow = false;

    lumo::ui::Panel voice = lumo::ui::beginPanel(rest.cutTop(kVoicePanelHeight * k), "Voice");
    {
        Rect rows = voice.content;
        drawRackRow(rows.cutTop(kRowHeight * k), kTextureEffect, context, -1);
        rows.cutTop(kRowGap * k);
        const bool driveFirst = context.store->get(R::filt_dist_order) > 0.5f;
        for (int i = 0; i < 2; ++i) {
            const Rect row = rows.cutTop(kRowHeight * k);
            // Puts the distortion on the first of the two lines when the drive comes first,
            // otherwise on the second; the filter box takes the other. With driveFirst false, i =
            // 0 gives the filter and i = 1 the distortion.
            if ((i == 0) == driveFirst) {
                drawRackRow(row, kDistortionEffect, context, -1);
            } else {
                lumo::ui::HitTarget target;
                target.rect = row;
                target.grab = 8.0f;
                target.cursor = ImGuiMouseCursor_Hand;
                target.tooltip = "The filters. Open Filter & Amp to shape them.";
                const auto in = lumo::ui::interact("filterNode", target);
                ImDrawList* list = ImGui::GetWindowDrawList();
                lumo::ui::rectOutline(list, row, in.hovered ? palette(Col::BorderActive) : palette(Col::Border), 4.0f * k, 1.0f);
                const Rect inner{row.x + 8.0f * k, row.y, std::max(row.width - 16.0f * k, 0.0f), row.height};
                lumo::ui::drawLabel(list, inner, "Filter", 2, palette(Col::Text), 0);
                lumo::ui::drawLabel(list, inner, "Filter & Amp >", 0, palette(Col::TextDim), 2);
                if (in.clicked) follow = true;
            }
            rows.cutTop(kRowGap * k);
        }
    }
    lumo::ui::endPanel(voice);

    rest.cutTop(kPageGap * k);
    lumo::ui::Panel master = lumo::ui::beginPanel(rest, "Master");
    // Stored before any chain row is drawn, because drawRackRow measures the pointer and places
    // the drop mark against it.
    chainArea = master.content;
    {
        // Read once into a local copy, so a drop that rewrites the order partway through the loop
        // does not change which rows are drawn in this frame.
        const EffectOrder order = effectOrderOf(readEffectOrder(*context.store));
        // Rounds up so that every slot finds a place: 12 rows in one column, (12 + 1) / 2 = 6 in
        // each of two. drawRackRow repeats this sum and must agree with it.
        const std::int32_t perColumn = (kChainSlots + rackColumns - 1) / rackColumns;
        const float columnWidth =
            std::max((master.content.width - static_cast<float>(rackColumns - 1) * kPageGap * k), 0.0f) /
            static_cast<float>(rackColumns);
        // Shares the height among the rows so that the gaps fit between them. At scale 1, a height
        // of 170 with 6 rows gives 174 / 6 - 4 = 25, and 6 * 25 + 5 * 4 is 170 again. Rows never
        // grow past their normal height.
        float rowHeight = std::clamp((master.content.height + kRowGap * k) / static_cast<float>(perColumn) - kRowGap * k,
                                    0.0f, kRowHeight * k);
        // A single column is chosen only when full rows fit, so they keep their exact height here.
        if (rackColumns == 1) rowHeight = kRowHeight * k;
        for (std::int32_t c = 0; c < rackColumns; ++c) {
            Rect rows{master.content.x + static_cast<float>(c) * (columnWidth + kPageGap * k), master.content.y,
                      columnWidth, master.content.height};
            // Fills the first column from top to bottom before the second: positions 0 to 5, then
            // 6 to 11.
            for (std::int32_t i = c * perColumn; i < std::min((c + 1) * perColumn, kChainSlots); ++i) {
                // order[i] is the engine's slot number and decides which effect is shown; i is its
                // place in the playing order and is what gets dragged. Mixing them up would move
                // the wrong effect.
                drawRackRow(rows.cutTop(rowHeight), effectKindOfSlot(static_cast<std::int32_t>(order[i])),
                            context, i);
                rows.cutTop(kRowGap * k);
            }
        }
    }
    lumo::ui::endPanel(master);
    return follow;
}

// Draws one row and handles its selection, power switch and, when slot is 0 or more, dragging.
// That slot is a position in the playing order, not the engine's slot number.
void EffectsTab::drawRackRow(const Rect& row, std::int32_t kind, EditorContext& context, std::int32_t slot) {
    const EffectDescriptor& d = effectDescriptor(kind);
    auto& store = *context.store;
    const bool on = store.get(static_cast<int>(d.bypassRow)) < 0.5f;
    const float k = lumo::ui::scale();
    const float side = std::max(std::min(row.height, row.width), 0.0f);
    // The ID comes from the effect's title and not from its position, so "card" and "power" stay
    // distinct between rows and an effect keeps its IDs when it moves.
    ImGui::PushID(d.title);

    lumo::ui::HitTarget target;
    // Leaves out the square at the left end, where the power switch sits, so that a click on the
    // switch does not also select or drag the row.
    target.rect = Rect{row.x + side, row.y, std::max(row.width - side, 0.0f), row.height};
    target.grab = 8.0f;
    target.dragAxis = 2;
    target.tooltip = d.description;
    const auto in = lumo::ui::interact("card", target);

    ImDrawList* list = ImGui::GetWindowDrawList();
    // Selection wins over hover. The chosen colour is also what the text of a switched-off row is
    // measured against below.
    const std::uint32_t background = kind == selectedEffect ? palette(Col::Raised) : in.hovered ? palette(Col::ButtonHovered) : palette(Col::Button);
    lumo::ui::rectFilled(list, row, background, 4.0f * k);

    EffectPower power(context.store, d.bypassRow);
    lumo::ui::paramSwitch("power",
                          Rect{row.x + 4.0f * k, row.y + 4.0f * k, std::max(side - 8.0f * k, 0.0f),
                               std::max(row.height - 8.0f * k, 0.0f)},
                          power, on ? "Switch off" : "Switch on");

    const Rect text{row.x + side + 8.0f * k, row.y, std::max(row.width - side - 16.0f * k, 0.0f), row.height};
    const auto& info = lumo::instrument::paramInfo(static_cast<int>(d.readoutRow));
    const std::string value = lumo::ui::format(info, store.get(static_cast<int>(d.readoutRow)));
    // A card that is off reads dimmer, but still at a glance on its ground,
    // the selected card's lighter one included.
    const std::uint32_t offInk = (palette(Col::Text) & 0x00FFFFFFu) | lumo::ui::offTextAlpha(palette(Col::Text), background) << 24;
    lumo::ui::drawLabel(list, text, value, 6, on ? palette(Col::TextDim) : offInk, 2);
    lumo::ui::drawLabel(list, text, d.title, 2, on ? palette(Col::Text) : offInk, 0);

    if (in.clicked) selectedEffect = kind;

    if (slot >= 0) {
        // Distance from one row's top to the next. It uses the actual row height, which may be
        // squeezed in two columns, and must match the steps drawRack takes.
        const float pitch = row.height + kRowGap * k;
        const ImVec2 pointer = in.pointer;
        const std::int32_t perColumn = (kChainSlots + rackColumns - 1) / rackColumns;
        // Column width plus the gap after it. At scale 1, a content width of 480 gives columns of
        // 235 and a pitch of (480 + 10) / 2 = 245.
        const float columnPitch = (chainArea.width + kPageGap * k) / static_cast<float>(rackColumns);
        std::int32_t column = 0;
        if (rackColumns > 1 && columnPitch > 0.0f) {
            const float raw = std::trunc((pointer.x - chainArea.x) / columnPitch);
            // Clamped before the cast, so a pointer far outside the rack gives the nearest column
            // and the conversion to an integer stays in range.
            column = std::isfinite(raw) ? static_cast<std::int32_t>(std::clamp(raw, 0.0f, 1.0f)) : 0;
        }
        // t is the position under the pointer, always within 0 to 11. In two columns, the third
        // row of the second column gives 1 * 6 + 2 = 8.
        std::int32_t t = 0;
        if (pitch > 0.0f) {
            const float raw = std::trunc((pointer.y - chainArea.y) / pitch);
            const float inColumn = std::isfinite(raw) ? std::clamp(raw, 0.0f, static_cast<float>(perColumn - 1)) : 0.0f;
            t = std::min(column * perColumn + static_cast<std::int32_t>(inColumn), kChainSlots - 1);
        }
        // The press ties the drag to this position; the mark and the drop below act only for the
        // row that matches it.
        if (in.pressed) dragFrom = slot;
        if (in.held && in.dragged && dragFrom == slot) {
            // The mark sits above the row the effect lands on (below it when moving down).
            const std::int32_t mark = t > slot ? t + 1 : t;
            // With two columns, dragging position 2 onto 5 gives mark 6, drawn at the top of the
            // second column. Mark 12, past the last row, would give column 2, so it is held to the
            // last column and drawn under its last row.
            const std::int32_t markColumn = std::min(mark / perColumn, rackColumns - 1);
            const float x = chainArea.x + static_cast<float>(markColumn) * columnPitch;
            // Moves the line up into the middle of the gap of 4 above the marked row.
            const float y = chainArea.y + static_cast<float>(mark - markColumn * perColumn) * pitch - 2.0f * k;
            ImGui::GetForegroundDrawList()->AddLine(ImVec2(x, y), ImVec2(x + columnPitch - kPageGap * k * (rackColumns > 1 ? 1.0f : 0.0f), y),
                                                    lumo::ui::toImColour(palette(Col::Accent)), 2.0f * k);
        }
        if (in.released && dragFrom == slot) {
            if (in.dragged && t != slot) {
                // moveEffect takes the entry out before inserting it, so t is the position the
                // effect ends up at, whichever way it moves. The order is read again from the
                // store and converted back to a record, of which only the changed rows are
                // written.
                const EffectOrder moved = moveEffect(effectOrderOf(readEffectOrder(store)), slot, t);
                writeEffectOrder(store, orderRecordOf(moved));
            }
            // Cleared whether or not anything moved, so a plain click also ends the drag state.
            dragFrom = -1;
        }
    }
    ImGui::PopID();
}

// Stacks the graph, if the effect has one, above the controls inside a panel whose title carries
// the power switch. An area without size returns before the panel is begun, which keeps begin and
// end paired.
void EffectsTab::drawCard(const Rect& area, EditorContext& context) {
    if (area.width <= 0.0f || area.height <= 0.0f) return;
    const float k = lumo::ui::scale();
    const EffectDescriptor& d = effectDescriptor(selectedEffect);
    EffectPower power(context.store, d.bypassRow);
    lumo::ui::Panel panel = lumo::ui::beginSwitchPanel(area, d.title, power);
    Rect content = panel.content;
    if (hasEffectView(selectedEffect)) {
        // The graph yields first when the knob rows below it would shrink
        // past their legible height.
        const float controls = (kModeRowHeight + kModeRowGap + 2.0f * kLegibleKnobHeight) * k;
        // The graph takes 48 percent of the content or what the mode row, the gaps and two legible
        // knob rows leave over, whichever is less. On a short card this falls to 0 and the
        // controls keep the space.
        const float graphHeight =
            std::min(kGraphShare * content.height, std::max(content.height - kGraphGap * k - controls, 0.0f));
        const Rect graph = content.cutTop(graphHeight);
        drawEffectView(views, static_cast<std::uint32_t>(selectedEffect), graph, context);
        content.cutTop(kGraphGap * k);
    }
    drawControls(content, context);
    lumo::ui::endPanel(panel);
    // Placed in the panel's title row, with kSwitchReserve passed along for the switch that shares
    // it. The effect's id goes in as text, so the presets follow the selection.
    drawSectionPresets(effectPresets, "effectPresets", panelTitleRow(panel), context,
                       static_cast<std::uint32_t>(lumo::instrument::PatchScope::Effects), "Effect preset...",
                       std::string(effectId(selectedEffect)), kSwitchReserve);
}

void EffectsTab::drawControls(const Rect& area, EditorContext& context) {
    // effectDescriptor falls back to the texture for an unknown kind, but here such a kind draws
    // no controls at all.
    if (selectedEffect < 0 || selectedEffect >= kEffectKindCount) return;
    const float k = lumo::ui::scale();
    Rect rest = area;
    // Cut off even for effects without mode controls, so the knob rows start at the same height
    // for every effect.
    Rect mode = rest.cutTop(kModeRowHeight * k);
    rest.cutTop(kModeRowGap * k);
    // Both knob rows get the same height, at most 170 each at scale 1. A rest of 300 gives two
    // rows of 150; a rest of 400 gives two of 170 and leaves 60 empty below.
    const float a = std::min(0.5f * std::max(rest.height, 0.0f), kKnobRowMax * k);
    const Rect rowA = rest.cutTop(a);
    const Rect rowB = rest.cutTop(a);

    switch (selectedEffect) {
    case effectKind(Effect::Distortion):
        // Must come before distortionOrder, which aligns itself to the right in whatever this call
        // leaves of the row.
        segmentedRow("distMode", mode, context, R::dist_mode);
        distortionOrder(mode, context);
        break;
    case effectKind(Effect::Chorus): segmentedRow("chorusMode", mode, context, R::chorus_mode); break;
    case effectKind(Effect::Delay): toggleRow("delaySync", mode, "Sync", context, R::delay_sync); break;
    case effectKind(Effect::Reverb): toggleRow("reverbLong", mode, "Long", context, R::reverb_long_mode); break;
    case effectKind(Effect::VolumeShaper): volumeShaperModes(mode, *this, context); break;
    case effectKind(Effect::Phaser):
        segmentedRow("phaserMode", mode, context, R::phaser_mode);
        toggleRow("phaserSync", mode, "Sync", context, R::phaser_sync);
        break;
    case effectKind(Effect::Flanger):
        segmentedRow("flangerMode", mode, context, R::flanger_mode);
        toggleRow("flangerSync", mode, "Sync", context, R::flanger_sync);
        toggleRow("flangerTzf", mode, "Through zero", context, R::flanger_tzf);
        break;
    case effectKind(Effect::Disperser): segmentedRow("disperserMode", mode, context, R::disperser_mode); break;
    case effectKind(Effect::Stutter):
        segmentedRow("stutterMode", mode, context, R::stutter_mode);
        segmentedRow("stutterReverse", mode, context, R::stutter_reverse);
        toggleRow("stutterHold", mode, "Hold", context, R::stutter_hold);
        break;
    default: break;
    }

    // Filled after the mode row has run, so a sync change already written to the store shows the
    // matching knobs in the same frame. An empty second list leaves its row blank without giving
    // its space to the first.
    std::vector<Knob> knobsA, knobsB;
    knobsOf(selectedEffect, context, knobsA, knobsB);
    drawKnobRow(rowA, context, knobsA);
    drawKnobRow(rowB, context, knobsB);
}

} // namespace lumo::editor
