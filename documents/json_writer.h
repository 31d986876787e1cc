#pragma once
// The JSON writer. The layout is fixed down to the byte so that the same value
// always gives the same text and saved presets compare byte for byte: two-space
// indentation, one member or element a line, arrays of scalars on one line
// without blanks, "{}" and "[]" for empty containers, ": " after a key, line
// feeds only, one line feed at the end. Strings are written byte for byte
// (UTF-8 as it is); only control bytes, the quote and the backslash are escaped.
#include "documents/json_value.h"

#include <string>
#include <string_view>

namespace lumo::json {

// The value in the indented form at level 0, followed by one line feed.
std::string dump(const Value& value);

// The value with no whitespace at all.
std::string dumpCompact(const Value& value);

// The text of one number: its numberText when that reads back as the stored
// number (or, for a float, as the same float), else the shortest text of the
// double; "null" for an infinite or NaN double without a usable text.
std::string numberText(const Value& number);

// A quoted, escaped string (also used for object keys).
std::string stringText(std::string_view bytes);

} // namespace lumo::json
