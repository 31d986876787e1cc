#pragma once
// The parameter paths a patch script may name, as the runtime resolves them:
// a path is a parameter id. Integer and choice rows are stepped (set and get
// only); every other row must be modulatable. The two routing orders and
// script_depth itself are never the script's to drive. The runtime, the
// script checker tool and the compile tests all use this one resolver, so a
// script the checker accepts is one the plug-in accepts.
#include "script/param_resolver.h"

#include <cstdint>
#include <string_view>

namespace lumoscript {

bool resolveScriptParamPath(std::string_view path, std::uint32_t& row, bool& stepped);
// The path is a parameter id (one a script may address or not).
bool isParameterId(std::string_view path);

class ScriptParamResolver final : public ParamResolver {
public:
    bool resolve(std::string_view path, std::uint32_t& row, bool& stepped) const override {
        return resolveScriptParamPath(path, row, stepped);
    }
    bool isParameter(std::string_view path) const override { return isParameterId(path); }
};

} // namespace lumoscript
