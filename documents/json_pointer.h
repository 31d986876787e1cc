#pragma once
// JSON pointers (RFC 6901) for diagnostics: "~" is written "~0" and "/" is
// written "~1" inside a key; array items are addressed by index from 0; the
// empty pointer is the document as a whole.
#include <cstddef>
#include <string>
#include <string_view>

namespace lumo::doc {

std::string escapePointerToken(std::string_view key);

// parent + "/" + the escaped key. childPath("", "") is "/".
std::string childPath(std::string_view parent, std::string_view key);

// parent + "/" + the index in decimal. indexPath("", 0) is "/0".
std::string indexPath(std::string_view parent, std::size_t index);

} // namespace lumo::doc
