#pragma once
// Helpers shared by the document tests: read a text, and describe diagnostics
// compactly as "code@path" so tables can list them.
#include "documents/diagnostics.h"
#include "documents/json_reader.h"
#include "documents/json_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace doctest {

inline lumo::json::Value parseOrFail(const std::string& text) {
    lumo::doc::Diagnostics diags;
    auto v = lumo::json::parse(text, "", diags);
    EXPECT_TRUE(v.has_value()) << text << (diags.empty() ? "" : ": " + diags[0].message);
    return v ? std::move(*v) : lumo::json::Value();
}

// "code@path" for each diagnostic, in order.
inline std::vector<std::string> codes(const lumo::doc::Diagnostics& diags) {
    std::vector<std::string> out;
    for (const auto& d : diags) out.push_back(d.code + "@" + d.path);
    return out;
}

inline std::string compact(const lumo::json::Value& v) { return lumo::json::dumpCompact(v); }

} // namespace doctest
