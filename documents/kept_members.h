#pragma once
// How writers give back what their reader did not take, and keep numbers as
// they were typed: a document read and written again without changes keeps its
// unknown members, its badly typed members and the exact text of its numbers.
#include "documents/json_value.h"

#include <initializer_list>
#include <string_view>

namespace lumo::doc {

// For each member of `extras` (an Object) in order: when `target` has a member
// of that key, the first such member's value is replaced by a copy (its
// position kept); otherwise a copy is appended. A `target` that is no Object
// takes no members. Then keepNumberText(target, previous).
void overlayMembers(json::Value& target, const json::Value& extras, const json::Value& previous);

// A field of a document record that its writer writes under `key`, and whether
// the field still holds the value its reader gives when the member is missing
// or unusable.
struct WrittenField {
    std::string_view key;
    bool atDefault;
};

// overlayMembers for a writer whose reader kept members it could not take. A
// kept member replaces a written one only while the field behind it still holds
// the reader's default: once a caller has set the field (a "params" that was an
// Array and has since been filled, a session seed over an unreadable "seed"),
// the stale kept member is left out, so the edit is written and no key appears
// twice. Keys not named in `fields` are overlaid as overlayMembers does.
void overlayKeptMembers(json::Value& target, const json::Value& kept, const json::Value& previous,
                        std::initializer_list<WrittenField> fields);

// Gives every number of `current` that did not change against `previous` the
// previous double and text. Two Numbers match when the doubles are equal, or
// when the current one is a float exactly and the previous one rounds to that
// float (so "0.10" survives a trip through a float 0.1); NaN never matches.
// Arrays of the same non-zero length are matched item by item, Objects member
// by member through the previous object's first member of the same key. Never
// adds, removes or reorders anything.
void keepNumberText(json::Value& current, const json::Value& previous);

} // namespace lumo::doc
