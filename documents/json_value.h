#pragma once
// The system's own JSON value. Two properties set it apart from a general JSON
// library and every document relies on them: object members keep document
// order (a list, not a map), and a number keeps the exact text it was read
// from, so a document that is read and written again keeps its numbers
// character for character.
//
// A value takes 16 bytes whatever its kind, so that reading a document costs a
// small multiple of its text: short strings, keys and number texts are held
// inside the value, longer ones in one exact-size block; an Array or Object
// read from text holds its entries in one block of exactly their count.
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::json {

enum class Kind : std::uint32_t { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };

struct Member;
class Value;
struct ValueBuilder;

namespace detail {
// The 16 bytes every value and text is made of. Byte 0 is the kind of a
// value (always Null in a bare text); the rest depends on the kind.
struct alignas(8) Cell {
    unsigned char bytes[16];
};
} // namespace detail

// A string of bytes in 16 bytes: up to 14 bytes inline, longer ones in a block
// of their exact size. Used for object keys; converts to std::string_view and
// std::string.
class Text {
public:
    Text() noexcept;
    Text(std::string_view bytes);  // implicit: keys are written as literals
    Text(const char* bytes) : Text(std::string_view(bytes)) {}
    Text(const std::string& bytes) : Text(std::string_view(bytes)) {}
    Text(const Text& other);
    Text(Text&& other) noexcept;
    Text& operator=(const Text& other);
    Text& operator=(Text&& other) noexcept;
    ~Text();

    std::string_view view() const;
    operator std::string_view() const { return view(); }  // implicit by design
    operator std::string() const { return std::string(view()); }  // implicit by design
    std::string str() const { return std::string(view()); }
    const char* data() const { return view().data(); }
    std::size_t size() const { return view().size(); }
    bool empty() const { return view().empty(); }

    bool operator==(std::string_view other) const { return view() == other; }
    bool operator<(const Text& other) const { return view() < other.view(); }

private:
    friend class Value;
    detail::Cell cell_;
};

std::ostream& operator<<(std::ostream& out, const Text& text);
inline std::string operator+(std::string left, const Text& right) { return left.append(right.view()); }
inline std::string operator+(const char* left, const Text& right) { return std::string(left).append(right.view()); }
inline std::string operator+(const Text& left, std::string_view right) { return left.str().append(right); }
inline std::string operator+(const Text& left, const char* right) { return left.str().append(right); }

// One JSON value of any kind. Accessors of another kind than the value's give
// an empty result (false, 0, "", no entries). Values own their contents:
// copying copies the whole tree.
class Value {
public:
    Value() noexcept;  // null
    Value(const Value& other);
    Value(Value&& other) noexcept;
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value();

    static Value makeBool(bool value);
    static Value makeNumber(double value);
    // The number with the text it was written as. The text is kept when it
    // reads back as the number, or as the same float when the number is a
    // float exactly (so "0.1" can stand for a float 0.1); otherwise dropped.
    static Value makeNumber(double value, std::string_view text);
    // The float widened to double, with the float's shortest round-trip text;
    // an infinite or NaN float gets no text (the writer then writes null).
    static Value makeFloat(float value);
    static Value makeFloatArray(const std::vector<float>& values);
    static Value makeString(std::string_view value);
    static Value makeArray();
    static Value makeObject();

    Kind kind() const { return static_cast<Kind>(cell_.bytes[0]); }
    bool boolean() const;
    double number() const;
    // The text a Number was read from, or the shortest text of the float it
    // was made from; empty for a number made from a double and for other kinds.
    std::string numberText() const;
    std::string_view string() const;  // UTF-8 bytes, not checked
    std::span<const Value> items() const;
    std::span<Value> items();
    std::span<const Member> members() const;  // document order
    std::span<Member> members();

    // Appends an item, making this an (empty) Array first when it is not one.
    Value& append(Value item);
    // Appends a member without looking for the key, making this an (empty)
    // Object first when it is not one.
    Value& appendMember(std::string_view key, Value value);
    // Room for this many items (Array) or members (Object); nothing otherwise.
    void reserve(std::size_t count);

    // The first member with this key (raw byte comparison); null when this is
    // not an Object or when no member matches.
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    double numberOr(std::string_view key, double fallback) const;
    bool boolOr(std::string_view key, bool fallback) const;
    std::string stringOr(std::string_view key, std::string_view fallback) const;

    // Makes this an Object (an empty one when it was another kind), then
    // replaces the first member with the key in place or appends a new one.
    Value& set(std::string_view key, Value value);
    // The same on a bare member list.
    static Value& assignMember(std::vector<Member>& members, std::string_view key, Value value);
    // Removes the first member with the key (nothing when this is no Object).
    bool erase(std::string_view key);

private:
    friend struct ValueBuilder;
    friend class Text;
    void release() noexcept;
    void copyFrom(const Value& other);
    detail::Cell cell_;
};

struct Member {
    Text key;
    Value value;
};

static_assert(sizeof(Value) == 16 && sizeof(Text) == 16 && sizeof(Member) == 32);

bool eraseMember(std::vector<Member>& members, std::string_view key);

} // namespace lumo::json
