/*
 * Reads the members that documents share at the top, and turns versions and extension ids back
 * into text. readHeader works on the raw root and gives up only for a root that is no object or a
 * wrong kind; other problems become diagnostics beside default or kept values. Because it bypasses
 * the ObjectReader, markHeaderMembers has to tell the reader afterwards which members were taken.
 * readFormatVersion and readSeedMember go through the reader themselves.
 */
#include "documents/header.h"

#include "documents/json_pointer.h"
#include "documents/object_reader.h"
#include "documents/seed.h"
#include "documents/whole_numbers.h"

#include <utility>

namespace lumo::doc {

namespace {

// Messages say "read as" this version, but the value then used is SpecVersion's own default in the
// header, so the two must change together.
constexpr SpecVersion kWrittenSpec{1, 0};

} // namespace

std::optional<SpecVersion> parseSpecVersion(std::string_view text) {
    // The parts are separate whole numbers, not a decimal: "2.10" is major 2, minor 10.
    const std::size_t point = text.find('.');
    if (point == std::string_view::npos) return std::nullopt;
    const auto major = parseWholeInt32(text.substr(0, point));
    const auto minor = parseWholeInt32(text.substr(point + 1));
    if (!major || !minor || *major < 0 || *minor < 0) return std::nullopt;
    return SpecVersion{*major, *minor};
}

std::optional<ExtensionId> parseExtensionId(std::string_view text) {
    // The last slash separates the version, so an id may hold slashes itself: "a/b/2" gives id
    // "a/b" and version 2. "/2" and "a/" are refused because one half is empty.
    const std::size_t slash = text.rfind('/');
    if (text.empty() || slash == std::string_view::npos || slash == 0 || slash + 1 == text.size()) {
        return std::nullopt;
    }
    const auto version = parseWholeInt32(text.substr(slash + 1));
    if (!version || *version < 1) return std::nullopt;
    return ExtensionId{std::string(text.substr(0, slash)), *version};
}

std::string specText() { return std::to_string(kWrittenSpec.major) + "." + std::to_string(kWrittenSpec.minor); }

std::string formatExtensionId(const ExtensionId& extension) {
    std::string out = extension.id;
    out.push_back('/');
    out += std::to_string(extension.version);
    return out;
}

// Readable ids come first, so an unreadable item can change place: ["a/1", 5, "b/2"] is written
// back as ["a/1", "b/2", 5].
json::Value extensionsValue(const std::vector<ExtensionId>& extensions, const std::vector<json::Value>& kept) {
    json::Value out = json::Value::makeArray();
    out.reserve(extensions.size() + kept.size());
    for (const ExtensionId& e : extensions) out.append(json::Value::makeString(formatExtensionId(e)));
    for (const json::Value& v : kept) out.append(v);
    return out;
}

std::optional<DocumentHeader> readHeader(const json::Value& root, std::string_view expectedKind,
                                         Diagnostics& diagnostics) {
    if (root.kind() != json::Kind::Object) {
        addError(diagnostics, "not-a-document", "", "Expected a JSON object");
        return std::nullopt;
    }
    DocumentHeader header;
    header.kind = root.stringOr("kind", "");
    if (header.kind != expectedKind) {
        std::string message = "Expected kind \"";
        message += expectedKind;
        message += "\", found \"";
        message += header.kind;
        message += "\"";
        addError(diagnostics, "wrong-kind", "/kind", std::move(message));
        return std::nullopt;
    }

    // A missing or unreadable spec leaves the default 1.0 in the header; the first is a Note, the
    // second a Warning.
    const json::Value* spec = root.find("spec");
    if (!spec) {
        addNote(diagnostics, "spec-missing", "/spec", "No spec version, read as " + specText());
    } else if (const auto version = spec->kind() == json::Kind::String ? parseSpecVersion(spec->string()) : std::nullopt) {
        header.spec = *version;
        // The newer version is stored all the same, so the caller can see it; "1.7" passes without
        // a record.
        if (version->major >= 2) {
            addWarning(diagnostics, "spec-newer-major", "/spec",
                       "Document uses spec " + std::string(spec->string()) + ", newer than " + specText() +
                           "; known fields are read and the rest is kept");
        }
    } else {
        addWarning(diagnostics, "bad-spec-version", "/spec", "Unreadable spec version, read as " + specText());
    }

    if (const json::Value* extensions = root.find("extensions")) {
        if (extensions->kind() != json::Kind::Array) {
            addWarning(diagnostics, "wrong-type", "/extensions", "Expected a list of extension ids; kept as written");
            // Stops markHeaderMembers from marking the member as read.
            header.extensionsRead = false;
        } else {
            for (std::size_t i = 0; i < extensions->items().size(); ++i) {
                const json::Value& item = extensions->items()[i];
                auto id = item.kind() == json::Kind::String ? parseExtensionId(item.string()) : std::nullopt;
                if (id) {
                    header.extensions.push_back(std::move(*id));
                } else {
                    header.keptExtensions.push_back(item);
                    // The path uses the item's position in the document, which differs from its
                    // position in keptExtensions.
                    addWarning(diagnostics, "bad-extension-id", indexPath("/extensions", i),
                               "Unreadable extension id, ignored and kept");
                }
            }
        }
    }
    return header;
}

void markHeaderMembers(ObjectReader& reader, const DocumentHeader& header) {
    markRead(reader, "kind");
    markRead(reader, "spec");
    if (header.extensionsRead) markRead(reader, "extensions");
}

std::optional<std::int32_t> readFormatVersion(ObjectReader& reader, Diagnostics& diagnostics) {
    // A format version outside the 32-bit range cannot become an integer: it is
    // left unread and kept as written.
    const json::Value* format = findMember(reader, "formatVersion");
    // Has to come before readNumber, so that 3000000000, above the limit of 2147483647, is not
    // taken. A missing member or one of another type goes on to readNumber.
    if (format && format->kind() == json::Kind::Number && !truncateToInt32(format->number())) {
        addWarning(diagnostics, "bad-format-version", "/formatVersion",
                   "A format version is a whole number within 32 bits; kept as written, not used");
        return std::nullopt;
    }
    if (const auto number = readNumber(reader, "formatVersion")) return truncateToInt32(*number);
    return std::nullopt;
}

// Empty both for a missing seed, which is not reported, and for an unreadable one, which is.
std::optional<std::uint64_t> readSeedMember(ObjectReader& reader, Diagnostics& diagnostics) {
    const json::Value* seed = findMember(reader, "seed");
    if (!seed) return std::nullopt;
    const auto parsed = seed->kind() == json::Kind::String ? parseSeed(seed->string()) : std::nullopt;
    if (parsed) {
        // Marked only once parsing has succeeded, since an unread member is what gets kept as
        // written.
        markRead(reader, "seed");
    } else {
        addWarning(diagnostics, "bad-seed", "/seed", "A seed is 16 hex digits; kept as written, not used");
    }
    return parsed;
}

} // namespace lumo::doc
