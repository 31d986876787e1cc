/*
 * Each frame, draw cuts the wheel off the left of the strip and gives the rest to the piano. Key
 * events take two paths: they go to the performance as notes, and they update held_, which records
 * what this panel still has to release. The lit keys don't come from held_ but from the snapshot,
 * so a key lights once the engine reports its note. Hiding the panel goes through releaseAll,
 * which empties held_.
 */
#include "editor/strips/keys_panel.h"

#include <vector>

#include "editor/knobs/param_knob.h"
#include "editor/view/editor_context.h"
#include "engine/live_snapshot.h"
#include "plugin/core/live_engine.h"
#include "ui/core/context.h"
#include "ui/widgets/piano.h"

namespace lumo::editor {
namespace {

constexpr std::uint32_t kModWheelSource = 10;
constexpr float kWheelGap = 8.0f;

// Built once, on the first call, and kept for the program's life, because info() hands out a
// reference while the ModWheelParam objects last only for one draw.
const lumo::ui::ParamInfo& modWheelInfo() {
    static const lumo::ui::ParamInfo kInfo = [] {
        lumo::ui::ParamInfo info;
        info.name = "Mod";
        info.min = 0.0f;
        info.max = 1.0f;
        info.def = 0.0f;
        info.unitKind = lumo::ui::UnitKind::Percent;
        return info;
    }();
    return kInfo;
}

} // namespace

ModWheelParam::ModWheelParam(const lumo::instrument::LiveSnapshot* snapshot,
                             lumo::instrument::Performance* performance)
    : snapshot_(snapshot), performance_(performance) {}

const lumo::ui::ParamInfo& ModWheelParam::info() const { return modWheelInfo(); }

float ModWheelParam::value() const {
    return snapshot_ != nullptr ? snapshot_->modSourceValue(kModWheelSource) : 0.0f;
}

// Nothing is stored here: value() reads the snapshot, so the wheel shows a new position only after
// the engine has taken it over.
void ModWheelParam::setValue(float v) {
    if (performance_ != nullptr) performance_->setModWheel(lumo::ui::clamp(info(), v));
}

void KeysPanel::draw(const lumo::ui::Rect& rect, EditorContext& context, bool computerKeys) {
    context.markArea("keys", rect);
    const float k = lumo::ui::scale();
    lumo::ui::Rect rest = rect;

    ModWheelParam wheel(context.snapshot, context.performance);
    const lumo::ui::Rect wheelRect = rest.cutLeft(lumo::ui::wheelSize().x);
    lumo::ui::WheelOptions wheelOptions;
    wheelOptions.colour = kAccentColour;
    wheelOptions.tooltip = "Mod wheel: drives whatever the Mod Wheel source is routed to";
    lumo::ui::wheel("modWheel", wheelRect, wheel, wheelOptions);
    rest.cutLeft(kWheelGap * k);

    std::vector<std::int32_t> lit;
    // Both ends are included, so notes 36 to 84 are asked for, 49 in all. Without a snapshot no
    // key is lit.
    if (context.snapshot != nullptr)
        for (std::int32_t note = kKeysLowNote; note <= kKeysHighNote; ++note)
            if (context.snapshot->isNoteHeld(note)) lit.push_back(note);

    lumo::ui::PianoOptions options;
    options.lowNote = kKeysLowNote;
    options.highNote = kKeysHighNote;
    options.highlighted = lit;
    options.highlightColour = kKeysLitColour;
    options.computerKeys = computerKeys;
    for (const lumo::ui::NoteKeyEvent& e : lumo::ui::piano("keys", rest, options)) {
        // The piano keeps to 0..127, the queue's range; anything else is not a key.
        if (e.note < 0 || e.note > 127) continue;
        if (context.performance != nullptr)
            context.performance->playNote(static_cast<std::uint32_t>(e.note), e.velocity, e.down);
        // Tracked even without a performance. As a set, held_ keeps one entry for a repeated
        // key-down, so a note gets one release in releaseAll.
        if (e.down)
            held_.insert(e.note);
        else
            held_.erase(e.note);
    }
}

void KeysPanel::setShown(bool show, EditorContext& context) {
    if (show) {
        shown_ = true;
        return;
    }
    releaseAll(context);
    shown_ = false;
}

void KeysPanel::releaseAll(EditorContext& context) {
    // With 48 and 60 held, this sends note-offs for 48, then 60. Clearing the set afterwards makes
    // a second call send nothing.
    for (std::int32_t note : held_)
        if (context.performance != nullptr) context.performance->playNote(static_cast<std::uint32_t>(note), 0.0f, false);
    held_.clear();
}

} // namespace lumo::editor
