/*
 * Replaces or appends entries through a position index, so that building an object from many
 * members avoids a full scan for each key. The index is told of an append only once the entry is
 * in the list, because it then takes up the last position.
 */
#include "documents/key_index.h"

#include <utility>

namespace lumo::json {

Value& assignIndexed(Value& object, MemberIndex& index, std::string_view key, Value value) {
    const std::size_t at = index.find(key);
    if (at != MemberIndex::npos) {
        Value& existing = object.members()[at].value;
        existing = std::move(value);
        return existing;
    }
    Value& added = object.appendMember(key, std::move(value));
    index.added();
    return added;
}

Value& assignIndexed(std::vector<Member>& members, MemberListIndex& index, std::string_view key, Value value) {
    const std::size_t at = index.find(key);
    if (at != MemberListIndex::npos) {
        members[at].value = std::move(value);
        return members[at].value;
    }
    members.push_back(Member{Text(key), std::move(value)});
    index.added();
    return members.back().value;
}

Value objectFromMembers(const std::vector<Member>& members) {
    Value object = Value::makeObject();
    object.reserve(members.size());
    MemberIndex index(object);
    // Members a=1, b=2, a=3 give a=3, b=2.
    for (const Member& member : members) assignIndexed(object, index, member.key, member.value);
    return object;
}

} // namespace lumo::json
