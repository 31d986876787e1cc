#pragma once
// The Perform page: everything that turns key presses into notes. A header
// shows the note path as six chips (keys held, script, chord, arpeggiator,
// voices sounding, MIDI out) with their live state; three of them choose the
// sub-page below (Script, Chord, Arpeggiator) and the last one switches MIDI
// out. Controls write through the parameter store; live states are read from
// the engine without a lock. Main thread, inside a frame.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include <imgui.h>

#include "editor/pages/script_page.h"
#include "ui/core/rect.h"

namespace lumo::editor {

struct EditorContext;

enum PerformSubPage : std::uint32_t {
    kPerformScript = 0,
    kPerformChord = 1,
    kPerformArpeggiator = 2,
};

struct PerformChip {
    const char* title = "";
    std::string value;
    bool active = false;
};

// The six chips' state as the header shows it this frame.
std::array<PerformChip, 6> performChips(const EditorContext& ctx);

// Cuts the next form row from the top of `area` (24 high, then an 8 gap),
// draws its label in the first 90 and returns the control's rectangle.
lumo::ui::Rect labelledRow(lumo::ui::Rect& area, const char* label);
// A form row whose control is a segmented choice of every integer value of
// an integer parameter.
void integerSegments(const char* id, lumo::ui::Rect& area, const char* label, EditorContext& ctx,
                     std::uint32_t row);

using PatternIcon = std::function<void(ImDrawList*, const lumo::ui::Rect&, ImU32)>;
// The arpeggiator's eight pattern icons, built once.
const std::array<PatternIcon, 8>& patternIcons();
// Pattern 0..6: eight dots at their levels; 7: four dots stacked in one
// column. The colour goes to the draw list as it comes.
void drawPatternIcon(ImDrawList* list, const lumo::ui::Rect& r, ImU32 colour, std::int32_t pattern);
// The colour (0xAARRGGBB) of step cell i of the arpeggiator's step row.
std::uint32_t arpCellColour(std::int32_t cell, bool enabled, std::int32_t cycleLength, std::int32_t step);

class PerformTab {
public:
    void draw(lumo::ui::Rect area, EditorContext& ctx);
    void drawHeader(lumo::ui::Rect header, EditorContext& ctx);
    void drawChord(lumo::ui::Rect area, EditorContext& ctx);
    void drawArpeggiator(lumo::ui::Rect area, EditorContext& ctx);

    std::uint32_t subPage = kPerformArpeggiator;
    ScriptPage script;
};

} // namespace lumo::editor
