/*
 * Draws the Sound page anew each frame and hands what the user changes to the sound model. draw()
 * splits the area into four panels; the Sound Map and the amount faders edit local copies of the
 * model's values and pass them on when a widget reports a change, while the Scan fader works on
 * the parameter store itself. The page keeps just what is being looked at: the shown category, the
 * open effect and the timbre pictures. Driver drops go to the lanes model and come back to the
 * caller as a true result. draw() also sets context_, through which three of the panels mark their
 * areas.
 */
#include "editor/simple/simple_sound_page.h"

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "editor/graphs/shape_previews.h"
#include "editor/knobs/param_knob.h"
#include "editor/simple/drivers_ui.h"
#include "editor/simple/simple_layout.h"
#include "editor/view/editor_context.h"
#include "engine/dsp/synth/synth_engine.h"
#include "engine/synth_view.h"
#include "presets/assets/factory_audio.h"
#include "ui/core/context.h"
#include "ui/paint/paint.h"
#include "ui/param/param.h"
#include "ui/text/text.h"
#include "ui/theme/palette.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/fader.h"
#include "ui/widgets/interact.h"
#include "ui/widgets/selectors.h"
#include "ui/widgets/switches.h"
#include "ui/widgets/xy_pad.h"

namespace lumo::editor {

using lumo::ui::Col;
using lumo::ui::palette;

// The first entry must equal a key of characterMaps(): drawCharacter looks the map up by it and
// leaves the row's space blank when there is no match. The same name finds the amount in the sound
// model.
const std::array<CharacterRow, 2> kCharacterRows = {{
    {"tone", "From glassy to murky: the filter's voicing", 30},
    {"density", "From one voice to a wall of them", 5},
}};

// Signposts, drawn over the pad with no hit area of their own. Both coordinates run 0 to 1 with y
// upwards, so Bass at (0.20, 0.70) sits left of the middle and above it: dark and fairly harsh.
const std::array<SoundMapPoint, 5> kSoundMapPoints = {{
    {"Bass", 0.20f, 0.70f},
    {"Lead", 0.72f, 0.72f},
    {"Pad", 0.25f, 0.28f},
    {"Keys", 0.52f, 0.48f},
    {"Pluck", 0.75f, 0.32f},
}};

namespace {

using lumo::ui::Rect;
using lumo::instrument::SimpleSound;

// Cast to the unsigned type of the table rows so that it compares directly with an effect's
// mixRow.
constexpr std::uint32_t kNoSoundRow = static_cast<std::uint32_t>(lumo::instrument::kNoParam);
constexpr int kPreviewPoints = 48;

using simple_layout::nonNegative;
using simple_layout::mark;

// The model's pick of an effect, or a fresh one (off, amount and character halfway).
SimpleSound::EffectPick pickOf(const SimpleSound& sound, const char* id) {
    // Returns a copy: an edit reaches the model when the caller passes the pick back through
    // setEffect.
    for (const SimpleSound::EffectPick& p : sound.effects())
        if (p.name == id) return p;
    // Built on each call for an effect the model has no pick of; merely drawing a chip therefore
    // adds nothing to the model.
    SimpleSound::EffectPick fresh;
    fresh.name = id;
    fresh.on = false;
    fresh.amount = 0.5f;
    fresh.variantPosition = 0.5f;
    return fresh;
}

// Compares the characters, not the pointers. Null when no entry has the id, which drawEffects
// turns into the hint to pick an effect.
const lumo::instrument::SimpleEffectEntry* findEffect(std::string_view id) {
    for (const auto& e : lumo::instrument::simpleEffects())
        if (id == e.id) return &e;
    return nullptr;
}

} // namespace

// Cuts the fixed panels off first, so Timbre and Sound Map take up every change of the window's
// height. At scale 1 an area of 900 by 600 leaves them 600 - 170 - 10 - 150 - 10 = 260 high, with
// 320 wide for Timbre and 900 - 320 - 10 = 570 for the map.
bool SimpleSoundPage::draw(const Rect& area, const EditorContext& context, SimpleSound& sound,
                           lumo::instrument::MovementLanes& lanes) {
    const float k = lumo::ui::scale();
    Rect rest = area;
    rest.width = nonNegative(rest.width);
    rest.height = nonNegative(rest.height);
    const Rect effects = rest.cutBottom(170.0f * k);
    rest.cutBottom(10.0f * k);
    const Rect character = rest.cutBottom(150.0f * k);
    rest.cutBottom(10.0f * k);
    const Rect timbre = rest.cutLeft(320.0f * k);
    rest.cutLeft(10.0f * k);
    const Rect map = rest;

    // Set before the panels, as the map, character and effect panels take no context parameter.
    // They test it for null and then skip their marks, so they can also be drawn without this
    // method.
    context_ = &context;
    drawTimbre(timbre, context, sound);
    drawSoundMap(map, sound);
    // Both results are stored before they are joined: calling the two methods inside the || would
    // leave one panel undrawn in the frame of a drop on the other.
    const bool characterDrop = drawCharacter(character, sound, lanes);
    const bool effectsDrop = drawEffects(effects, sound, lanes);
    return effectsDrop || characterDrop;
}

// The chips come first and the faders second, so a chip clicked in this frame already decides
// which effect the lower half shows. True when a driver was dropped on the amount; the character
// fader takes no drops.
bool SimpleSoundPage::drawEffects(const Rect& area, SimpleSound& sound, lumo::instrument::MovementLanes& lanes) {
    const float k = lumo::ui::scale();
    lumo::ui::Panel panel = lumo::ui::beginPanel(area, "Effects");
    Rect content = panel.content;
    const auto& catalogue = lumo::instrument::simpleEffects();
    bool dropped = false;

    // The chips, six a row.
    const std::size_t rows = (catalogue.size() + 5) / 6;
    const float gap = 4.0f * k;
    // Six chips have five gaps between them: a content width of 620 at scale 1 gives (620 - 20) /
    // 6 = 100 per chip.
    const float chipWidth = nonNegative((content.width - 5.0f * gap) / 6.0f);
    // The row count is rounded up: 13 effects give (13 + 5) / 6 = 3 rows, the last holding a
    // single chip and ended by the break below.
    for (std::size_t row = 0; row < rows; ++row) {
        const Rect line = content.cutTop(24.0f * k);
        content.cutTop(4.0f * k);
        float x = line.x;
        const float right = line.x + line.width;
        for (std::size_t col = 0; col < 6; ++col) {
            const std::size_t i = row * 6 + col;
            if (i >= catalogue.size()) break;
            const auto& effect = catalogue[i];
            SimpleSound::EffectPick pick = pickOf(sound, effect.id);
            const bool open = openEffect == effect.id;
            lumo::ui::ButtonOptions options;
            options.style = open ? 1u : 0u;
            options.sizing = {2, 1.0f};
            options.alignX = 1;
            options.tooltip = effect.description;
            // Limited to what is left of the line, so rounding can't push the last chip past the
            // edge. The upper bound must not drop below 0, since std::clamp needs its bounds in
            // order.
            const float w = std::clamp(chipWidth, 0.0f, nonNegative(right - x));
            const std::string id = std::string("fxChip") + effect.id;
            // A copy for the widget alone. What it holds after the call is not read; pick.on and
            // open, both from before the click, decide what the click does.
            bool shown = pick.on;
            if (context_ != nullptr) mark(*context_, "simple." + id, Rect{x, line.y, w, line.height});
            if (lumo::ui::toggleButton(id.c_str(), Rect{x, line.y, w, line.height}, effect.name, shown, options)) {
                // Off: on and shown. On but not shown: shown. On and shown: off, still shown.
                if (!pick.on) {
                    pick.on = true;
                    openEffect = effect.id;
                } else if (!open) {
                    openEffect = effect.id;
                } else {
                    pick.on = false;
                }
                // The pick goes back whole, amount and character included, so switching an effect
                // off and on again hands over the same settings.
                sound.setEffect(pick);
            }
            x += w + gap;
        }
    }
    content.cutTop(8.0f * k);

    // Looked up after the chips, as a click may just have changed openEffect.
    const lumo::instrument::SimpleEffectEntry* effect = findEffect(openEffect);
    ImDrawList* list = ImGui::GetWindowDrawList();
    if (effect == nullptr) {
        lumo::ui::drawLabel(list, content, "Pick an effect to hear it and shape it", 2, palette(Col::TextDim), 1);
    } else {
        // Read from the model again, not kept from the chip loop, so it includes an on or off that
        // was set a moment ago. An old copy passed to setEffect below would undo that click.
        SimpleSound::EffectPick pick = pickOf(sound, effect->id);
        // Which effect the faders below shape: its name, and what it does.
        Rect caption = content.cutTop(16.0f * k);
        content.cutTop(4.0f * k);
        if (context_ != nullptr) mark(*context_, "simple.fxCaption", caption);
        // The name gets its measured width, at most the whole caption, and the description
        // whatever remains after a gap of 8 units.
        const float nameWidth = std::min(lumo::ui::measureText(effect->name, 2).x, caption.width);
        lumo::ui::drawLabel(list, caption.cutLeft(nameWidth), effect->name, 2, palette(Col::Accent), 0);
        caption.cutLeft(8.0f * k);
        lumo::ui::drawLabel(list, caption, effect->description, 1, palette(Col::TextDim), 0);
        // Two equal halves around a gap of 16 units: 616 wide at scale 1 gives 300 each. An effect
        // that lacks one of the faders leaves its half empty, so the other keeps its place.
        const float half = nonNegative((content.width - 16.0f * k) / 2.0f);
        Rect right = content;
        const Rect left = right.cutLeft(half);
        right.cutLeft(16.0f * k);
        if (context_ != nullptr) {
            mark(*context_, "simple.fxAmount", left);
            mark(*context_, "simple.fxCharacter", right);
        }
        // Without a mix row there is no parameter to aim a lane at, so both the fader and the drop
        // area are left out.
        if (effect->mixRow != kNoSoundRow) {
            float amount = pick.amount;
            if (amountFader("fxAmount", left, "How much", amount, &effectAmountWords(),
                            "How much of the effect you hear")) {
                // The on flag travels along unchanged: moving the fader of an effect that is off
                // passes a new amount with on still false.
                pick.amount = amount;
                sound.setEffect(pick);
            }
            // Covers the same rectangle as the fader under an id of its own.
            const DriverDrop drop = acceptDriverDrop("fxAmount.drop", left);
            if (drop.dropped) {
                // The lane is keyed by the effect's mix row, so it belongs to the parameter behind
                // the fader and not to the pick in the sound model.
                lanes.addDriver({1, effect->mixRow}, drop.kind);
                dropped = true;
            }
        }
        // The character is one position across all the variants, whose names serve as the fader's
        // words; with no variants there is nothing to choose.
        if (!effect->variants.empty()) {
            std::vector<std::string> words;
            words.reserve(effect->variants.size());
            for (const auto& v : effect->variants) words.emplace_back(v.name);
            float character = pick.variantPosition;
            if (amountFader("fxCharacter", right, "Character", character, &words, nullptr)) {
                pick.variantPosition = character;
                sound.setEffect(pick);
            }
        }
    }
    lumo::ui::endPanel(panel);
    return dropped;
}

// Draws the tray that drivers are dragged from and, below it, the rows they can be dropped on.
// True when a row took one.
bool SimpleSoundPage::drawCharacter(const Rect& area, SimpleSound& sound, lumo::instrument::MovementLanes& lanes) {
    const float k = lumo::ui::scale();
    lumo::ui::Panel panel = lumo::ui::beginPanel(area, "Character");
    Rect content = panel.content;
    const Rect tray = content.cutTop(24.0f * k);
    if (context_ != nullptr) mark(*context_, "simple.characterTray", tray);
    driverChips("characterTray", tray);
    content.cutTop(8.0f * k);
    // The 2 stands for the size of kCharacterRows; a row added there needs this divisor changed
    // too, or it falls outside the panel.
    const float rowHeight = content.height / 2.0f;
    bool dropped = false;
    for (const CharacterRow& row : kCharacterRows) {
        // Cut before the map is looked up, so a row without a map leaves a gap and the next one
        // does not move up.
        const Rect r = content.cutTop(rowHeight);
        if (context_ != nullptr) mark(*context_, "simple.character." + std::string(row.mapName), r);
        const lumo::instrument::CharacterMap* map = nullptr;
        for (const auto& entry : lumo::instrument::characterMaps())
            if (entry.key == row.mapName) map = &entry.map;
        if (map == nullptr) continue;
        std::vector<std::string> words;
        words.reserve(map->steps.size());
        for (const auto& step : map->steps) words.push_back(step.label);
        // The middle, used while the model lists no amount under this name.
        float value = 0.5f;
        for (const auto& c : sound.character())
            if (c.name == row.mapName) value = c.amount;
        const std::string id = "character" + std::string(row.mapName);
        if (amountFader(id.c_str(), r, map->name.c_str(), value, &words, row.tooltip))
            sound.setCharacter(row.mapName, value);
        const std::string dropId = id + ".drop";
        const DriverDrop drop = acceptDriverDrop(dropId.c_str(), r);
        if (drop.dropped) {
            lanes.addDriver({1, row.laneRow}, drop.kind);
            dropped = true;
        }
    }
    lumo::ui::endPanel(panel);
    return dropped;
}

// Shows one category at a time. The category switch comes before the list, so a newly picked
// category is listed in the same frame, and the scan row is set aside before the timbres can use
// up the height.
void SimpleSoundPage::drawTimbre(const Rect& area, const EditorContext& context, SimpleSound& sound) {
    const float k = lumo::ui::scale();
    lumo::ui::Panel panel = lumo::ui::beginPanel(area, "Timbre");
    const auto& categories = lumo::instrument::timbreIndex().categories;
    // The panel must be ended on this path too. Going on with no categories would give the clamp
    // below an upper bound of -1 and index an empty list.
    if (categories.empty()) {
        lumo::ui::endPanel(panel);
        return;
    }
    // The model's category is followed when it changes, not in every frame. A user who looks
    // through another category while the sound stays as it is would otherwise be pulled back at
    // once.
    if (sound.timbreCategory() != seenCategory) {
        seenCategory = sound.timbreCategory();
        // A category the index does not have (an older preset's) keeps the shown one.
        for (std::size_t i = 0; i < categories.size(); ++i)
            if (categories[i].name == seenCategory) categoryIndex = static_cast<std::int32_t>(i);
    }
    // Keeps the index valid for categories[categoryIndex] below, whatever it held before.
    categoryIndex = std::clamp(categoryIndex, 0, static_cast<std::int32_t>(categories.size()) - 1);

    Rect content = panel.content;
    std::vector<std::string_view> names;
    names.reserve(categories.size());
    for (const auto& c : categories) names.emplace_back(c.name);
    int shown = categoryIndex;
    lumo::ui::SegmentedOptions segmentOptions;
    segmentOptions.sizing = {2, 1.0f};
    const Rect categoryRow = content.cutTop(24.0f * k);
    mark(context, "simple.timbreCategory", categoryRow);
    if (lumo::ui::segmented("timbreCategory", categoryRow, names, shown))
        categoryIndex = std::clamp(shown, 0, static_cast<std::int32_t>(categories.size()) - 1);
    content.cutTop(8.0f * k);

    // Asked before the list is drawn, so the first timbre clicked there gets its scan row in the
    // next frame. Without a timbre the list has the full height.
    const lumo::instrument::Timbre* current = sound.currentTimbre();
    Rect scan{};
    if (current != nullptr) scan = content.cutBottom(24.0f * 1.6f * k);

    const auto& category = categories[static_cast<std::size_t>(categoryIndex)];
    // A row is highlighted when both category and timbre name match; the name alone would also
    // light up a timbre of the same name in another category.
    const bool categoryCurrent = category.name == sound.timbreCategory();
    ImDrawList* list = ImGui::GetWindowDrawList();
    for (std::size_t i = 0; i < category.timbres.size(); ++i) {
        const lumo::instrument::Timbre& timbre = category.timbres[i];
        const Rect row = content.cutTop(34.0f * k);
        content.cutTop(4.0f * k);
        // Rows that no longer fit get no hit area and no picture.
        if (row.height <= 0.0f) continue;
        const bool isCurrent = categoryCurrent && timbre.name == sound.timbreName();
        const std::string id = "timbre" + std::to_string(i);
        mark(context, "simple." + id, row);
        lumo::ui::HitTarget target;
        target.rect = row;
        target.tooltip = "Play this timbre";
        const lumo::ui::Interaction hit = lumo::ui::interact(id.c_str(), target);
        const std::uint32_t fill = isCurrent ? palette(Col::Raised) : hit.hovered ? palette(Col::ButtonHovered) : palette(Col::Button);
        lumo::ui::rectFilled(list, row, fill, 4.0f);

        Rect inner{row.x + 8.0f * k, row.y + 4.0f * k, nonNegative(row.width - 16.0f * k),
                   nonNegative(row.height - 8.0f * k)};
        const Rect box = inner.cutLeft(60.0f * k);
        const std::vector<float>& curve = timbrePreview(timbre.wavetable, timbre.defaultWtPosition);
        // An empty curve, which is what an unknown wavetable gives, draws nothing. At least two
        // points are also needed because the x step divides by size - 1.
        if (curve.size() >= 2 && box.width > 0.0f) {
            std::vector<ImVec2> points;
            points.reserve(curve.size());
            // Screen y grows downwards, hence the minus for positive samples. A row of 34 units
            // leaves a box of 26, so samples from -1 to 1 reach 0.45 * 26 = 11.7 units either way
            // from the middle.
            const float mid = box.y + box.height * 0.5f;
            for (std::size_t p = 0; p < curve.size(); ++p) {
                const float x = box.x + box.width * static_cast<float>(p) / static_cast<float>(curve.size() - 1);
                points.emplace_back(x, mid - box.height * 0.45f * curve[p]);
            }
            lumo::ui::polyline(list, points, isCurrent ? palette(Col::Accent) : palette(Col::TextDim), 1.5f);
        }
        inner.cutLeft(8.0f * k);
        lumo::ui::drawLabel(list, inner, timbre.name, 2, isCurrent ? palette(Col::Text) : palette(Col::TextDim), 0);
        // The timbre is passed by its position in the index, so i must count category.timbres in
        // their own order, skipped rows included.
        if (hit.clicked) sound.chooseTimbre(static_cast<std::uint64_t>(categoryIndex), i);
    }

    if (current != nullptr) {
        mark(context, "simple.timbreScan", scan);
        const lumo::instrument::SynthView* engine = context.engine;
        const auto* table = engine != nullptr ? engine->wavetable(0).get() : nullptr;
        if (table == nullptr || table->frameCount < 2) {
            lumo::ui::drawLabel(list, scan, "One shape: nothing to move through", 1, palette(Col::TextDisabled), 0);
        } else {
            // Bound to row 0 of the parameter store, not to a value of the sound model.
            StoreParam position(context.store, 0);
            lumo::ui::FaderOptions options;
            options.sizing = {2, 1.0f};
            options.label = "Scan";
            options.tooltip = "Move through the timbre's shapes";
            options.colour = palette(Col::Accent);
            lumo::ui::fader("timbreScan", scan, position, options);
        }
    }
    lumo::ui::endPanel(panel);
}

// The pad is the largest square that leaves 56 units at each side and 18 above and below for the
// axis words. A content of 570 by 240 at scale 1 gives min(458, 204) = 204, placed 56 + (458 -
// 204) / 2 = 183 from the left and 18 from the top.
void SimpleSoundPage::drawSoundMap(const Rect& area, SimpleSound& sound) {
    const float k = lumo::ui::scale();
    lumo::ui::Panel panel = lumo::ui::beginPanel(area, "Sound Map");
    const Rect content = panel.content;
    const float side = nonNegative(std::min(content.width - 112.0f * k, content.height - 36.0f * k));
    const float spaceW = nonNegative(content.width - 112.0f * k);
    const float spaceH = nonNegative(content.height - 36.0f * k);
    const Rect pad{content.x + 56.0f * k + (spaceW - side) * 0.5f, content.y + 18.0f * k + (spaceH - side) * 0.5f,
                   side, side};
    ImDrawList* list = ImGui::GetWindowDrawList();
    lumo::ui::drawLabel(list, {pad.x, pad.y - 18.0f * k, pad.width, 18.0f * k}, "HARSH", 1, palette(Col::TextDim), 1);
    lumo::ui::drawLabel(list, {pad.x, pad.y + pad.height, pad.width, 18.0f * k}, "SMOOTH", 1, palette(Col::TextDim), 1);
    lumo::ui::drawLabel(list, {pad.x - 56.0f * k, pad.y, 56.0f * k, pad.height}, "DARK", 1, palette(Col::TextDim), 1);
    lumo::ui::drawLabel(list, {pad.x + pad.width, pad.y, 56.0f * k, pad.height}, "BRIGHT", 1, palette(Col::TextDim), 1);

    // The two parameters below point at these locals, so they must outlive the xyPad call. Both
    // values go to the model together, even if the drag moved just one.
    float brightness = sound.brightness();
    float harshness = sound.harshness();
    lumo::ui::ParamInfo bInfo;
    bInfo.name = "Brightness";
    bInfo.min = 0.0f;
    bInfo.max = 1.0f;
    bInfo.def = 0.5f;
    bInfo.unitKind = lumo::ui::UnitKind::Percent;
    // Copies the range, default and unit, so settings meant for both axes belong above this line.
    lumo::ui::ParamInfo hInfo = bInfo;
    hInfo.name = "Harshness";
    lumo::ui::FloatParam bParam(&brightness, bInfo);
    lumo::ui::FloatParam hParam(&harshness, hInfo);
    if (context_ != nullptr) mark(*context_, "simple.soundMap", pad);
    lumo::ui::XyOptions options;
    options.tooltip = "Drag to shape the tone: dark to bright, smooth to harsh";
    if (lumo::ui::xyPad("soundMap", pad, bParam, hParam, options).changed) sound.setSoundMap(brightness, harshness);

    if (side > 0.0f) {
        // Points are placed in a square inset by 7.5 units with y flipped. With a side of 215 at
        // scale 1 the inner square is 200, and Bass (0.20, 0.70) lands 7.5 + 40 = 47.5 from the
        // left and 7.5 + 200 - 140 = 67.5 from the top.
        const float inset = 7.5f * k;
        const float inner = nonNegative(side - 2.0f * inset);
        for (const SoundMapPoint& p : kSoundMapPoints) {
            const ImVec2 at(pad.x + inset + p.x * inner, pad.y + inset + inner - p.y * inner);
            lumo::ui::circleOutline(list, at, 3.0f * k, palette(Col::DriverRing), 1.0f);
            lumo::ui::drawLabel(list, {at.x + 6.0f * k, at.y - 8.0f * k, 60.0f * k, 16.0f * k}, p.name, 0, palette(Col::TextDisabled), 0);
        }
        const Rect words{pad.x + 8.0f * k, pad.y + 8.0f * k, nonNegative(side - 16.0f * k),
                         nonNegative(side - 16.0f * k)};
        // Never higher than the box itself, so on a tiny pad the bottom row can't start above the
        // top one.
        const float rowH = std::min(18.0f * k, words.height);
        const Rect top{words.x, words.y, words.width, rowH};
        const Rect bottom{words.x, words.y + words.height - rowH, words.width, rowH};
        // Each corner word fits its two axes, as brooding is dark and harsh. The two words of a
        // row share one rectangle and differ in alignment.
        lumo::ui::drawLabel(list, top, "brooding", 0, palette(Col::TextDisabled), 0);
        lumo::ui::drawLabel(list, top, "aggressive", 0, palette(Col::TextDisabled), 2);
        lumo::ui::drawLabel(list, bottom, "mellow", 0, palette(Col::TextDisabled), 0);
        lumo::ui::drawLabel(list, bottom, "atmospheric", 0, palette(Col::TextDisabled), 2);
    }
    lumo::ui::endPanel(panel);
}

const std::vector<float>& SimpleSoundPage::timbrePreview(std::string_view wavetable, float position) {
    std::string key(wavetable);
    key += '@';
    key += lumo::ui::formatFixed(position, 6);
    if (auto it = previewCache.find(key); it != previewCache.end()) return it->second;
    std::vector<float> values;
    if (const auto table = lumo::instrument::factoryWavetable(wavetable))
        values = sampleWavetableFrame(*table, position, kPreviewPoints);
    // An unknown wavetable is stored as an empty curve, so it is not looked up again in every
    // frame. The key may be moved from here since nothing reads it later.
    return previewCache.emplace(std::move(key), std::move(values)).first->second;
}

} // namespace lumo::editor
