#pragma once
// The UI toolkit's display description of one value: how a widget shows, maps
// and reads it. A plain record, copied freely; whoever binds a value to a
// widget fills one (the plug-in builds one per parameter row from its table).
// The toolkit's operations on it are in ui/param/param.h.
#include <cstdint>
#include <string>
#include <vector>

namespace lumo::ui {

struct ParamInfo {
    std::string name;
    float min = 0.0f;
    float max = 1.0f;           // may be below min; the range is then [max, min]
    float def = 0.0f;
    std::uint32_t unitKind = 0; // 0 plain, 1 Hz, 2 s, 3 percent, 4 dB, 5 cents, 6 semitones, 7 custom `unit`
    std::string unit;           // shown with unit kind 7
    std::uint32_t mapping = 0;  // 0 linear, 1 logarithmic, 2 power
    float exponent = 1.0f;      // of the power mapping
    bool integer = false;       // stepped values
    std::int32_t decimals = -1; // negative: chosen by the unit
    std::string textAtMin;      // shown instead of the number at the lower end
    std::vector<std::string> choices; // labels of a choice parameter, index = value
    std::string tooltip;
};

} // namespace lumo::ui
