#pragma once
// Per-note expressions of a clip note: each member of a note's "expr" object is
// a constant Number or a curve, an Array of [beatsFromNoteStart, value] pairs.
// What cannot be read is reported and kept as written.
#include "documents/diagnostics.h"
#include "documents/json_value.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumo::doc {

struct NoteExpression {
    bool isCurve = false;
    double value = 0.0;                            // the constant (0 for a curve)
    std::vector<std::pair<double, double>> points; // (beats from the note's start, value)
    json::Value asRead;                            // the expression exactly as read
    bool keptAsWritten = false;                    // unreadable: only asRead counts
};

// One expression of a note under its key; a note holds each key at most once.
struct NoteExpressionEntry {
    std::string key;
    NoteExpression expression;
};

NoteExpression readExpression(const json::Value& value, const std::string& path, Diagnostics& diagnostics);
json::Value writeExpression(const NoteExpression& expression);

// The entry with the key gets the expression in place, or a new entry is
// appended; returns the stored expression.
NoteExpression& setExpression(std::vector<NoteExpressionEntry>& expressions, std::string_view key,
                              NoteExpression expression);

} // namespace lumo::doc
