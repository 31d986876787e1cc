/*
 * Builds, copies, moves, reads and edits JSON trees whose nodes are 16-byte cells. The kind in
 * byte 0, and for numbers the form in byte 1, decides how the other bytes are read and whether a
 * block is owned, so both have to agree with the contents. Moves hand over the raw bytes and zero
 * the source; copies duplicate the blocks, going down through the entries' own copy constructors.
 * Appending may move an entry block, which ends references, spans and inline text views taken
 * earlier.
 */
#include "documents/json_value.h"

#include "documents/json_number.h"
#include "documents/json_value_cell.h"

#include <cmath>
#include <cstring>
#include <ostream>
#include <utility>

namespace lumo::json {

using namespace cell;

// ---- Text ----------------------------------------------------------------

Text::Text() noexcept : cell_{} {}

Text::Text(std::string_view bytes) : cell_{} { storeText(cell_, kStringSlot, bytes); }

Text::Text(const Text& other) : cell_{} { storeText(cell_, kStringSlot, other.view()); }

// The 16 bytes may hold a pointer to a block, so the source is zeroed; otherwise both destructors
// would free the same block.
Text::Text(Text&& other) noexcept : cell_(other.cell_) { other.cell_ = detail::Cell{}; }

Text& Text::operator=(const Text& other) {
    // The copy is finished before the old text is freed, so a failed allocation leaves this text
    // as it was.
    if (this != &other) *this = Text(other);
    return *this;
}

Text& Text::operator=(Text&& other) noexcept {
    if (this != &other) {
        const detail::Cell taken = other.cell_;
        other.cell_ = detail::Cell{};
        freeText(cell_, kStringSlot);
        cell_ = taken;
    }
    return *this;
}

Text::~Text() { freeText(cell_, kStringSlot); }

std::string_view Text::view() const { return textOf(cell_, kStringSlot); }

std::ostream& operator<<(std::ostream& out, const Text& text) { return out << text.view(); }

// ---- Value: life cycle ---------------------------------------------------

Value::Value() noexcept : cell_{} {}

Value::Value(const Value& other) : cell_{} { copyFrom(other); }

Value::Value(Value&& other) noexcept : cell_(other.cell_) { other.cell_ = detail::Cell{}; }

Value& Value::operator=(const Value& other) {
    if (this != &other) *this = Value(other);  // `other` may live inside this tree
    return *this;
}

Value& Value::operator=(Value&& other) noexcept {
    if (this != &other) {
        // Taken before anything is released: `other` may live inside this tree.
        const detail::Cell taken = other.cell_;
        // Once emptied, `other` owns nothing, so release() can destroy it as part of this tree
        // without freeing the block that `taken` now holds.
        other.cell_ = detail::Cell{};
        release();
        cell_ = taken;
    }
    return *this;
}

Value::~Value() { release(); }

// Frees what the kind owns and leaves a null. Array and Object entries run their own destructors,
// which come back here, so the recursion goes as deep as the tree.
void Value::release() noexcept {
    switch (kind()) {
    case Kind::Number:
        if (hasNumberText(cell_)) freeText(cell_, kNumberSlot);
        break;
    case Kind::String: freeText(cell_, kStringSlot); break;
    case Kind::Array: freeList<Value>(cell_); break;
    case Kind::Object: freeList<Member>(cell_); break;
    default: break;
    }
    cell_ = detail::Cell{};
}

void Value::copyFrom(const Value& other) {
    switch (other.kind()) {
    case Kind::Number:
        if (hasNumberText(other.cell_)) {
            cell_.bytes[0] = other.cell_.bytes[0];
            cell_.bytes[1] = other.cell_.bytes[1];
            storeText(cell_, kNumberSlot, textOf(other.cell_, kNumberSlot));
        } else {
            cell_ = other.cell_;
        }
        break;
    case Kind::String:
        storeText(cell_, kStringSlot, textOf(other.cell_, kStringSlot));
        cell_.bytes[0] = other.cell_.bytes[0];
        break;
    case Kind::Array: copyList<Value>(cell_, other.cell_); break;
    case Kind::Object: copyList<Member>(cell_, other.cell_); break;
    default: cell_ = other.cell_; break;
    }
}

// ---- Value: construction -------------------------------------------------

Value Value::makeBool(bool value) {
    Value v;
    setKind(v.cell_, Kind::Bool);
    v.cell_.bytes[1] = value ? 1 : 0;
    return v;
}

Value Value::makeNumber(double value) {
    Value v;
    setKind(v.cell_, Kind::Number);
    v.cell_.bytes[1] = kNumberDouble;
    std::memcpy(v.cell_.bytes + 8, &value, sizeof value);
    return v;
}

// Reads the text back to choose the form. "0.5" reads as exactly 0.5 and is kept as such; "0.1"
// given with the widened float 0.10000000149011612 differs as a double but names the same float,
// so it gets the float form. With either form the double is not stored: number() works it out from
// the text.
Value Value::makeNumber(double value, std::string_view text) {
    if (text.empty()) return makeNumber(value);
    const auto read = readNumberText(text);
    // Zero and minus zero compare equal, so the sign is tested apart: -0.0 with the text "0"
    // becomes a plain double and keeps its sign.
    if (!read || std::signbit(*read) != std::signbit(value)) return makeNumber(value);
    unsigned char form = 0;
    if (*read == value) {
        form = kNumberText;
    } else if (numbersMatch(*read, value)) {
        form = kNumberFloatText;
    } else {
        return makeNumber(value);
    }
    Value v;
    setKind(v.cell_, Kind::Number);
    v.cell_.bytes[1] = form;
    storeText(v.cell_, kNumberSlot, text);
    return v;
}

Value Value::makeFloat(float value) {
    Value v;
    setKind(v.cell_, Kind::Number);
    v.cell_.bytes[1] = kNumberFloat;
    std::memcpy(v.cell_.bytes + 4, &value, sizeof value);
    return v;
}

Value Value::makeFloatArray(const std::vector<float>& values) {
    Value v = makeArray();
    v.reserve(values.size());
    for (float f : values) v.append(makeFloat(f));
    return v;
}

Value Value::makeString(std::string_view value) {
    Value v;
    // A text of up to 14 bytes goes inline, one of 15 gets a block. Byte 0 lies outside the slot,
    // so the kind can be set afterwards.
    storeText(v.cell_, kStringSlot, value);
    setKind(v.cell_, Kind::String);
    return v;
}

Value Value::makeArray() {
    Value v;
    setKind(v.cell_, Kind::Array);
    return v;
}

Value Value::makeObject() {
    Value v;
    setKind(v.cell_, Kind::Object);
    return v;
}

// ---- Value: reading ------------------------------------------------------

bool Value::boolean() const { return kind() == Kind::Bool && cell_.bytes[1] != 0; }

double Value::number() const {
    if (kind() != Kind::Number) return 0.0;
    switch (cell_.bytes[1]) {
    case kNumberDouble: {
        double d = 0.0;
        std::memcpy(&d, cell_.bytes + 8, sizeof d);
        return d;
    }
    case kNumberFloat: {
        float f = 0.0f;
        std::memcpy(&f, cell_.bytes + 4, sizeof f);
        return static_cast<double>(f);
    }
    case kNumberText: return readNumberText(textOf(cell_, kNumberSlot)).value_or(0.0);
    // Rounding gives back the float the text stands for: "0.1" reads as the double 0.1, becomes
    // the nearest float and widens to 0.10000000149011612.
    default: return static_cast<double>(roundToFloat(readNumberText(textOf(cell_, kNumberSlot)).value_or(0.0)));
    }
}

std::string Value::numberText() const {
    if (kind() != Kind::Number) return {};
    switch (cell_.bytes[1]) {
    case kNumberDouble: return {};
    case kNumberFloat: {
        float f = 0.0f;
        std::memcpy(&f, cell_.bytes + 4, sizeof f);
        return std::isfinite(f) ? shortestFloatText(f) : std::string();
    }
    default: return std::string(textOf(cell_, kNumberSlot));
    }
}

// An inline text is viewed inside this value's own bytes, so the view lasts only while the value
// stays unchanged and in place.
std::string_view Value::string() const {
    return kind() == Kind::String ? textOf(cell_, kStringSlot) : std::string_view();
}

std::span<const Value> Value::items() const {
    if (kind() != Kind::Array) return {};
    return {listData<Value>(cell_), listSize(cell_)};
}

std::span<Value> Value::items() {
    if (kind() != Kind::Array) return {};
    return {listData<Value>(cell_), listSize(cell_)};
}

std::span<const Member> Value::members() const {
    if (kind() != Kind::Object) return {};
    return {listData<Member>(cell_), listSize(cell_)};
}

std::span<Member> Value::members() {
    if (kind() != Kind::Object) return {};
    return {listData<Member>(cell_), listSize(cell_)};
}

// ---- Value: changing -----------------------------------------------------

Value& Value::append(Value item) {
    if (kind() != Kind::Array) *this = makeArray();
    // The new slot already counts as a null entry. A full block grows first, to 4 entries or
    // double its size, and moves the older ones; `item` came by value, so a copy of one of them is
    // unaffected.
    Value* slot = appendSlot<Value>(cell_);
    *slot = std::move(item);
    return *slot;
}

Value& Value::appendMember(std::string_view key, Value value) {
    if (kind() != Kind::Object) *this = makeObject();
    // Built before the slot exists: a failed allocation then adds no half-made member, and a `key`
    // that views an inline key of this object is read before growth can move it.
    Text keyText(key);
    Member* slot = appendSlot<Member>(cell_);
    slot->key = std::move(keyText);
    slot->value = std::move(value);
    return slot->value;
}

void Value::reserve(std::size_t count) {
    if (kind() == Kind::Array) reserveList<Value>(cell_, count);
    if (kind() == Kind::Object) reserveList<Member>(cell_, count);
}

const Value* Value::find(std::string_view key) const {
    for (const Member& m : members()) {
        if (m.key == key) return &m.value;
    }
    return nullptr;
}

Value* Value::find(std::string_view key) {
    return const_cast<Value*>(static_cast<const Value*>(this)->find(key));
}

double Value::numberOr(std::string_view key, double fallback) const {
    const Value* v = find(key);
    // A member of another kind gives the fallback too; the string "5" is not converted to a
    // number.
    return v && v->kind() == Kind::Number ? v->number() : fallback;
}

bool Value::boolOr(std::string_view key, bool fallback) const {
    const Value* v = find(key);
    return v && v->kind() == Kind::Bool ? v->boolean() : fallback;
}

std::string Value::stringOr(std::string_view key, std::string_view fallback) const {
    const Value* v = find(key);
    return std::string(v && v->kind() == Kind::String ? v->string() : fallback);
}

Value& Value::set(std::string_view key, Value value) {
    if (kind() != Kind::Object) *this = makeObject();
    // Replacing in place keeps the member's position in the document; duplicates further on stay
    // as they are.
    if (Value* existing = find(key)) {
        *existing = std::move(value);
        return *existing;
    }
    return appendMember(key, std::move(value));
}

Value& Value::assignMember(std::vector<Member>& members, std::string_view key, Value value) {
    for (Member& m : members) {
        if (m.key == key) {
            m.value = std::move(value);
            return m.value;
        }
    }
    members.push_back(Member{Text(key), std::move(value)});
    return members.back().value;
}

bool Value::erase(std::string_view key) {
    const auto list = members();
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].key == key) {
            // Later members move down one place, so erasing b from a, b, c puts c at index 1.
            // `list` still has the old size, so the loop must end here.
            eraseFromList<Member>(cell_, i);
            return true;
        }
    }
    return false;
}

bool eraseMember(std::vector<Member>& members, std::string_view key) {
    for (auto it = members.begin(); it != members.end(); ++it) {
        if (it->key == key) {
            members.erase(it);
            return true;
        }
    }
    return false;
}

} // namespace lumo::json
