#pragma once
// The maker's own event space "com.quorvale.events/1": per-note context,
// song position, music context and swing, sent by hosts that know them after
// the host's event registry has given the space an id. Every event starts with
// the CLAP event header; offsets count from the header's start and values are
// little-endian. A host may send an event shorter than its record (an older
// sender): readers check the header's size against the type's minimum and
// read fields by offset, never past that size.
#include "plugin/clap/clap_abi.h"

#include <cstdint>

namespace lumo::instrument {

inline constexpr char kOwnEventSpaceName[] = "com.quorvale.events/1";
// The space id while the host has given none; hosts never send it.
inline constexpr std::uint16_t kNoEventSpace = 0xFFFF;

enum OwnEventType : std::uint16_t {
    kNoteSeedEvent = 0,
    kPositionEvent = 1,
    kNoteContextEvent = 100,
    kNoteContextValueEvent = 200,
    kNoteRandomEvent = 300,
    kNoteRandomParamEvent = 301,
    kSlideEvent = 400,
    kSlideValueEvent = 401,
    kNoteTagEvent = 500,
    kMusicContextEvent = 600,
    kSwingEvent = 602,
};

// A seed for the note's random numbers, and a tag the script's key hook sees.
// The tag is optional: senders of 32-byte events leave it out.
struct NoteSeedEvent {
    clap_event_header_t header;
    std::int32_t note_id;
    std::uint32_t reserved;
    std::uint64_t seed;
    std::uint64_t tag;
};
inline constexpr std::uint32_t kNoteSeedEventMinSize = 32;
inline constexpr std::uint32_t kNoteSeedEventTagSize = 40;

// The song position in samples at the event's time within the block.
struct PositionEvent {
    clap_event_header_t header;
    std::int64_t position;
};
inline constexpr std::uint32_t kPositionEventMinSize = 24;

// Random spread of the note's start value, -amount..amount.
struct NoteRandomEvent {
    clap_event_header_t header;
    std::int32_t note_id;
    std::uint32_t reserved;
    double amount;
};
inline constexpr std::uint32_t kNoteRandomEventMinSize = 32;

// Random offset of one parameter for the note, as a fraction of its range.
struct NoteRandomParamEvent {
    clap_event_header_t header;
    std::int32_t note_id;
    clap_id param_id;
    double amount;
};
inline constexpr std::uint32_t kNoteRandomParamEventMinSize = 32;

// The note slides; the engine reads the two 64-bit values (A: the target
// pitch as a double, B: the glide length in samples). Value B comes first.
struct SlideEvent {
    clap_event_header_t header;
    std::int32_t note_id;
    std::int32_t target_note_id;
    std::uint64_t value_b;
    std::uint64_t value_a;
};
inline constexpr std::uint32_t kSlideEventMinSize = 40;

// Note context, context value, slide value and tag events: only their note id
// is read (they claim the note's context slot); the rest is the sender's.
inline constexpr std::uint32_t kNoteContextEventMinSize = 40;
inline constexpr std::uint32_t kNoteContextValueEventMinSize = 40;
inline constexpr std::uint32_t kSlideValueEventMinSize = 40;
inline constexpr std::uint32_t kNoteTagEventMinSize = 32;

// The host's key, scale and tuning. Names are zero-padded, not necessarily
// terminated.
struct MusicContextEvent {
    clap_event_header_t header;
    std::int32_t root_key;  // a MIDI key; only its pitch class counts
    char scale[32];
    char tuning[32];
};
inline constexpr std::uint32_t kMusicContextEventSize = 84;

// Swing of the arpeggiator and sequencers from the event's time on.
struct SwingEvent {
    clap_event_header_t header;
    double grid;    // beats
    double amount;
};
inline constexpr std::uint32_t kSwingEventMinSize = 32;

// The note id of every per-note type sits right after the header.
inline constexpr std::size_t kOwnNoteIdOffset = 16;

static_assert(sizeof(NoteSeedEvent) == 40 && offsetof(NoteSeedEvent, note_id) == 16 &&
              offsetof(NoteSeedEvent, seed) == 24 && offsetof(NoteSeedEvent, tag) == 32);
static_assert(sizeof(PositionEvent) == 24 && offsetof(PositionEvent, position) == 16);
static_assert(sizeof(NoteRandomEvent) == 32 && offsetof(NoteRandomEvent, amount) == 24);
static_assert(sizeof(NoteRandomParamEvent) == 32 && offsetof(NoteRandomParamEvent, param_id) == 20 &&
              offsetof(NoteRandomParamEvent, amount) == 24);
static_assert(sizeof(SlideEvent) == 40 && offsetof(SlideEvent, target_note_id) == 20 &&
              offsetof(SlideEvent, value_b) == 24 && offsetof(SlideEvent, value_a) == 32);
static_assert(sizeof(MusicContextEvent) == 84 && offsetof(MusicContextEvent, root_key) == 16 &&
              offsetof(MusicContextEvent, scale) == 20 && offsetof(MusicContextEvent, tuning) == 52);
static_assert(sizeof(SwingEvent) == 32 && offsetof(SwingEvent, grid) == 16 && offsetof(SwingEvent, amount) == 24);

} // namespace lumo::instrument
