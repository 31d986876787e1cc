#pragma once
// How a JSON value lays out its 16 bytes, for the value itself and the reader
// only. Byte 0 holds the kind. Then, by kind:
//   Bool    byte 1: 0 or 1
//   Number  byte 1: the form (below); a double in bytes 8..15, a float in
//           bytes 4..7, or a text (number slot)
//   String  a text (string slot)
//   Array, Object  bytes 1..3: capacity (0xFFFFFF: "as many as the size"),
//           bytes 4..7: size, bytes 8..15: the entries' block
// A text is held inline (length byte, then the bytes) up to the slot's room;
// a longer one has 0xFF in the length byte, its size in bytes 4..7 and its
// exact-size block in bytes 8..15.
#include "documents/json_value.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace lumo::json {

namespace cell {

using detail::Cell;

inline constexpr unsigned char kNumberDouble = 0;
inline constexpr unsigned char kNumberFloat = 1;
inline constexpr unsigned char kNumberText = 2;       // the number is what the text reads as
inline constexpr unsigned char kNumberFloatText = 3;  // the number is the float the text reads as

struct TextSlot {
    int lengthAt;
    int start;
    std::size_t room;
};
inline constexpr TextSlot kStringSlot{1, 2, 14};
inline constexpr TextSlot kNumberSlot{2, 3, 13};
inline constexpr unsigned char kOnHeap = 0xFF;
inline constexpr std::size_t kMaxEntries = 0xFFFFFFFFu;
inline constexpr std::uint32_t kCapacityAsSize = 0xFFFFFF;

inline void setKind(Cell& c, Kind kind) { c.bytes[0] = static_cast<unsigned char>(kind); }

inline std::uint32_t load32(const Cell& c, int at) {
    std::uint32_t v = 0;
    std::memcpy(&v, c.bytes + at, sizeof v);
    return v;
}

inline void store32(Cell& c, int at, std::uint32_t v) { std::memcpy(c.bytes + at, &v, sizeof v); }

template <class T>
T* loadPointer(const Cell& c) {
    T* p = nullptr;
    std::memcpy(&p, c.bytes + 8, sizeof p);
    return p;
}

inline void storePointer(Cell& c, const void* p) { std::memcpy(c.bytes + 8, &p, sizeof p); }

inline bool hasNumberText(const Cell& c) { return c.bytes[1] >= kNumberText; }

inline std::string_view textOf(const Cell& c, TextSlot slot) {
    const unsigned char length = c.bytes[slot.lengthAt];
    if (length == kOnHeap) return {loadPointer<const char>(c), load32(c, 4)};
    return {reinterpret_cast<const char*>(c.bytes + slot.start), length};
}

// The slot must hold no text yet.
inline void storeText(Cell& c, TextSlot slot, std::string_view text) {
    if (text.size() <= slot.room) {
        c.bytes[slot.lengthAt] = static_cast<unsigned char>(text.size());
        if (!text.empty()) std::memcpy(c.bytes + slot.start, text.data(), text.size());
        return;
    }
    if (text.size() > kMaxEntries) throw std::length_error("text too long");
    char* block = new char[text.size()];
    std::memcpy(block, text.data(), text.size());
    c.bytes[slot.lengthAt] = kOnHeap;
    store32(c, 4, static_cast<std::uint32_t>(text.size()));
    storePointer(c, block);
}

inline void freeText(Cell& c, TextSlot slot) {
    if (c.bytes[slot.lengthAt] == kOnHeap) delete[] loadPointer<char>(c);
    c.bytes[slot.lengthAt] = 0;
}

// ---- entry lists ----------------------------------------------------------

template <class T>
T* listData(const Cell& c) {
    return loadPointer<T>(c);
}

inline std::size_t listSize(const Cell& c) { return load32(c, 4); }

inline std::size_t listCapacity(const Cell& c) {
    const std::uint32_t stored = static_cast<std::uint32_t>(c.bytes[1]) | (static_cast<std::uint32_t>(c.bytes[2]) << 8) |
                                 (static_cast<std::uint32_t>(c.bytes[3]) << 16);
    return stored == kCapacityAsSize ? listSize(c) : stored;
}

inline void setCapacity(Cell& c, std::size_t capacity) {
    const std::uint32_t stored = capacity < kCapacityAsSize ? static_cast<std::uint32_t>(capacity) : kCapacityAsSize;
    c.bytes[1] = static_cast<unsigned char>(stored & 0xFF);
    c.bytes[2] = static_cast<unsigned char>((stored >> 8) & 0xFF);
    c.bytes[3] = static_cast<unsigned char>((stored >> 16) & 0xFF);
}

// Moves the entries into a block of exactly `capacity` (at least the size).
template <class T>
void relocate(Cell& c, std::size_t capacity) {
    if (capacity > kMaxEntries) throw std::length_error("too many entries");
    T* fresh = static_cast<T*>(::operator new(capacity * sizeof(T)));
    T* old = listData<T>(c);
    const std::size_t n = listSize(c);
    for (std::size_t i = 0; i < n; ++i) {
        new (fresh + i) T(std::move(old[i]));
        old[i].~T();
    }
    ::operator delete(old);
    storePointer(c, fresh);
    setCapacity(c, capacity);
}

template <class T>
void reserveList(Cell& c, std::size_t count) {
    if (count > listCapacity(c)) relocate<T>(c, count);
}

// A default entry appended at the end, growing the block when it is full.
template <class T>
T* appendSlot(Cell& c) {
    const std::size_t n = listSize(c);
    if (n == listCapacity(c)) {
        if (n >= kMaxEntries) throw std::length_error("too many entries");
        relocate<T>(c, n < 4 ? 4 : (n > kMaxEntries / 2 ? kMaxEntries : n * 2));
    }
    T* slot = new (listData<T>(c) + n) T();
    store32(c, 4, static_cast<std::uint32_t>(n + 1));
    return slot;
}

template <class T>
void freeList(Cell& c) {
    T* data = listData<T>(c);
    const std::size_t n = listSize(c);
    for (std::size_t i = 0; i < n; ++i) data[i].~T();
    ::operator delete(data);
}

// `dst` must be empty; it gets the kind and an exact-size copy of the entries.
template <class T>
void copyList(Cell& dst, const Cell& src) {
    dst.bytes[0] = src.bytes[0];
    const std::size_t n = listSize(src);
    if (n == 0) return;
    T* fresh = static_cast<T*>(::operator new(n * sizeof(T)));
    const T* from = listData<T>(src);
    std::size_t done = 0;
    try {
        for (; done < n; ++done) new (fresh + done) T(from[done]);
    } catch (...) {
        for (std::size_t i = 0; i < done; ++i) fresh[i].~T();
        ::operator delete(fresh);
        throw;
    }
    storePointer(dst, fresh);
    store32(dst, 4, static_cast<std::uint32_t>(n));
    setCapacity(dst, n);
}

template <class T>
void eraseFromList(Cell& c, std::size_t index) {
    const std::size_t n = listSize(c);
    if (index >= n) return;
    T* data = listData<T>(c);
    for (std::size_t j = index; j + 1 < n; ++j) data[j] = std::move(data[j + 1]);
    data[n - 1].~T();
    store32(c, 4, static_cast<std::uint32_t>(n - 1));
}

// Drops the entries from `count` on; the block keeps its room.
template <class T>
void truncateList(Cell& c, std::size_t count) {
    const std::size_t n = listSize(c);
    if (count >= n) return;
    const std::size_t capacity = listCapacity(c);
    T* data = listData<T>(c);
    for (std::size_t i = count; i < n; ++i) data[i].~T();
    store32(c, 4, static_cast<std::uint32_t>(count));
    setCapacity(c, capacity);
}

} // namespace cell

