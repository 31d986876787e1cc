#pragma once
// The simple mode's driver tray (chips that start a drag carrying a driver
// kind), the drop target that receives one, and the amount fader that shows a
// 0..1 value as words. Immediate mode: nothing is kept between frames beyond
// the toolkit's own state by id. Main thread, inside a frame.
#include "presets/vocabulary/drivers.h"
#include "ui/core/rect.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lumo::editor {

// "Drag to move it:" and one chip per driver, in tray order.
void driverChips(const char* id, lumo::ui::Rect area);

struct DriverDrop {
    std::uint32_t kind = 0; // valid only when dropped
    bool dropped = false;   // a driver was released over the area this frame
};

// Accepts only driver payloads (not modulation sources).
DriverDrop acceptDriverDrop(const char* id, lumo::ui::Rect area);

// A large fader over the area's width showing the word for the value; true
// when the value changed this frame (already stored in `value`). `words` may
// be null or empty: no marks and an empty value text.
bool amountFader(const char* id, lumo::ui::Rect area, const char* label, float& value,
                 const std::vector<std::string>* words, const char* tooltip);

} // namespace lumo::editor
