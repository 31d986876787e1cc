#pragma once
// How the script compiler learns what a parameter path means. The engine's
// script runtime implements it, so the runtime's load and the editor's live
// check accept the same paths. Called on the compiling thread only.
#include <cstdint>
#include <string_view>

namespace lumoscript {

class ParamResolver {
public:
    virtual ~ParamResolver() = default;
    // False when the path names no parameter a script may address. On success
    // writes the parameter's row and whether it is stepped (integer or choice)
    // rather than continuous.
    virtual bool resolve(std::string_view path, std::uint32_t& row, bool& stepped) const = 0;
    // True when the path is a parameter's id, whether or not a script may
    // address it; so a refused path can be told from a misspelt one.
    virtual bool isParameter(std::string_view path) const {
        (void)path;
        return false;
    }
};

} // namespace lumoscript
