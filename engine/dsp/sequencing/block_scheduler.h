#pragma once
// Between the host's audio callback and the engine. The host delivers blocks
// of any length with events at sample offsets; the engine renders spans of at
// most 64 frames. The scheduler queues every event with an absolute sample
// time, renders the engine in 64-sample sub-blocks on a fixed grid, splits a
// sub-block wherever a note or controller event falls due (so it acts on its
// exact sample; parameter changes act at sub-block starts), and delivers the
// result exactly 64 samples late through a ring: the plug-in's latency.
//
// The plug-in core pushes the block's transport, parameter changes and events
// (offsets inside the current block), then calls process once. Queues are
// fixed at prepare and refuse entries rather than grow; a refused entry is
// counted in `dropped`. The event queue keeps room for releases: controllers,
// pressure and bends stop short of its capacity, note-ons a little later, so a
// flood of them never costs a note-off (or choke) and no voice is left hanging.
// Entries are dispatched in arrival order (the host sends them sorted); one due
// in the past acts at the first opportunity.
//
// Audio thread, or the main thread while nothing processes (prepare,
// reset). Nothing allocates after prepare.
#include "engine/dsp/sequencing/note_context.h"

#include <cstdint>
#include <vector>

namespace lumo::dsp {

class SynthEngine;
class DenormalFlushHold;

enum TimedEventKind : std::uint8_t {
    NoteOn = 0,
    NoteOff = 1,
    ControlChange = 2,
    ChannelPressure = 3,
    PolyPressure = 4,
    PitchBend = 5,
};

struct TimedEvent {
    std::int64_t sampleTime = 0;
    std::uint8_t kind = NoteOn;  // TimedEventKind; 6 and up are skipped
    std::uint32_t channel = 1;   // 1..16
    std::uint32_t number = 0;    // key or controller; 0 for pressure and bend
    float value = 0.0f;          // velocity, controller, pressure 0..1; bend -1..1
    bool hasSeed = false;
    std::uint64_t seed = 0;
    bool hasContext = false;     // the next unread context belongs to this note-on
};

struct TimedParamChange {
    std::int64_t sampleTime = 0;
    std::uint32_t param = 0;
    float value = 0.0f;
};

struct TimedSwingChange {
    std::int64_t sampleTime = 0;
    double grid = 0.0;    // beats
    double amount = 0.5;  // 0.5 straight; clamped to 0..1 when applied
};

struct TimedTransport {
    std::int64_t sampleTime = 0;
    double tempo = 0.0;  // BPM
    bool playing = false;
    double beat = -1.0;  // negative: not given
    std::int32_t numerator = 0;    // 0 or less: not given
    std::int32_t denominator = 0;
};

class BlockScheduler {
public:
    static constexpr std::size_t kEventCapacity = 4096;
    // How much of the event queue each kind may fill: note-offs all of it,
    // note-ons all but kNoteOffRoom, every other kind all but kNoteRoom.
    static constexpr std::size_t kNoteOffRoom = 512;
    static constexpr std::size_t kNoteRoom = 1024;
    static std::size_t eventRoom(std::uint8_t kind);
    static constexpr std::size_t kContextCapacity = 256;
    static constexpr std::size_t kParamChangeCapacity = 1792;
    static constexpr std::size_t kSwingCapacity = 64;
    static constexpr std::size_t kTransportCapacity = 64;
    static constexpr std::int64_t kGrid = 64;      // sub-block grid and output delay
    static constexpr std::uint32_t kMaxPreparedFrames = 65536;
    // A host tempo outside this range (BPM) is unusable, like a missing one:
    // beyond it the beat arithmetic would overflow or stall.
    static constexpr double kMinHostTempo = 1.0;
    static constexpr double kMaxHostTempo = 10000.0;

    explicit BlockScheduler(SynthEngine* target) : engine(target) {}

