#pragma once
// The toolkit's display description of each parameter row: how a knob, slider,
// switch or menu bound to a row shows, maps and reads its value. Built from the
// parameter table; this is where the plug-in hands its parameters to the UI
// toolkit (the editor's knobs and the placeholder page read it). Free
// functions, usable from any thread.
#include <string_view>
#include <vector>

#include "ui/param/param_info.h"

namespace lumo::instrument {

// The description of a row, built once for all rows on the first call and
// kept for the life of the program.
const lumo::ui::ParamInfo& paramInfo(int row);
lumo::ui::ParamInfo buildParamInfo(int row);
void parseUnitSuffix(lumo::ui::ParamInfo& info, std::string_view unit);
std::vector<lumo::ui::ParamInfo> buildAllParamInfo();

} // namespace lumo::instrument
