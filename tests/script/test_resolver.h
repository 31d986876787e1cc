#pragma once
// A parameter-path resolver over the parameter table for tests and the
// checker tool: a path is a parameter id; integer and choice rows are stepped.
// Like the engine's resolver it refuses the rows a script must not drive (the
// two routing orders and script_depth itself).
#include "engine/param_address.h"
#include "engine/param_table.h"
#include "script/param_resolver.h"

#include <string_view>

namespace lumoscript::test {

class TableResolver : public ParamResolver {
public:
    bool resolve(std::string_view path, std::uint32_t& row, bool& stepped) const override {
        using lumo::instrument::ParamRow;
        const int r = lumo::instrument::paramIndexForId(path);
        if (r == lumo::instrument::kNoParam || r == ParamRow::fx_chain_order || r == ParamRow::filt_dist_order ||
            r == ParamRow::script_depth)
            return false;
        row = static_cast<std::uint32_t>(r);
        stepped = static_cast<std::uint32_t>(lumo::instrument::paramDefs[static_cast<std::size_t>(r)].kind) >= 3;
        return true;
    }
};

} // namespace lumoscript::test
