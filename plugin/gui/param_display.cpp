/*
 * Turns rows of the parameter table into the descriptions the toolkit's widgets read. A row's
 * name, range, default and help are copied over, then its kind decides the unit, integer steps,
 * mapping or choice labels. Lookups share one list, filled on the first call and left unchanged
 * after that, so a reference handed out stays valid.
 */
#include "plugin/gui/param_display.h"

#include <cmath>
#include <cstddef>
#include <string>

#include "engine/param_table.h"
#include "engine/params.h"

namespace lumo::instrument {

void parseUnitSuffix(lumo::ui::ParamInfo& info, std::string_view unit) {
    using lumo::ui::UnitKind;
    // The match is exact, leading space included: " Hz" gives Hertz, while "Hz" ends up as Custom.
    if (unit == " Hz") info.unitKind = UnitKind::Hertz;
    else if (unit == " s") info.unitKind = UnitKind::Seconds;
    else if (unit == " dB") info.unitKind = UnitKind::Decibels;
    else if (unit == " ct") info.unitKind = UnitKind::Cents;
    else if (unit == " st") info.unitKind = UnitKind::Semitones;
    else {
        info.unitKind = UnitKind::Custom;
        std::size_t first = 0;
        while (first < unit.size() && unit[first] == ' ') ++first;
        info.unit = std::string(unit.substr(first));
    }
}

lumo::ui::ParamInfo buildParamInfo(int row) {
    const ParamDef& def = *paramDef(row);
    lumo::ui::ParamInfo info;
    info.name = def.name;
    info.min = def.min;
    info.max = def.max;
    info.def = def.defaultValue;
    info.tooltip = def.help;
    switch (def.kind) {
    case ParamKind::Number: break;
    case ParamKind::Percent: info.unitKind = lumo::ui::UnitKind::Percent; break;
    case ParamKind::Integer: info.integer = true; break;
    case ParamKind::Measured:
        parseUnitSuffix(info, def.unit);
        // A range of 20 to 20000 Hz has a ratio of 1000 and gets mapping 1; 100 to 5000 Hz has 50
        // and keeps the default. Testing min first keeps zero out of the division.
        if ((info.unitKind == lumo::ui::UnitKind::Hertz || info.unitKind == lumo::ui::UnitKind::Seconds) && def.min > 0.0f && def.max / def.min >= 100.0f)
            info.mapping = 1;
        break;
    default: {
        info.integer = true;
        const auto labels = choiceLabels(def.kind);
        // A range of 0 to 3 wants 4 labels; a longer label list is cut there.
        const auto wanted = static_cast<std::size_t>(std::floor(def.max - def.min)) + 1;
        for (std::size_t i = 0; i < labels.size() && i < wanted; ++i) info.choices.emplace_back(labels[i]);
        break;
    }
    }
    return info;
}

std::vector<lumo::ui::ParamInfo> buildAllParamInfo() {
    std::vector<lumo::ui::ParamInfo> all;
    all.reserve(kParamCount);
    for (int row = 0; row < kParamCount; ++row) all.push_back(buildParamInfo(row));
    return all;
}

const lumo::ui::ParamInfo& paramInfo(int row) {
    static const std::vector<lumo::ui::ParamInfo> all = buildAllParamInfo();
    return all[static_cast<std::size_t>(row)];
}

} // namespace lumo::instrument
