#pragma once
// The system's own JSON value. Two properties set it apart from a general JSON
// library and every document relies on them: object members keep document
// order (a list, not a map), and a number keeps the exact text it was read
// from, so a document that is read and written again keeps its numbers
// character for character.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::json {

enum class Kind : std::uint32_t { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };

struct Member;

// All fields are present at once; `kind` says which are meaningful. Fields
// that do not belong to the current kind are left alone and ignored by the
// writer. Values own their contents: copying copies the whole tree.
struct Value {
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0.0;
    // The text a Number was read from, or the shortest text of the float it
    // was made from; empty for a number made from a double.
    std::string numberText;
    std::string string;  // UTF-8 bytes, not checked
    std::vector<Value> items;
    std::vector<Member> members;  // document order

    static Value makeBool(bool value);
    static Value makeNumber(double value);
    // The float widened to double, with the float's shortest round-trip text;
    // an infinite or NaN float gets no text (the writer then writes null).
    static Value makeFloat(float value);
    static Value makeFloatArray(const std::vector<float>& values);
    static Value makeString(std::string value);
    static Value makeArray();
    static Value makeObject();

    // The first member with this key (raw byte comparison); null when this is
    // not an Object, whatever its member list holds, or when no member matches.
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    double numberOr(std::string_view key, double fallback) const;
    bool boolOr(std::string_view key, bool fallback) const;
    std::string stringOr(std::string_view key, std::string_view fallback) const;

    // Makes this an Object (keeping every other field), then replaces the
    // first member with the key in place or appends a new one.
    Value& set(std::string_view key, Value value);
    // The same on a bare member list, touching no kind.
    static Value& assignMember(std::vector<Member>& members, std::string_view key, Value value);
    // Removes the first member with the key (the kind is not checked).
    bool erase(std::string_view key);
};

struct Member {
    std::string key;
    Value value;
};

bool eraseMember(std::vector<Member>& members, std::string_view key);

} // namespace lumo::json
