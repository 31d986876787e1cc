#pragma once
// The simple mode's Sound page: a timbre to start from (with a scan through
// its shapes), the Sound Map (dark to bright against smooth to harsh), the two
// character controls and the effect chips with their amount and character.
// Every control changes the simple sound model, which turns the choices into
// parameter and routing edits. Driver chips dropped on a character row or on
// the effect amount make a movement lane for the control behind it.
// Main thread, inside a frame.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/core/simple/movement_lanes.h"
#include "plugin/core/simple/simple_sound.h"
#include "ui/core/rect.h"

namespace lumo::editor {

struct EditorContext;

// A character control of the page and the control a dropped driver moves.
struct CharacterRow {
    std::string_view mapName;
    const char* tooltip;
    std::uint32_t laneRow;
};
extern const std::array<CharacterRow, 2> kCharacterRows;

// A named spot of the Sound Map: x brightness, y harshness.
struct SoundMapPoint {
    const char* name;
    float x;
    float y;
};
extern const std::array<SoundMapPoint, 5> kSoundMapPoints;

class SimpleSoundPage {
public:
    // True when a driver was dropped onto a character row or the effect amount.
    bool draw(const lumo::ui::Rect& area, const EditorContext& context, lumo::instrument::SimpleSound& sound,
              lumo::instrument::MovementLanes& lanes);

    bool drawEffects(const lumo::ui::Rect& area, lumo::instrument::SimpleSound& sound,
                     lumo::instrument::MovementLanes& lanes);
    bool drawCharacter(const lumo::ui::Rect& area, lumo::instrument::SimpleSound& sound,
                       lumo::instrument::MovementLanes& lanes);
    void drawTimbre(const lumo::ui::Rect& area, const EditorContext& context, lumo::instrument::SimpleSound& sound);
    void drawSoundMap(const lumo::ui::Rect& area, lumo::instrument::SimpleSound& sound);
    // 48 values of one cycle of a factory wavetable at a position, kept once made.
    const std::vector<float>& timbrePreview(std::string_view wavetable, float position);

    // The category the Timbre panel shows; always a valid index while the
    // timbre index has categories.
    std::int32_t categoryIndex = 0;
    std::string seenCategory;
    std::string openEffect; // id of the effect whose controls are shown
    std::map<std::string, std::vector<float>, std::less<>> previewCache;

private:
    const EditorContext* context_ = nullptr; // of the frame being drawn
};

} // namespace lumo::editor
