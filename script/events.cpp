/*
 * Holds the names and readable fields of events as constant tables and looks them up in both
 * directions. The tables are indexed by field index or by the integer value of EventKind, so a
 * row's position is its meaning. Name searches compare exactly and give -1 for an unknown name,
 * while an index past a name table gives an empty name.
 */
#include "script/events.h"

namespace lumoscript {
namespace {

// Row order must follow the kField constants: "velocity" sits at 1 because kFieldVelocity is 1.
constexpr std::string_view kFieldNames[kEventFieldCount] = {
    "pitch", "velocity", "channel", "value", "phase", "index", "time", "bpm", "playing", "length",
};

constexpr std::string_view kEventNames[kEventKindCount] = {
    "init", "key", "note", "release", "pitchbend", "aftertouch", "tick", "beat", "transport",
};

constexpr FieldMask kNoteFields = fieldBit(kFieldPitch) | fieldBit(kFieldVelocity) | fieldBit(kFieldChannel) |
                                  fieldBit(kFieldLength) | kClockFields;

// Rows follow the order of kEventNames, so a new event needs its entry at the same position in
// both tables.
constexpr FieldMask kEventMasks[kEventKindCount] = {
    kClockFields,                                                        // init
    kNoteFields,                                                         // key
    kNoteFields,                                                         // note
    fieldBit(kFieldPitch) | fieldBit(kFieldChannel) | kClockFields,      // release
    fieldBit(kFieldChannel) | fieldBit(kFieldValue) | kClockFields,      // pitchbend
    fieldBit(kFieldChannel) | fieldBit(kFieldValue) | kClockFields,      // aftertouch
    fieldBit(kFieldPhase) | fieldBit(kFieldIndex) | kClockFields,        // tick
    fieldBit(kFieldPhase) | fieldBit(kFieldIndex) | kClockFields,        // beat
    kClockFields,                                                        // transport
};

} // namespace

std::string_view eventFieldName(int field) {
    return field >= 0 && field < kEventFieldCount ? kFieldNames[field] : std::string_view();
}

int eventFieldIndex(std::string_view name) {
    for (int i = 0; i < kEventFieldCount; ++i)
        if (kFieldNames[i] == name) return i;
    return -1;
}

FieldMask eventFieldMask(EventKind event) {
    const auto i = static_cast<int>(event);
    // A kind past the table still gets the clock fields, which every handler may read.
    return i < kEventKindCount ? kEventMasks[i] : kClockFields;
}

std::string_view eventName(EventKind event) {
    const auto i = static_cast<int>(event);
    return i < kEventKindCount ? kEventNames[i] : std::string_view();
}

int eventFromName(std::string_view name) {
    for (int i = 0; i < kEventKindCount; ++i)
        if (kEventNames[i] == name) return i;
    return -1;
}

} // namespace lumoscript