    // Reserves the queues, sizes the ring (a power of two not below
    // maxFrames + 128; maxFrames clamped to 1..65536), then clearQueues.
    void prepare(std::uint32_t maxFrames);
    void clearQueues();
    // SynthEngine::reset, then clearQueues.
    void reset();
    // Makes the grid follow the host's sample position (first block, jumps).
    void alignTo(std::int64_t hostPosition);

    void push(std::int32_t offset, std::uint8_t kind, std::uint32_t channel, std::uint32_t number, float value);
    void pushNoteOn(std::int32_t offset, std::uint32_t channel, std::uint32_t key, float velocity);
    void pushNoteOff(std::int32_t offset, std::uint32_t channel, std::uint32_t key, float velocity);
    void pushControlChange(std::int32_t offset, std::uint32_t channel, std::uint32_t controller, float value);
    void pushChannelPressure(std::int32_t offset, std::uint32_t channel, float value);
    void pushPolyPressure(std::int32_t offset, std::uint32_t channel, std::uint32_t key, float value);
    void pushPitchBend(std::int32_t offset, std::uint32_t channel, float value);
    // A note-on with its seed and, when the context is not empty, its context.
    // The context is repaired first (a pan that is not finite is centred,
    // offsets on unknown rows or not finite are dropped, a slide pitch that is
    // not finite switches the slide off) and queued only with its note.
    void pushNoteOnWithContext(std::int32_t offset, std::uint32_t channel, std::uint32_t key, float velocity,
                               std::uint64_t seed, const NoteOnContext& context);
    // Rows of kParamCount or more and values that are not finite are refused.
    void pushParamChange(std::int32_t offset, std::uint32_t row, float value);
    void pushSwing(std::int32_t offset, double grid, double amount);
    void pushTransport(double tempo, bool playing, double beat, std::uint32_t numerator, std::uint32_t denominator);

    // Renders and delivers one host block of frames samples; a block longer
    // than prepared is handled in pieces of the prepared size.
    void process(float* left, float* right, std::int32_t channelCount, std::uint32_t frames);
    // Whether the last process delivered +0 in every frame (false when it
    // delivered nothing): its ring stretch was rendered as +0 throughout.
    bool deliveredZeros() const { return deliveredZeros_; }

    SynthEngine* engine = nullptr;
    std::vector<TimedEvent> events;
    std::uint64_t eventCursor = 0;
    std::vector<NoteOnContext> contexts;
    std::uint64_t contextCursor = 0;
    std::vector<TimedParamChange> paramChanges;
    std::uint64_t paramCursor = 0;
    std::vector<TimedSwingChange> swings;
    std::uint64_t swingCursor = 0;
    std::vector<TimedTransport> transports;
    std::uint64_t transportCursor = 0;
    std::uint64_t dropped = 0;
    std::int64_t blockStart = 0;
    std::int64_t rendered = 0;
    std::int64_t gridPhase = 0;
    std::int64_t hostOffset = 0;
    std::vector<float> ringLeft, ringRight;
    std::uint64_t ringMask = 0;
    // A sub-block that would run past the ring's end is rendered here first.
    float subLeft[kGrid] = {};
    float subRight[kGrid] = {};
    bool haveTransport = false;
    bool playing = false;
    double lastTempo = 0.0;
    bool anchorValid = false;
    std::int64_t anchorTime = 0;
    double anchorBeat = 0.0;

private:
    void processPiece(float* left, float* right, std::int32_t channelCount, std::int64_t frames,
                      DenormalFlushHold& flush);
    void renderSubBlock(DenormalFlushHold& flush);
    void applyTransport(const TimedTransport& r);
    void handHostState(std::int64_t cur, DenormalFlushHold& flush);
    void dispatch(const TimedEvent& e);

    std::uint32_t maxFrames_ = 1;
    // Every ring sample from this time up to `rendered` holds +0 in both
    // channels (the engine rendered them so, or the ring was cleared).
    std::int64_t zerosFrom_ = 0;
    bool deliveredZeros_ = false;
};

} // namespace lumo::dsp
