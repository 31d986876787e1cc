#pragma once
// The audition clip player: plays a looping phrase (an audition motif: a loop
// length in beats and notes with start, length, key and velocity) at the
// engine's tempo without the host. Once per render span it advances its beat
// position by frames x tempo / (rate x 60) and appends note-on and note-off
// events, note-offs first at each point, which the engine plays like the
// arpeggiator's.
//
// The phrase player sets the motif, the octave shift and whether it plays on
// the main thread without a lock; the audio thread reads each once per call and
// reacts to a change at its next call. The player keeps a reference to every
// motif it was given: a replaced motif is released only once the audio thread
// has started two further render calls after the replacement, the same rule as
// the script's program hand-over, so a call that still reads it never sees it
// freed. A render call is counted once, before its first span is played.
//
// Work per call is bounded: at most one loop's events are played however high
// the tempo or short the loop (the rest of a longer advance is skipped
// silently), and the output keeps room for a note-off of every sounding key.
#include "engine/dsp/common/fixed_list.h"
#include "engine/dsp/sequencing/note_event.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace lumo::instrument {
struct AuditionMotif;
}

namespace lumo::dsp {

inline constexpr std::size_t kClipMaxSounding = 256;
inline constexpr std::size_t kClipEventCapacity = 1024;
using ClipEvents = FixedList<ArpEvent, kClipEventCapacity>;

class ClipPlayer {
public:
    explicit ClipPlayer(double rate = 44100.0) : sampleRate(rate) {}
    ClipPlayer(const ClipPlayer&) = delete;
    ClipPlayer& operator=(const ClipPlayer&) = delete;

    // Main thread: what to play (null: nothing). Also releases motifs replaced
    // long enough ago.
    void setMotif(std::shared_ptr<const lumo::instrument::AuditionMotif> m);
    void setPlaying(bool on) { playing.store(on, std::memory_order_relaxed); }
    void setOctaveShift(std::int32_t octaves) { octaveShift.store(octaves, std::memory_order_relaxed); }

    // The engine's owner: rate, position 0, sounding forgotten (no events).
    void prepare(double rate);
    void reset();
    // Note-offs for every sounding key.
    void releaseAll(ClipEvents& events);
    // Audio thread, once per render call, before its first play: counts the
    // call (see setMotif).
    void beginCall() { callCounter.fetch_add(1, std::memory_order_seq_cst); }
    // Audio thread, once per render span.
    void play(std::uint32_t frames, double tempo, ClipEvents& events) {
        // The call's beginCall incremented the counter before this read.
        const lumo::instrument::AuditionMotif* m = motif.load(std::memory_order_seq_cst);
        const std::int32_t shift = octaveShift.load(std::memory_order_relaxed);
        const bool on = playing.load(std::memory_order_relaxed);
        if (!on && sounding.empty()) {
            // Off with no key to end (mostly so): the position only rests at 0.
            lastMotif = m;
            lastShift = shift;
            position = 0.0;
            return;
        }
        playFrom(m, shift, on, frames, tempo, events);
    }

    double sampleRate = 44100.0;
    std::atomic<bool> playing{false};
    std::atomic<std::int32_t> octaveShift{0};
    std::atomic<const lumo::instrument::AuditionMotif*> motif{nullptr};  // read by the audio thread
    const lumo::instrument::AuditionMotif* lastMotif = nullptr;
    std::int32_t lastShift = 0;
    double position = 0.0;  // beats, 0 <= position < loop length
    FixedList<std::int32_t, kClipMaxSounding> sounding;
    // Render calls started so far; the main thread compares it to free motifs.
    std::atomic<std::uint64_t> callCounter{0};

private:
    void playFrom(const lumo::instrument::AuditionMotif* m, std::int32_t shift, bool on, std::uint32_t frames,
                  double tempo, ClipEvents& events);

    struct Retired {
        std::shared_ptr<const lumo::instrument::AuditionMotif> motif;
        std::uint64_t freeAt = 0;
    };
    std::shared_ptr<const lumo::instrument::AuditionMotif> current_;  // main thread
    std::vector<Retired> retired_;                                    // main thread
};

} // namespace lumo::dsp
