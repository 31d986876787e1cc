#pragma once
// Turns what the host sends for one block into engine input: the song
// position and transport from the process record, then every input event in
// order: CLAP notes, parameter values and MIDI, and the maker's own events
// (per-note context, position, music context, swing). Per-note own events wait
// in 32 context slots for the note-on of their note id within the same block.
// The notes the host holds are kept by channel and key with their note id and
// port, so that a note-off or choke by wildcard or by note id alone ends them.
//
// Audio thread only, inside the plug-in's process call (reset is an
// audio-thread call too). Fixed tables; nothing allocates, locks or waits.
#include "engine/dsp/sequencing/note_context.h"
#include "plugin/clap/clap_abi.h"
#include "plugin/clap/own_events.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace lumo::instrument {

class LiveEngine;

// Where the instance believes the host's song is.
struct HostPosition {
    double sampleRate = 48000.0;
    std::int64_t position = 0;        // song position in samples at the block start
    std::int64_t expected = 0;        // where this block was expected to start
    bool known = false;               // a position has been learnt from the host
    bool playing = false;
    bool jumped = false;              // moved other than by playing on
    bool ownPositionSeen = false;     // own position events rule from then on
    std::uint32_t previousFrames = 0;
};

// Advances the position by the previous block while playing, then, unless own
// position events rule, learns it from the transport's seconds timeline (or
// its beats at its tempo) and flags a jump when it differs.
void updateHostPosition(HostPosition& p, const clap_event_transport_t* transport, std::uint32_t frames);

// True when the event is an own position event (it is then consumed, also
// when too short to read).
bool readPositionEvent(HostPosition& p, const clap_event_header_t* event, std::uint16_t spaceId);

// The id the host's event registry gives the own event space, or kNoEventSpace.
std::uint16_t registerEventSpace(const clap_host_t* host);

// What the own per-note events of one note id carry to its note-on.
struct NoteContextSlot {
    static constexpr std::uint32_t kMaxParamRandoms = 16;
    struct ParamRandom {
        clap_id paramId = CLAP_INVALID_ID;
        double amount = 0.0;
    };

    std::int32_t noteId = -1;
    bool hasSeed = false;
    std::uint64_t seed = 0;
    std::uint64_t tag = 0;
    double randomAmount = 0.0;
    std::uint32_t paramRandomCount = 0;
    std::array<ParamRandom, kMaxParamRandoms> paramRandoms{};
    bool hasSlide = false;
    std::int32_t slideTarget = -1;
    std::uint64_t slideValueA = 0;
    std::uint64_t slideValueB = 0;
};

// A music-context warning on its way from the audio thread to the main
// thread: the names as the host sent them (up to 32 bytes each, terminated)
// and what the instance plays instead.
struct MusicContextWarning {
    char scale[33] = {};
    char tuning[33] = {};
    bool scaleKnown = false;
};

// Warnings the audio thread raised, for the main thread to write: one writer
// (the audio thread), one reader (the main thread). A full ring drops the
// newest warning.
class WarningRing {
public:
    static constexpr std::uint32_t kCapacity = 8;
    bool push(const MusicContextWarning& w);
    bool pop(MusicContextWarning& out);

private:
    std::array<MusicContextWarning, kCapacity> items_{};
    std::atomic<std::uint32_t> head_{0};  // next to write
    std::atomic<std::uint32_t> tail_{0};  // next to read
};

// The log line of a warning.
void formatMusicContextWarning(const MusicContextWarning& w, char* text, std::size_t size);

// The i-th output of splitmix64 over a seed, and its uniform [0, 1) number.
std::uint64_t splitmixOutput(std::uint64_t seed, std::uint64_t index);
double splitmixUniform(std::uint64_t seed, std::uint64_t index);

// The note's start value and parameter offsets drawn from its seed.
lumo::dsp::NoteOnContext noteRandomOffsets(const NoteContextSlot& record);

class HostEventIntake {
public:
    static constexpr std::size_t kSlotCount = 32;
    static constexpr std::size_t kSlideListSize = 32;
    // The longest music-context warning, terminator included.
    static constexpr std::size_t kWarningSize = 160;

    explicit HostEventIntake(LiveEngine& engine);

    // Where warnings go: the host's log when it offers one, else stderr. The
    // audio thread only queues them and asks the host for a main-thread
    // callback, in which writePendingWarnings writes them.
    void setLog(const clap_host_t* host, const clap_host_log_t* hostLog) {
        host_ = host;
        hostLog_ = hostLog;
    }
    // Main thread.
    void writePendingWarnings();

    // Once per processed block, after the live engine's beginBlock.
    void readTransportAndEvents(const clap_process_t& process, std::uint32_t frames);
    void handleEvent(const clap_event_header_t* event);
    // True when the event was an own per-note event (consumed, used or not).
    bool storeNoteContext(const clap_event_header_t* event);
    // The slot of a note id, claimed when new; null for a negative id or when
    // all slots are taken.
    NoteContextSlot* noteContextSlot(std::int32_t noteId);
    void handleMusicContext(const clap_event_header_t* event);

    // The host's reset: contexts, slides and held notes dropped; the next
    // block re-aligns.
    void reset();

    std::uint16_t eventSpaceId = kNoEventSpace;
    HostPosition hostPosition;

    // Read by tests and the host's diagnostics.
    std::uint32_t slideCount() const { return static_cast<std::uint32_t>(slideCount_); }
    std::int32_t slideAt(std::uint32_t i) const { return slides_[i]; }
    bool slotInUse(std::size_t i) const { return slotsInUse_[i]; }

private:
    // The latest host note-on (CLAP or MIDI) of one channel and key, as CLAP
    // addresses it; held until a note-off or choke ends the key.
    struct HeldNote {
        std::int32_t noteId = -1;
        std::int32_t port = -1;  // CLAP's i16, or a MIDI event's u16
        bool held = false;
    };
    static constexpr std::size_t kChannels = 16;
    static std::size_t heldIndex(std::uint32_t channel, std::uint32_t key) { return (channel - 1) * 128 + key; }

    void handleNoteOn(const clap_event_header_t* event, std::uint32_t t);
    // A CLAP note-off or choke, addressed as CLAP addresses notes (port and
    // channel -1 match every port and channel): a note id (not -1) ends the
    // held notes of that id whatever their key; when it holds none, a key
    // 0..127 ends that key; key -1 with note id -1 ends every held note.
    void handleNoteEnd(const clap_event_header_t* event, std::uint32_t t);
    // Queues the note-off of the key (the engine releases a key on every
    // channel at once) and forgets the key's held notes.
    void endKey(std::int32_t offset, std::uint32_t channel, std::uint32_t key, float velocity);
    // The key's held notes on every channel are over.
    void forgetKey(std::uint32_t key);
    void freeAllSlots();

    LiveEngine* engine_;
    const clap_host_t* host_ = nullptr;
    const clap_host_log_t* hostLog_ = nullptr;
    WarningRing warnings_;
    std::array<bool, kSlotCount> slotsInUse_{};
    std::array<NoteContextSlot, kSlotCount> slots_{};
    std::array<std::uint8_t, kMusicContextEventSize> lastMusicContext_{};
    std::array<std::int32_t, kSlideListSize> slides_{};
    std::uint64_t slideCount_ = 0;
    bool firstBlock_ = true;
    std::array<HeldNote, kChannels * 128> heldNotes_{};
};

} // namespace lumo::instrument
