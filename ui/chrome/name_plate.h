#pragma once
// The preset name plate of the header bar: the name (a button that opens or
// browses), a dot for unsaved changes, and the Previous, Next and Save buttons.
#include <string_view>

#include "ui/core/rect.h"

namespace lumo::ui {

struct PresetPlate {
    std::string_view name;           // empty shows "Untitled" dimmed
    bool dirty = false;              // a dot after the name; Save's tooltip "Save changes"
    bool canStep = false;            // Previous and Next
    bool canSave = false;            // Save
    const char* tooltip = nullptr;   // of the name
};

struct PlateResult {
    bool nameClicked = false;
    bool previous = false;
    bool next = false;
    bool save = false;
};

PlateResult presetNamePlate(const char* id, const Rect& area, const PresetPlate& plate);
float presetPlateWidth(const PresetPlate& plate);
// The width of the plate with the whole name room, whatever the name: a
// header that has the room gives a stepping plate this width, so its
// buttons stay put while a user steps through presets.
float presetPlateRoomWidth(const PresetPlate& plate);

} // namespace lumo::ui
