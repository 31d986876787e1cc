#pragma once
// Helpers shared by the preset tests: read a JSON text, print a value
// compactly and list diagnostics as "code@path".
#include "documents/diagnostics.h"
#include "documents/json_reader.h"
#include "documents/json_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace presettest {

inline lumo::json::Value parseOrFail(const std::string& text) {
    lumo::doc::Diagnostics diags;
    auto v = lumo::json::parse(text, "", diags);
    EXPECT_TRUE(v.has_value()) << text;
    return v ? std::move(*v) : lumo::json::Value();
}

inline std::vector<std::string> codes(const lumo::doc::Diagnostics& diags) {
    std::vector<std::string> out;
    for (const auto& d : diags) out.push_back(d.code + "@" + d.path);
    return out;
}

inline std::string compact(const lumo::json::Value& v) { return lumo::json::dumpCompact(v); }

} // namespace presettest
