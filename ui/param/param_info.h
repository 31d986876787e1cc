#pragma once
// The UI toolkit's display description of one value: how a widget shows, maps
// and reads it. A plain record, copied freely; whoever binds a value to a
// widget fills one (the plug-in builds one per parameter row from its table).
// The toolkit's operations on it are in ui/param/param.h.
#include <cstdint>
#include <string>
#include <vector>

namespace lumo::ui {

// How a value is shown and read. Any other number formats as plain with two
// decimals.
enum class UnitKind : std::uint32_t {
    Plain = 0,
    Hertz = 1,     // " Hz", " kHz" from 1000 on
    Seconds = 2,   // " s", " ms" below one second
    Percent = 3,   // the value is a fraction, shown times 100
    Decibels = 4,
    Cents = 5,
    Semitones = 6,
    Custom = 7,    // the text in `unit`
};

struct ParamInfo {
    std::string name;
    float min = 0.0f;
    float max = 1.0f;           // may be below min; the range is then [max, min]
    float def = 0.0f;
    UnitKind unitKind = UnitKind::Plain;
    std::string unit;           // shown with UnitKind::Custom
    std::uint32_t mapping = 0;  // 0 linear, 1 logarithmic, 2 power
    float exponent = 1.0f;      // of the power mapping
    bool integer = false;       // stepped values
    std::int32_t decimals = -1; // negative: chosen by the unit
    std::string textAtMin;      // shown instead of the number at the lower end
    std::vector<std::string> choices; // labels of a choice parameter, index = value
    std::string tooltip;
};

} // namespace lumo::ui
