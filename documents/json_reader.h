#pragma once
// The JSON reader: strict about structure (nesting, separators, duplicate
// keys, trailing content), lenient about what it need not examine (string
// bytes are taken as they are, an unknown escape stands for its letter).
#include "documents/diagnostics.h"
#include "documents/json_value.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace lumo::json {

// At most this many arrays and objects may be nested; the next level is refused.
inline constexpr int kMaxNesting = 256;

// Reads one document. `bytes` need not end with a NUL and may hold NULs; a
// leading UTF-8 byte order mark is skipped. On failure nothing is returned and
// exactly one Error is appended: code "document-unreadable", path `where`,
// message "The document is not valid JSON: " and the reader's reason; or,
// when memory runs out, the one Error "out-of-memory" at `where`.
std::optional<Value> parse(const char* bytes, std::size_t length, std::string_view where,
                           doc::Diagnostics& diagnostics);
std::optional<Value> parse(std::string_view text, std::string_view where, doc::Diagnostics& diagnostics);

} // namespace lumo::json