// What the reader needs beyond the public interface: values filled in place,
// containers made at their final size in one block.
struct ValueBuilder {
    // `v` must be null.
    static void setNumberText(Value& v, std::string_view text) {
        cell::storeText(v.cell_, cell::kNumberSlot, text);
        cell::setKind(v.cell_, Kind::Number);
        v.cell_.bytes[1] = cell::kNumberText;
    }

    static void setString(Value& v, std::string_view text) {
        cell::storeText(v.cell_, cell::kStringSlot, text);
        cell::setKind(v.cell_, Kind::String);
    }

    // Makes `v` (null) an Array or Object of `count` default entries in a
    // block of exactly that room.
    template <class T>
    static T* makeEntries(Value& v, Kind kind, std::size_t count) {
        cell::setKind(v.cell_, kind);
        cell::relocate<T>(v.cell_, count);
        T* data = cell::listData<T>(v.cell_);
        for (std::size_t i = 0; i < count; ++i) new (data + i) T();
        cell::store32(v.cell_, 4, static_cast<std::uint32_t>(count));
        return data;
    }

    // The kept text of a number that has one (it reads back as the number by
    // construction); empty for a number made from a double or a float.
    static std::string_view keptNumberText(const Value& v) {
        if (v.kind() != Kind::Number || !cell::hasNumberText(v.cell_)) return {};
        return cell::textOf(v.cell_, cell::kNumberSlot);
    }

    template <class T>
    static T* appendEntry(Value& v) {
        return cell::appendSlot<T>(v.cell_);
    }

    template <class T>
    static void truncate(Value& v, std::size_t count) {
        cell::truncateList<T>(v.cell_, count);
    }
};

} // namespace lumo::json
