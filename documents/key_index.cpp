#include "documents/key_index.h"

#include <utility>

namespace lumo::json {

Value& assignIndexed(std::vector<Member>& members, MemberIndex& index, std::string_view key, Value value) {
    const std::size_t at = index.find(key);
    if (at != MemberIndex::npos) {
        members[at].value = std::move(value);
        return members[at].value;
    }
    members.push_back(Member{std::string(key), std::move(value)});
    index.added();
    return members.back().value;
}

Value objectFromMembers(const std::vector<Member>& members) {
    Value object = Value::makeObject();
    object.members.reserve(members.size());
    MemberIndex index(object.members);
    for (const Member& member : members) assignIndexed(object.members, index, member.key, member.value);
    return object;
}

} // namespace lumo::json
