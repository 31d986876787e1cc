/*
 * Looks a path up as a parameter id, then filters the row by exclusion, kind and modulatability;
 * row and stepped are written only on success.
 */
#include "script/script_param_resolver.h"

#include "engine/dsp/modulation/mod_matrix.h"
#include "engine/param_address.h"
#include "engine/param_table.h"

namespace lumoscript {

bool isParameterId(std::string_view path) {
    return lumo::instrument::paramIndexForId(path) != lumo::instrument::kNoParam;
}

bool resolveScriptParamPath(std::string_view path, std::uint32_t& row, bool& stepped) {
    using lumo::instrument::ParamRow;
    const int r = lumo::instrument::paramIndexForId(path);
    // Must come before r is used as an index into paramDefs.
    if (r == lumo::instrument::kNoParam) return false;
    if (r == ParamRow::fx_chain_order || r == ParamRow::filt_dist_order || r == ParamRow::script_depth) return false;
    const auto kind = static_cast<std::uint32_t>(lumo::instrument::paramDefs[static_cast<std::size_t>(r)].kind);
    // Returns ahead of the isModulatable test, so a row of kind 3 resolves as stepped even if the
    // matrix cannot modulate it.
    if (kind >= 3) {
        row = static_cast<std::uint32_t>(r);
        stepped = true;
        return true;
    }
    if (!lumo::dsp::ModMatrix::isModulatable(static_cast<std::uint32_t>(r))) return false;
    row = static_cast<std::uint32_t>(r);
    stepped = false;
    return true;
}

} // namespace lumoscript
