#pragma once
// The simple mode's Motion page: what moves over one note. A picture of a
// note held for 1.5 seconds and let go with the curve of every lane, the
// "What moves" list (a driver tray, a button that adds a lane and one row per
// lane with its shape, amount and drivers) and a small arpeggiator panel.
// The page keeps nothing: every control calls the movement lanes model.
// Main thread, inside a frame.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "plugin/core/simple/movement_lanes.h"
#include "ui/core/rect.h"
#include "ui/widgets/menus.h"

namespace lumo::editor {

struct EditorContext;

// The lane row's name: the lane table's display name for its key, "Lane" for
// no control, else the parameter's display name.
std::string laneLabel(const lumo::instrument::LaneKey& key);

// The level (0..1) of a held note's amp envelope t seconds after its start
// (delay, attack, hold, decay, sustain and the attack and decay curves).
float noteEnvelopeLevel(const lumo::instrument::EnvelopeShape& env, float t);

// The add-lane menu: one item per lane-table row (table order) that no listed
// lane has, carrying the table index.
std::vector<lumo::ui::MenuItem> addLaneItems(const std::vector<lumo::instrument::LaneState>& list);

// Base colours (0xAARRGGBB) of the seven-row source palette the lanes take in turn.
extern const std::array<std::uint32_t, 7> kLanePalette;

class SimpleMotionPage {
public:
    void draw(const lumo::ui::Rect& area, const EditorContext& context, lumo::instrument::MovementLanes& lanes);

    void drawArpeggiator(const lumo::ui::Rect& area, const EditorContext& context);
    void drawNotePicture(const lumo::ui::Rect& area, const EditorContext& context,
                         const std::vector<lumo::instrument::LaneState>& list);
    void drawAddLaneButton(const lumo::ui::Rect& area, const std::vector<lumo::instrument::LaneState>& list,
                           lumo::instrument::MovementLanes& lanes);
    void drawLaneRow(const lumo::ui::Rect& row, std::int32_t index, const lumo::instrument::LaneState& lane,
                     bool lfosShared, lumo::instrument::MovementLanes& lanes, const EditorContext& context);
};

} // namespace lumo::editor
