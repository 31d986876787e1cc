/*
 * Puts members that a reader left behind back into a freshly written object, then restores the
 * typed text of unchanged numbers. Both overlay functions share one loop and run keepNumberText
 * after it, so the numbers of overlaid members are matched against the previous value too. The
 * loop asks the writer's field list first and passes over a kept member whose field has been set
 * since.
 */
#include "documents/kept_members.h"

#include "documents/json_number.h"
#include "documents/key_index.h"

namespace lumo::doc {

namespace {

bool setSinceRead(std::string_view key, std::initializer_list<WrittenField> fields) {
    for (const WrittenField& field : fields) {
        if (field.key == key) return !field.atDefault;
    }
    // A key outside the list counts as not set, so unknown members are put back.
    return false;
}

void overlay(json::Value& target, const json::Value& extras, std::initializer_list<WrittenField> fields) {
    if (extras.members().empty()) return;
    if (target.kind() != json::Kind::Object) return;  // only an Object has members to write
    json::MemberIndex index(target);
    for (const json::Member& extra : extras.members()) {
        if (setSinceRead(extra.key, fields)) continue;
        const std::size_t at = index.find(extra.key);
        if (at != json::MemberIndex::npos) {
            target.members()[at].value = extra.value;
        } else {
            target.appendMember(extra.key, extra.value);
            // Without this call, a later extra with the same key could miss the new member and
            // append it twice once the index uses its hash table.
            index.added();
        }
    }
}

} // namespace

void overlayMembers(json::Value& target, const json::Value& extras, const json::Value& previous) {
    overlay(target, extras, {});
    keepNumberText(target, previous);
}

void overlayKeptMembers(json::Value& target, const json::Value& kept, const json::Value& previous,
                        std::initializer_list<WrittenField> fields) {
    overlay(target, kept, fields);
    keepNumberText(target, previous);
}

void keepNumberText(json::Value& current, const json::Value& previous) {
    using json::Kind;
    if (current.kind() == Kind::Number && previous.kind() == Kind::Number) {
        if (json::numbersMatch(previous.number(), current.number())) current = previous;
        return;
    }
    if (current.kind() == Kind::Array && previous.kind() == Kind::Array) {
        // Items pair up by position alone, so after an insertion, as from [1.0, 2.0] to [0.5, 1.0,
        // 2.0], no pair can be relied on and the new texts stay.
        if (current.items().empty() || current.items().size() != previous.items().size()) return;
        for (std::size_t i = 0; i < current.items().size(); ++i) keepNumberText(current.items()[i], previous.items()[i]);
        return;
    }
    if (current.kind() == Kind::Object && previous.kind() == Kind::Object) {
        const json::MemberIndex index(previous);
        for (json::Member& member : current.members()) {
            const std::size_t at = index.find(member.key);
            if (at != json::MemberIndex::npos) keepNumberText(member.value, previous.members()[at].value);
        }
    }
}

} // namespace lumo::doc
