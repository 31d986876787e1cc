#include "documents/kept_members.h"

#include "documents/json_number.h"
#include "documents/key_index.h"

namespace lumo::doc {

void overlayMembers(json::Value& target, const json::Value& extras, const json::Value& previous) {
    if (!extras.members.empty()) {
        const bool isObject = target.kind == json::Kind::Object;
        json::MemberIndex index(target.members);
        for (const json::Member& extra : extras.members) {
            const std::size_t at = isObject ? index.find(extra.key) : json::MemberIndex::npos;
            if (at != json::MemberIndex::npos) {
                target.members[at].value = extra.value;
            } else {
                target.members.push_back(extra);
                index.added();
            }
        }
    }
    keepNumberText(target, previous);
}

void keepNumberText(json::Value& current, const json::Value& previous) {
    using json::Kind;
    if (current.kind == Kind::Number && previous.kind == Kind::Number) {
        if (json::numbersMatch(previous.number, current.number)) {
            current.number = previous.number;
            current.numberText = previous.numberText;
        }
        return;
    }
    if (current.kind == Kind::Array && previous.kind == Kind::Array) {
        if (current.items.empty() || current.items.size() != previous.items.size()) return;
        for (std::size_t i = 0; i < current.items.size(); ++i) keepNumberText(current.items[i], previous.items[i]);
        return;
    }
    if (current.kind == Kind::Object && previous.kind == Kind::Object) {
        const json::MemberIndex index(previous.members);
        for (json::Member& member : current.members) {
            const std::size_t at = index.find(member.key);
            if (at != json::MemberIndex::npos) keepNumberText(member.value, previous.members[at].value);
        }
    }
}

} // namespace lumo::doc
