#pragma once
// Handler names and the event fields (pitch, velocity, ...) a handler reads
// without declaring them. Bit i of a field mask stands for the field with
// index i; the compiler checks every read and write against these masks, so
// the interpreter never checks a name at run time.
#include "script/program.h"

#include <cstdint>
#include <string_view>

namespace lumoscript {

// Field indices: the slot of an event-scope Variable node.
inline constexpr int kFieldPitch = 0;     // note number of the key or note
inline constexpr int kFieldVelocity = 1;  // 0..127 scale
inline constexpr int kFieldChannel = 2;
inline constexpr int kFieldValue = 3;     // controller, pitch-bend or aftertouch value
inline constexpr int kFieldPhase = 4;     // position within the current beat, 0..1
inline constexpr int kFieldIndex = 5;     // tick count or beat number
inline constexpr int kFieldTime = 6;      // seconds since the program was installed
inline constexpr int kFieldBpm = 7;
inline constexpr int kFieldPlaying = 8;   // read as a boolean
inline constexpr int kFieldLength = 9;    // expected note length in ms, 0 when not known
inline constexpr int kEventFieldCount = 10;

using FieldMask = std::uint16_t;

constexpr FieldMask fieldBit(int field) { return static_cast<FieldMask>(1u << field); }

// Readable everywhere a handler runs.
inline constexpr FieldMask kClockFields = fieldBit(kFieldTime) | fieldBit(kFieldBpm) | fieldBit(kFieldPlaying);
// Readable in cc(N) handlers (and assignable nowhere).
inline constexpr FieldMask kCcFieldMask = fieldBit(kFieldChannel) | fieldBit(kFieldValue) | kClockFields;
// Assignable in 'on key': the key may be transposed or re-voiced before a voice exists.
inline constexpr FieldMask kKeyAssignableMask = fieldBit(kFieldPitch) | fieldBit(kFieldVelocity);

// Name of a field index 0..9, else empty.
std::string_view eventFieldName(int field);
// 0..9 for the ten field names, -1 otherwise.
int eventFieldIndex(std::string_view name);
// Fields readable in the handler of an event kind.
FieldMask eventFieldMask(EventKind event);
// Handler name ("init", "key", ...) of an event kind.
std::string_view eventName(EventKind event);
// Event kind 0..8 of a handler name (exact, case-sensitive), -1 when none.
int eventFromName(std::string_view name);

} // namespace lumoscript
