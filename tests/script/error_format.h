#pragma once
// Compile errors as the checker tool prints them and the golden files hold
// them: one "line: message" per error, in the order found.
#include "script/program.h"

#include <string>

namespace lumoscript::test {

inline std::string formatErrors(const Program& program) {
    std::string out;
    for (const CompileError& e : program.errors) out += std::to_string(e.line) + ": " + e.message + "\n";
    return out;
}

} // namespace lumoscript::test
