#pragma once
// Finds entries of a keyed list (object members, expression entries) by key
// without quadratic work on large lists. Small lists are scanned from the
// front, as the documents' own lookups are; above kKeyIndexThreshold entries a
// hash table of positions is built beside the list. Only positions are stored,
// so the list may grow (and reallocate) while the index follows it through
// `added`. The answer is always the first entry with the key, as a scan from
// the front would give. A list is anything `entryCount` and `entryAt` take: a
// std::vector of entries, or a JSON Object (its members).
#include "documents/json_value.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace lumo::json {

// Lists up to this many entries are scanned; a scan of a few dozen short keys
// is cheaper than hashing them.
inline constexpr std::size_t kKeyIndexThreshold = 32;

template <class Entry>
std::size_t entryCount(const std::vector<Entry>& list) {
    return list.size();
}
template <class Entry>
const Entry& entryAt(const std::vector<Entry>& list, std::size_t i) {
    return list[i];
}
inline std::size_t entryCount(const Value& object) { return object.members().size(); }
inline const Member& entryAt(const Value& object, std::size_t i) { return object.members()[i]; }

template <class List, class KeyOf>
class KeyIndex {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // Indexes the list as it is now; the list must outlive the index and must
    // only grow at its end while the index is in use.
    explicit KeyIndex(const List& list, KeyOf keyOf = {}) : list_(&list), keyOf_(keyOf) {
        if (entryCount(list) > kKeyIndexThreshold) rebuild();
    }

    // Position of the first entry with the key, or npos.
    std::size_t find(std::string_view key) const {
        const List& list = *list_;
        if (slots_.empty()) {
            const std::size_t n = entryCount(list);
            for (std::size_t i = 0; i < n; ++i) {
                if (keyOf_(entryAt(list, i)) == key) return i;
            }
            return npos;
        }
        const std::size_t h = hash(key);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t s = h & mask;; s = (s + 1) & mask) {
            const Slot& slot = slots_[s];
            if (slot.position == 0) return npos;
            if (slot.hash == static_cast<std::uint32_t>(h) && keyOf_(entryAt(list, slot.position - 1)) == key)
                return slot.position - 1;
        }
    }

    // Call after an entry was appended to the list.
    void added() {
        const std::size_t n = entryCount(*list_);
        if (slots_.empty()) {
            if (n > kKeyIndexThreshold) rebuild();
            return;
        }
        if ((n + 1) * 2 > slots_.size()) {
            rebuild();
            return;
        }
        insert(n - 1);
    }

private:
    static std::size_t hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

    void rebuild() {
        const std::size_t n = entryCount(*list_);
        std::size_t capacity = 64;
        while (capacity < n * 4) capacity *= 2;  // load factor at most 1/4 after a rebuild
        slots_.assign(capacity, Slot{});
        for (std::size_t i = 0; i < n; ++i) insert(i);
    }

    // Adds position i unless an earlier entry has the same key (first wins).
    void insert(std::size_t i) {
        const std::string_view key = keyOf_(entryAt(*list_, i));
        const auto h = static_cast<std::uint32_t>(hash(key));
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t s = h & mask;; s = (s + 1) & mask) {
            Slot& slot = slots_[s];
            if (slot.position == 0) {
                slot = Slot{static_cast<std::uint32_t>(i + 1), h};
                return;
            }
            if (slot.hash == h && keyOf_(entryAt(*list_, slot.position - 1)) == key) return;
        }
    }

    // A part of the hash beside the position lets a probe pass other keys
    // without touching their entries (a cache miss each in a large list).
    // Lists never exceed 2^32 entries (a JSON list cannot hold more).
    struct Slot {
        std::uint32_t position = 0;  // position + 1; 0 marks an empty slot
        std::uint32_t hash = 0;
    };

    const List* list_;
    KeyOf keyOf_;
    std::vector<Slot> slots_;
};

struct MemberKey {
    std::string_view operator()(const Member& member) const { return member.key; }
};

// Indexes the members of an Object, or a bare member list.
using MemberIndex = KeyIndex<Value, MemberKey>;
using MemberListIndex = KeyIndex<std::vector<Member>, MemberKey>;

// Puts {key, value} into an Object the way Value::set does (replace the first
// member with the key in place, else append), with the index kept in step.
Value& assignIndexed(Value& object, MemberIndex& index, std::string_view key, Value value);
Value& assignIndexed(std::vector<Member>& members, MemberListIndex& index, std::string_view key, Value value);

// An Object built from a member list in order; a key already in the Object
// has its value replaced in place. Linear in the list.
Value objectFromMembers(const std::vector<Member>& members);

} // namespace lumo::json
