// Compile-time checks that guard the parameter table against transcription
// errors: every id unique, ranges ordered, defaults inside, stepped rows whole,
// units only on measured rows.
#include "engine/param_table.h"

#include <algorithm>
#include <string_view>

namespace lumo::instrument {
namespace {

constexpr bool idsUnique() {
    std::array<std::string_view, kParamCount> ids{};
    for (std::size_t i = 0; i < paramDefs.size(); ++i) ids[i] = paramDefs[i].id;
    std::sort(ids.begin(), ids.end());
    return std::adjacent_find(ids.begin(), ids.end()) == ids.end();
}

constexpr bool rangesOrdered() {
    for (const auto& d : paramDefs)
        if (!(d.min <= d.defaultValue && d.defaultValue <= d.max)) return false;
    return true;
}

constexpr bool whole(float v) { return static_cast<float>(static_cast<long>(v)) == v; }

constexpr bool steppedRowsWhole() {
    for (const auto& d : paramDefs)
        if (static_cast<std::uint32_t>(d.kind) >= 3 && !(whole(d.min) && whole(d.max) && whole(d.defaultValue)))
            return false;
    return true;
}

constexpr bool unitsOnlyOnMeasured() {
    for (const auto& d : paramDefs)
        if ((d.kind == ParamKind::Measured) == std::string_view(d.unit).empty()) return false;
    return true;
}

constexpr bool everyRowHasHelp() {
    for (const auto& d : paramDefs)
        if (std::string_view(d.help).empty() || std::string_view(d.group).empty()) return false;
    return true;
}

static_assert(idsUnique(), "parameter ids must be unique");
static_assert(rangesOrdered(), "min <= default <= max on every row");
static_assert(steppedRowsWhole(), "stepped rows hold whole numbers");
static_assert(unitsOnlyOnMeasured(), "only measured rows carry a unit");
static_assert(everyRowHasHelp(), "every row has a group and a help text");
// Row indices that hosts and saved states hold: a row inserted before these
// would move them.
static_assert(ParamRow::macro1 == 75 && ParamRow::macro2 == 76 && ParamRow::macro3 == 253 && ParamRow::macro4 == 254);
static_assert(ParamRow::script_depth == 167 && ParamRow::fx_chain_order == 151 && ParamRow::filt_dist_order == 152);

} // namespace
} // namespace lumo::instrument
