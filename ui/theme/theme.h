#pragma once
// The editor's look in the UI library's style: sizes, rounding, tooltip timing
// and the style's colours, taken from the palette.
#include <imgui.h>

#include "ui/theme/palette.h"

namespace lumo::ui {

// Writes the theme's sizes, timing and colours into a style (before scaling).
void applyThemeColours(ImGuiStyle& style);

} // namespace lumo::ui
