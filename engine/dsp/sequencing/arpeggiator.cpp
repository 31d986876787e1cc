/*
 * Turns held keys into a timed stream of note-ons and note-offs. hold and releaseHeld edit the key
 * list and mark it dirty; process rebuilds the playable notes from it, then steps a sample clock
 * that closes gates, repeats ratchets and starts steps. Each step picks its notes through nextStep
 * and leaves them in stepNotes, where later ratchets find them again. sounding records what is on,
 * so that allOff can end exactly those keys.
 */
#include "engine/dsp/sequencing/arpeggiator.h"

#include "engine/dsp/common/random.h"

#include <algorithm>
#include <cmath>

namespace lumo::dsp {

namespace {

using lumo::instrument::ParamRow;

// Clamped as a float before the cast, since casting an out-of-range float is undefined. NaN gives
// lo, and fractions are cut: 2.9 becomes 2.
inline std::int32_t whole(const ParamSlot* values, int row, std::int32_t lo, std::int32_t hi) {
    const float v = values[row].working;
    if (!(v == v)) return lo;
    return static_cast<std::int32_t>(std::clamp(v, static_cast<float>(lo), static_cast<float>(hi)));
}

// Divides a 32-bit draw into the range from 0 up to, but not including, 1.
constexpr double kTwoPow32 = 4294967296.0;

} // namespace

double arpBeatsPerStep(std::int32_t rate) {
    switch (rate) {
    case 0: return 1.0;
    case 1: return 0.5;
    case 2: return 0.25;
    case 3: return 1.0 / 3.0;
    case 4: return 1.0 / 6.0;
    case 5: return 0.125;
    default: return 0.5;
    }
}

void Arpeggiator::hold(std::int32_t key, float velocity) {
    for (ArpHeldNote& h : held) {
        // A repeated key keeps its arrival order, so its place in the as-played pattern does not
        // move.
        if (h.key == key) {
            h.velocity = velocity;
            return;
        }
    }
    // Tested before the push, since only the first key of an empty list restarts the timing.
    if (held.empty()) pendingStart = true;
    if (held.push({key, velocity, nextOrder})) ++nextOrder;
    listDirty = true;
}

bool Arpeggiator::releaseHeld(std::int32_t key) {
    const std::size_t removed = held.removeIf([key](const ArpHeldNote& h) { return h.key == key; });
    if (removed == 0) return false;
    listDirty = true;
    return true;
}

bool Arpeggiator::isHeld(std::int32_t key) const {
    for (const ArpHeldNote& h : held)
        if (h.key == key) return true;
    return false;
}

void Arpeggiator::buildNoteList(std::int32_t pattern, std::int32_t octaves, ArpNoteList& out) const {
    out.clear();
    if (held.empty()) return;
    ArpHeldNote sorted[kArpMaxHeld];
    const std::size_t n = held.size();
    std::copy(held.begin(), held.end(), sorted);
    if (pattern == AsPlayed)
        std::sort(sorted, sorted + n, [](const ArpHeldNote& a, const ArpHeldNote& b) { return a.order < b.order; });
    else
        std::sort(sorted, sorted + n, [](const ArpHeldNote& a, const ArpHeldNote& b) {
            return a.key != b.key ? a.key < b.key : a.order < b.order;
        });
    // Keys 60 and 64 over two octaves give 60, 64, 72, 76. The reversal comes after the octaves
    // are added, so down runs 76, 72, 64, 60 and nextStep can still count upwards.
    const std::int32_t oct = std::clamp(octaves, 1, 4);
    for (std::int32_t o = 0; o < oct; ++o)
        for (std::size_t i = 0; i < n; ++i) out.push({sorted[i].key + 12 * o, sorted[i].velocity});
    if (pattern == Down || pattern == DownUp) std::reverse(out.begin(), out.end());
}

std::uint32_t Arpeggiator::draw() { return xorshift32(rng); }

void Arpeggiator::nextStep(std::int32_t pattern, std::int32_t count) {
    if (notes.empty() || count < 1) return;
    switch (pattern) {
    case UpDown:
    case DownUp:
        // The end notes are not repeated when the direction turns: four notes play as 0 1 2 3 2 1
        // 0, a cycle of 6 steps. A single note has nowhere to bounce and stays at 0.
        if (count < 2) {
            stepIndex = 0;
        } else if (ascending) {
            stepIndex += 1;
            if (stepIndex >= count - 1) {
                stepIndex = count - 1;
                ascending = false;
            }
        } else {
            stepIndex -= 1;
            if (stepIndex < 1) {
                stepIndex = 0;
                ascending = true;
            }
        }
        break;
    case Random: {
        const double u = static_cast<double>(draw()) / kTwoPow32;
        stepIndex = static_cast<std::int32_t>(u * count) % count;
        break;
    }
    case RandomUnique:
        // An empty bag is refilled with every index and shuffled, then drawn from the back, so
        // each note plays once per round.
        if (bag.empty()) {
            for (std::int32_t i = 0; i < count; ++i) bag.push(static_cast<std::uint32_t>(i));
            for (std::int32_t j = count - 1; j >= 1; --j) {
                const double u = static_cast<double>(draw()) / kTwoPow32;
                const std::int32_t k = std::min(static_cast<std::int32_t>(u * (j + 1)), j);
                std::swap(bag[static_cast<std::size_t>(j)], bag[static_cast<std::size_t>(k)]);
            }
        }
        stepIndex = static_cast<std::int32_t>(bag.back());
        bag.pop_back();
        break;
    case Chord:
        // The chord pattern plays all notes at once, so this index merely counts steps from 0 to
        // 15.
        stepIndex = (stepIndex + 1) % 16;
        break;
    default:  // up, down, as played
        stepIndex = (stepIndex + 1) % count;
        break;
    }
}

void Arpeggiator::allOff(ArpEvents& events) {
    for (const std::int32_t key : sounding) events.push({key, 0.0f, false});
    sounding.clear();
}

// The 2 in the room check stands for this note-on and its own later note-off.
void Arpeggiator::playStepNotes(float gain, ArpEvents& events) {
    for (const ArpNote& note : stepNotes) {
        // Keep room for the note-off of every key sounding after this one.
        if (events.size() + sounding.size() + 2 > events.capacity() || sounding.full()) {
            ++droppedEvents;
            continue;
        }
        events.push({note.key, gain * note.velocity, true});
        sounding.push(note.key);
    }
}

Arpeggiator::Block Arpeggiator::blockSettings(const ParamSlot* values) const {
    Block b;
    b.ratchets = whole(values, ParamRow::arp_ratchet, 1, 4);
    b.gate = values[ParamRow::arp_gate].working;
    b.pattern = whole(values, ParamRow::arp_pattern, 0, 7);
    b.chance = values[ParamRow::arp_chance].working;
    b.ratchetDecay = values[ParamRow::arp_ratchet_decay].working;
    b.velDecay = values[ParamRow::arp_vel_decay].working;
    b.octaves = whole(values, ParamRow::arp_octaves, 1, 4);
    const double tempo = useHostTempo ? hostTempo : static_cast<double>(values[ParamRow::arp_bpm].working);
    const double beats = arpBeatsPerStep(whole(values, ParamRow::arp_rate, 0, 5));
    // An eighth note at 120 BPM and 48000 Hz is 60 / 120 x 0.5 x 48000 = 12000 samples.
    b.stepLen = 60.0 / tempo * beats * sampleRate;
    // Swing applies only when the step matches the grid; the tolerance absorbs rounding in
    // fractions such as 1/3.
    b.swing = swingGrid > 0.0 && std::fabs(beats - swingGrid) <= 0.000000001;
    return b;
}

double Arpeggiator::lengthAfter(const Block& b, bool odd) const {
    if (!b.swing) return b.stepLen;
    // With a stepLen of 12000 and an amount of 0.6 the pair lasts 14400 and 9600 samples, so its
    // sum stays 24000.
    return odd ? 2.0 * b.stepLen * (1.0 - swingAmount) : 2.0 * b.stepLen * swingAmount;
}

void Arpeggiator::stopWithoutKeys(ArpEvents& events) {
    allOff(events);
    gateOpen = false;
    clock = 0.0;
    // startStep flips this first, so the next run opens with the first step of a swing pair.
    swingOdd = true;
    cycleStep = -1;
    bag.clear();
    ratchetCount = 1;
    ratchetIndex = 0;
    stepNotes.clear();
}

void Arpeggiator::closeGate(ArpEvents& events) {
    if (gateOpen && clock >= noteOffTime) {
        allOff(events);
        gateOpen = false;
    }
}

void Arpeggiator::playRatchet(const Block& b, ArpEvents& events) {
    if (!(ratchetIndex + 1 < ratchetCount && clock >= nextRatchetTime)) return;
    // A gate may still be open here, so the previous hit ends before its notes start again.
    allOff(events);
    ratchetIndex += 1;
    float gain = 1.0f;
    // Four hits with a decay of 0.6 play at 1, 0.8, 0.6 and 0.4.
    if (ratchetCount >= 2 && b.ratchetDecay > 0.0)
        gain = static_cast<float>(
            std::max(0.0, 1.0 - static_cast<double>(ratchetIndex) / (ratchetCount - 1) * b.ratchetDecay));
    playStepNotes(gain, events);
    gateOpen = true;
    noteOffTime = clock + ratchetInterval * b.gate;
    // Counted from the planned time and not from clock, so fractions of a sample do not add up
    // over the hits.
    nextRatchetTime += ratchetInterval;
}

float Arpeggiator::cycleFactor(const Block& b) {
    if (b.pattern == Chord) {
        cycleStep = 0;
        return 1.0f;
    }
    // Starting from -1, the first step lands on 0 and keeps full velocity. A cycle of 5 with a
    // decay of 1 gives 1, 0.75, 0.5, 0.25, 0.
    cycleStep = (cycleStep + 1) % b.cycleLength;
    if (b.cycleLength > 1 && b.velDecay > 0.0)
        return static_cast<float>(
            std::max(0.0, 1.0 - static_cast<double>(cycleStep) / (b.cycleLength - 1) * b.velDecay));
    return 1.0f;
}

void Arpeggiator::startStep(const Block& b, double length, ArpEvents& events) {
    swingOdd = !swingOdd;
    // Subtracting keeps the fraction past the boundary: a step of 333.25 samples noticed at 334
    // starts the next at 0.75, so the tempo does not drift.
    clock -= length;
    // The step just begun lasts what follows the new swingOdd.
    const double next = lengthAfter(b, swingOdd);
    // The pattern and its fade advance before the chance is drawn, so a skipped step still uses up
    // its place.
    nextStep(b.pattern, b.count);
    const float factor = cycleFactor(b);
    if (gateOpen) {
        allOff(events);
        gateOpen = false;
    }
    bool play = true;
    if (b.chance < 0.999) play = b.chance > static_cast<double>(draw()) / kTwoPow32;
    // A skipped step leaves these values behind, and with a count of 1 playRatchet has nothing to
    // repeat.
    ratchetCount = 1;
    ratchetIndex = 0;
    stepNotes.clear();
    if (!play) return;
    if (b.pattern == Chord) {
        for (const ArpNote& n : notes) stepNotes.push({n.key, n.velocity * factor});
    } else {
        // The double modulo also folds a negative index into the list: -1 of 4 gives 3.
        const ArpNote& n = notes[static_cast<std::size_t>(((stepIndex % b.count) + b.count) % b.count)];
        stepNotes.push({n.key, n.velocity * factor});
    }
    ratchetCount = b.ratchets;
    // Uses the swung length: 14400 samples in three ratchets give hits 4800 apart, and a gate of
    // 0.5 holds each for 2400.
    ratchetInterval = next / ratchetCount;
    nextRatchetTime = clock + ratchetInterval;
    const double gateLength = b.ratchets == 1 ? b.gate * next : b.gate * ratchetInterval;
    playStepNotes(1.0f, events);
    gateOpen = true;
    noteOffTime = clock + gateLength;
}

void Arpeggiator::process(std::uint32_t frames, const ParamSlot* values, ArpEvents& events) {
    Block b = blockSettings(values);
    if (held.empty()) {
        stopWithoutKeys(events);
        return;
    }
    if (listDirty) {
        buildNoteList(b.pattern, b.octaves, notes);
        listDirty = false;
        // Keeps the place in the pattern within the new list: index 3 wraps to 0 when three notes
        // remain. The bag is emptied because its indices belong to the old list.
        if (!notes.empty()) stepIndex %= static_cast<std::int32_t>(notes.size());
        cycleStep = -1;
        bag.clear();
    }
    b.count = static_cast<std::int32_t>(notes.size());
    if (b.count == 0) return;
    const bool bounces = (b.pattern == UpDown || b.pattern == DownUp) && b.count > 1;
    // Matches the bounce in nextStep, so the velocity fade spans one full trip up and down.
    b.cycleLength = std::max(1, bounces ? 2 * b.count - 2 : b.count);
    if (pendingStart) {
        pendingStart = false;
        // A full step is put on the clock, so the first note starts on the first sample of this
        // block.
        clock = lengthAfter(b, swingOdd);
    }
    // Per sample: the gate closes, a ratchet repeats the step's notes, a new
    // step begins; then the clock moves on by one sample.
    for (std::uint32_t sample = 0; sample < frames; ++sample) {
        closeGate(events);
        playRatchet(b, events);
        // Read anew for each sample because startStep flips swingOdd.
        const double length = lengthAfter(b, swingOdd);
        if (clock >= length) startStep(b, length, events);
        clock += 1.0;
    }
    lastStepIndex = stepIndex;
    lastNoteCount = b.count;
}

void Arpeggiator::reset() {
    notes.clear();
    stepIndex = -1;
    clock = 0.0;
    sounding.clear();
    gateOpen = false;
    noteOffTime = 0.0;
    ratchetCount = 1;
    ratchetIndex = 0;
    nextRatchetTime = 0.0;
    stepNotes.clear();
    ascending = true;
    swingOdd = true;
    cycleStep = -1;
    bag.clear();
    // The note list was emptied above, so the next process call must rebuild it from the keys
    // still held.
    listDirty = true;
    lastStepIndex = -1;
    lastNoteCount = 0;
}

void Arpeggiator::prepare(double rate) {
    sampleRate = rate;
    held.clear();
    nextOrder = 0;
    reset();
    // reset leaves this flag alone; it is cleared here because the keys that set it are gone.
    pendingStart = false;
}

} // namespace lumo::dsp
