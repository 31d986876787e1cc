#pragma once
// The typed number entry: a small floating text box opened at a point (a double
// click on a knob or slider opens it); Enter parses the text with the
// parameter's own parse and sets the value as one complete edit. One entry is
// open per UI context at a time.
#include <cstdint>

#include <imgui.h>

#include "ui/param/param.h"

namespace lumo::ui {

enum NumberEntryResult : std::int32_t {
    kEntryNotOpen = 0,   // no entry is open for this id
    kEntryOpen = 1,      // open and being typed
    kEntryCommitted = 2, // the value was set in this frame
    kEntryClosed = 3,    // closed without a change
};

// Opens the entry for this id with the value's text; the box opens centred below pos.
void openNumberEntry(const char* id, ImVec2 pos, Param& param);
// Runs the entry when it is open for this id; widgets call it every frame.
std::int32_t numberEntry(const char* id, Param& param);

} // namespace lumo::ui
