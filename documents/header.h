#pragma once
// The header every document starts with: "kind" names the document kind,
// "spec" the version of the document rules as "major.minor", and "extensions"
// the optional features in use as "id/version" texts. Only a root that is no
// object and a document of another kind are refused; everything else is
// reported and read around, and what could not be read is kept.
#include "documents/diagnostics.h"
#include "documents/json_value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::doc {

// The version of the document rules. This system writes 1.0; a newer minor
// version is read silently, a newer major version with a warning.
struct SpecVersion {
    std::int32_t major = 1;
    std::int32_t minor = 0;
};

struct ExtensionId {
    std::string id;           // never empty
    std::int32_t version = 1; // at least 1
};

struct DocumentHeader {
    std::string kind;
    SpecVersion spec;
    std::vector<ExtensionId> extensions;      // readable items, document order
    std::vector<json::Value> keptExtensions;  // unreadable items, kept as written
    bool extensionsRead = true;               // false only when "extensions" is present but no Array
};

// Nothing after an Error "not-a-document" or "wrong-kind"; problems with the "spec" member or the
// extensions never refuse a document.
std::optional<DocumentHeader> readHeader(const json::Value& root, std::string_view expectedKind,
                                         Diagnostics& diagnostics);

struct ObjectReader;

// The members both document kinds share at the top, read through the
// document's own reader so that what is taken is marked as read:
// - markHeaderMembers: "kind", "spec" and, when it was a list, "extensions";
// - readFormatVersion: a whole number within 32 bits; one outside that range
//   is reported ("bad-format-version") and left unread, kept as written;
// - readSeedMember: 16 hex digits; anything else is reported ("bad-seed") and
//   left unread, kept as written.
void markHeaderMembers(ObjectReader& reader, const DocumentHeader& header);
std::optional<std::int32_t> readFormatVersion(ObjectReader& reader, Diagnostics& diagnostics);
std::optional<std::uint64_t> readSeedMember(ObjectReader& reader, Diagnostics& diagnostics);

// "major.minor", both numbers 0 or more and within 32 bits.
std::optional<SpecVersion> parseSpecVersion(std::string_view text);

// id (everything before the last slash, not empty) and version (a whole
// number of at least 1 after it).
std::optional<ExtensionId> parseExtensionId(std::string_view text);

// "1.0".
std::string specText();
std::string formatExtensionId(const ExtensionId& extension);

// An Array of the ids' texts, followed by copies of the kept items.
json::Value extensionsValue(const std::vector<ExtensionId>& extensions, const std::vector<json::Value>& kept);

} // namespace lumo::doc
