#pragma once
// Typed reading of one JSON object's members. A member of the expected kind is
// taken and remembered as read; a member of another kind is reported once as
// "wrong-type", is not applied and stays unread. Everything left unread comes
// back from unreadMembers, so the document can keep it and its writer can put
// it back as it was ("kept as written").
#include "documents/diagnostics.h"
#include "documents/json_value.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::doc {

// Lives on the stack of one reader call; the object and the list outlive it.
struct ObjectReader {
    const json::Value* object;  // any kind; not owned
    std::string path;           // JSON pointer of the object; empty for the root
    Diagnostics* diagnostics;   // not owned
    std::vector<std::string> read;  // keys taken, in the order they were taken

    ObjectReader(const json::Value& object, std::string path, Diagnostics& diagnostics);
};

// The member's value when it has the kind (the key is then recorded as read);
// null without a word when the object is no Object or lacks the key; null after
// a "wrong-type" Warning ("Expected " + what + "; kept as written, not
// applied") when the member has another kind.
const json::Value* expectKind(ObjectReader& reader, std::string_view key, json::Kind kind, const char* what);
std::optional<double> readNumber(ObjectReader& reader, std::string_view key);
std::optional<std::string> readString(ObjectReader& reader, std::string_view key);
const json::Value* readArray(ObjectReader& reader, std::string_view key);

// The member of any kind, or null; reports and records nothing.
const json::Value* findMember(const ObjectReader& reader, std::string_view key);
void markRead(ObjectReader& reader, std::string_view key);

// An Object of copies of the members whose key was not read, in document
// order; an empty Object when all were read or the value is no Object.
json::Value unreadMembers(const ObjectReader& reader);

} // namespace lumo::doc
