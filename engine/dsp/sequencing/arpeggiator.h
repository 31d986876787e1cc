#pragma once
// The arpeggiator: while arp_enabled is on, held keys are not played directly;
// the note paths hand them over here and the arpeggiator plays them one step at
// a time in one of eight patterns (up, down, up-down, random, as played,
// down-up, random unique, chord), at a rate tied to the tempo, over one to four
// octaves, with a gate, a per-step chance, ratchets (repeats within a step) with
// a fade, a velocity fade over the pattern cycle, and swing.
//
// Timing, in samples: stepLen = 60 / tempo x beatsPerStep x rate. With swing
// (a swing grid equal to the step), steps come in pairs of 2 x stepLen, the
// first lasting 2 x stepLen x amount, the second 2 x stepLen x (1 - amount).
// Ratchets split a step into equal hits; the gate is a fraction of a hit.
//
// Every list has a fixed capacity for its maximum (128 held keys, 4 octaves of
// them, and for the event output a full chord step of note-offs and note-ons
// with room to spare), so process never allocates. Events are emitted only while
// the output keeps room for a note-off of every sounding key, so no note-off is
// ever lost; under absurd tempos a note-on that does not fit is dropped and
// counted. Audio thread, inside the engine's render.
#include "engine/dsp/common/fixed_list.h"
#include "engine/dsp/sequencing/note_event.h"
#include "engine/dsp/common/param_slot.h"

#include <cstdint>

namespace lumo::dsp {

struct ArpHeldNote {
    std::int32_t key = 0;
    float velocity = 0.0f;
    std::uint32_t order = 0;  // arrival order
};

struct ArpNote {
    std::int32_t key = 0;
    float velocity = 0.0f;
};

inline constexpr std::size_t kArpMaxHeld = 128;
inline constexpr std::size_t kArpMaxNotes = kArpMaxHeld * 4;  // four octaves of every key
// A full chord step (every sounding note off, every note on) fits twice over.
inline constexpr std::size_t kArpEventCapacity = 4 * kArpMaxNotes;
using ArpEvents = FixedList<ArpEvent, kArpEventCapacity>;
using ArpNoteList = FixedList<ArpNote, kArpMaxNotes>;

// Beats per step of an arp_rate choice (1/4, 1/8, 1/16, 1/8T, 1/16T, 1/32).
double arpBeatsPerStep(std::int32_t rate);

class Arpeggiator {
public:
    enum Pattern : std::int32_t { Up = 0, Down, UpDown, Random, AsPlayed, DownUp, RandomUnique, Chord };

    // Hand-over from the engine's note paths: a key started while the
    // arpeggiator is on. A key already held only takes the new velocity.
    void hold(std::int32_t key, float velocity);
    // A key released while the arpeggiator is on; true when it was held.
    bool releaseHeld(std::int32_t key);
    bool isHeld(std::int32_t key) const;

    // The note list of the held keys: sorted by arrival for as-played, by key
    // otherwise, repeated per octave, reversed for down and down-up.
    void buildNoteList(std::int32_t pattern, std::int32_t octaves, ArpNoteList& out) const;
    // Moves stepIndex to the next step of the pattern.
    void nextStep(std::int32_t pattern, std::int32_t count);
    // Runs frames samples against the engine's working values and appends the
    // note events they produce, in order.
    void process(std::uint32_t frames, const ParamSlot* values, ArpEvents& events);
    // Timing and the note list back to their start; keeps the held keys, the
    // swing settings, the tempo and the generator.
    void reset();
    // Stores the rate, forgets the held keys and resets.
    void prepare(double rate);

    double sampleRate = 44100.0;
    FixedList<ArpHeldNote, kArpMaxHeld> held;
    std::uint32_t nextOrder = 0;
    ArpNoteList notes;
    bool listDirty = true;
    double clock = 0.0;           // samples since the current step began
    std::int32_t stepIndex = -1;  // position in notes (-1 before the first step)
    FixedList<std::int32_t, kArpMaxNotes> sounding;  // keys turned on and not yet off
    bool gateOpen = false;
    double noteOffTime = 0.0;
    std::int32_t ratchetCount = 1;
    std::int32_t ratchetIndex = 0;
    double ratchetInterval = 0.0;
    double nextRatchetTime = 0.0;
    ArpNoteList stepNotes;
    bool ascending = true;
    double swingGrid = 0.0;       // beats; 0 = no swing
    double swingAmount = 0.5;     // 0.5 = straight
    bool swingOdd = true;
    std::int32_t cycleStep = -1;
    FixedList<std::uint32_t, kArpMaxNotes> bag;  // random-unique round
    double hostTempo = 120.0;
    bool useHostTempo = false;
    bool pendingStart = false;
    std::uint32_t rng = 4242;
    std::int32_t lastStepIndex = -1;   // for the editor
    std::int32_t lastNoteCount = 0;
    std::uint64_t droppedEvents = 0;   // note-ons that found no room in the output

private:
    // The settings of one process call: the rows read once, the step length
    // in samples, and the note list's size and pattern cycle.
    struct Block {
        std::int32_t ratchets = 1;
        double gate = 0.0;
        std::int32_t pattern = Up;
        double chance = 1.0;
        double ratchetDecay = 0.0;
        double velDecay = 0.0;
        std::int32_t octaves = 1;
        double stepLen = 0.0;
        bool swing = false;
        std::int32_t count = 0;
        std::int32_t cycleLength = 1;
    };
    Block blockSettings(const ParamSlot* values) const;
    // The length of the step that follows while swingOdd is `odd`.
    double lengthAfter(const Block& b, bool odd) const;
    // No key held: every sounding note ends and the timing starts over.
    void stopWithoutKeys(ArpEvents& events);
    // The stages of one sample, in order.
    void closeGate(ArpEvents& events);
    void playRatchet(const Block& b, ArpEvents& events);
    void startStep(const Block& b, double length, ArpEvents& events);
    // The velocity fade of the step just begun over the pattern cycle.
    float cycleFactor(const Block& b);
    void allOff(ArpEvents& events);
    void playStepNotes(float gain, ArpEvents& events);
    std::uint32_t draw();
};

} // namespace lumo::dsp
