/*
 * Looks up members by key, checks their kind and keeps a list of the keys that were taken. The
 * typed readers go through expectKind, which adds to that list only on success, while findMember
 * and markRead let a caller do the two halves itself. unreadMembers must come after all reads, as
 * it copies whatever the list does not name at that moment.
 */
#include "documents/object_reader.h"

#include "documents/json_pointer.h"
#include "documents/key_index.h"

#include <utility>

namespace lumo::doc {

namespace {

// Lets KeyIndex search a plain list of strings, where the entry is its own key.
struct StringKey {
    std::string_view operator()(const std::string& s) const { return s; }
};

} // namespace

ObjectReader::ObjectReader(const json::Value& objectValue, std::string objectPath, Diagnostics& list)
    : object(&objectValue), path(std::move(objectPath)), diagnostics(&list) {}

const json::Value* expectKind(ObjectReader& reader, std::string_view key, json::Kind kind, const char* what) {
    const json::Value* member = reader.object->find(key);
    if (!member) return nullptr;
    if (member->kind() == kind) {
        reader.read.emplace_back(key);
        return member;
    }
    // The key is not recorded on this path, which is what makes unreadMembers hand the member
    // back.
    addWarning(*reader.diagnostics, "wrong-type", childPath(reader.path, key),
               std::string("Expected ") + what + "; kept as written, not applied");
    return nullptr;
}

std::optional<double> readNumber(ObjectReader& reader, std::string_view key) {
    const json::Value* v = expectKind(reader, key, json::Kind::Number, "a number");
    if (!v) return std::nullopt;
    return v->number();
}

std::optional<std::string> readString(ObjectReader& reader, std::string_view key) {
    const json::Value* v = expectKind(reader, key, json::Kind::String, "a string");
    if (!v) return std::nullopt;
    return std::string(v->string());
}

const json::Value* readArray(ObjectReader& reader, std::string_view key) {
    return expectKind(reader, key, json::Kind::Array, "an array");
}

const json::Value* findMember(const ObjectReader& reader, std::string_view key) { return reader.object->find(key); }

// Does not check that the member exists; a key recorded twice does no harm, as only its presence
// counts.
void markRead(ObjectReader& reader, std::string_view key) { reader.read.emplace_back(key); }

json::Value unreadMembers(const ObjectReader& reader) {
    json::Value out = json::Value::makeObject();
    if (reader.object->kind() != json::Kind::Object) return out;
    const json::KeyIndex<std::vector<std::string>, StringKey> readIndex(reader.read);
    for (const json::Member& member : reader.object->members()) {
        // The test is by key, so when a key occurs twice in the object, reading it once leaves out
        // both members.
        if (readIndex.find(member.key) == readIndex.npos) out.appendMember(member.key, member.value);
    }
    return out;
}

} // namespace lumo::doc
