/*
 * Checks the arpeggiator's note order, timing, velocities and chance by holding keys, running it
 * and comparing the events that come out with values worked out by hand. Most tests drive a bare
 * Arpeggiator through ArpRig, which owns the parameter slots and stamps each event with its own
 * sample counter. The last two go through a whole engine instead and read its step display, voices
 * and MIDI output. Parameters and keys are set before a run, since the first step sounds on the
 * very first sample.
 */
#include "engine/dsp/sequencing/arpeggiator.h"
#include "engine/dsp/synth/synth_engine.h"
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace {
namespace arpeggiator_test {

using namespace lumo::dsp;
using lumo::instrument::ParamRow;

namespace {

using Slots = std::array<ParamSlot, lumo::instrument::kParamCount>;

struct Timed {
    std::int64_t at;
    std::int32_t key;
    float velocity;
    bool on;
};

// An arpeggiator at 48 kHz with the row defaults, driven one sample per call
// so every event carries its exact sample time.
struct ArpRig {
    Arpeggiator arp;
    Slots slots{};
    // The defaults go in first, so that the tempo and rate set after them are not overwritten.
    ArpRig() {
        fillDefaultSlots(slots.data());
        arp.prepare(48000.0);
        set(ParamRow::arp_bpm, 120.0f);
        set(ParamRow::arp_rate, 2.0f);  // 1/16: 6000 samples at 120 BPM
    }
    void set(int row, float v) { slots[static_cast<std::size_t>(row)] = {v, v}; }
    // The clock carries on from one run to the next, so times count from the rig's creation: after
    // run(100) an event on the next sample is stamped 100.
    std::vector<Timed> run(std::int64_t samples) {
        std::vector<Timed> out;
        for (std::int64_t i = 0; i < samples; ++i) {
            ArpEvents events;
            arp.process(1, slots.data(), events);
            for (const ArpEvent& e : events) out.push_back({clock, e.key, e.velocity, e.on});
            ++clock;
        }
        return out;
    }
    // Advances the arpeggiator just as run does, but drops the note-offs and times. Notes of one
    // chord step keep the order in which they were emitted.
    std::vector<std::int32_t> onKeys(std::int64_t samples) {
        std::vector<std::int32_t> keys;
        for (const Timed& t : run(samples))
            if (t.on) keys.push_back(t.key);
        return keys;
    }
    // Samples run so far. It is separate from arp.clock, which the arpeggiator rewinds when the
    // last key is released.
    std::int64_t clock = 0;
};

std::vector<std::int64_t> onTimes(const std::vector<Timed>& events) {
    std::vector<std::int64_t> t;
    for (const Timed& e : events)
        if (e.on) t.push_back(e.at);
    return t;
}

} // namespace

TEST(Arpeggiator, PatternsTable) {
    struct Case {
        const char* name;
        int pattern, octaves;
        std::vector<std::int32_t> pressed;
        // The expected note-ons in order. Their number also sets how long the case runs, one step
        // each.
        std::vector<std::int32_t> steps;
    };
    // Most lists go past one cycle to show where the pattern wraps. Up-down does not repeat its
    // end notes, so three keys give a cycle of four: 60, 64, 67, 64, then 60 again. As played
    // keeps the order of pressing, and 120 an octave up is expected as 132, neither clamped to 127
    // nor skipped.
    const std::vector<Case> cases = {
        {"up, two octaves", 0, 2, {60, 64, 67}, {60, 64, 67, 72, 76, 79, 60}},
        {"down, two octaves", 1, 2, {60, 64, 67}, {79, 76, 72, 67, 64, 60, 79}},
        {"up-down", 2, 1, {60, 64, 67}, {60, 64, 67, 64, 60, 64, 67}},
        {"down-up", 5, 1, {60, 64, 67}, {67, 64, 60, 64, 67, 64, 60}},
        {"as played", 4, 1, {67, 60, 64}, {67, 60, 64, 67}},
        {"one note up-down", 2, 1, {62}, {62, 62, 62}},
        {"beyond the MIDI range", 0, 2, {120}, {120, 132, 120}},
    };
    for (const Case& c : cases) {
        ArpRig rig;
        rig.set(ParamRow::arp_pattern, static_cast<float>(c.pattern));
        rig.set(ParamRow::arp_octaves, static_cast<float>(c.octaves));
        for (std::int32_t k : c.pressed) rig.arp.hold(k, 1.0f);
        // For n steps the last one starts at 6000 x (n - 1), and the run stops just short of the
        // step due at 6000 x n.
        EXPECT_EQ(rig.onKeys(6000 * static_cast<std::int64_t>(c.steps.size()) - 1), c.steps) << c.name;
    }
}

TEST(Arpeggiator, RandomUniquePlaysEachNoteOncePerRound) {
    ArpRig rig;
    rig.set(ParamRow::arp_pattern, 6.0f);
    for (std::int32_t k : {60, 62, 64, 65}) rig.arp.hold(k, 1.0f);
    // Twelve steps make three rounds of the four keys.
    const auto keys = rig.onKeys(6000 * 12 - 1);
    ASSERT_EQ(keys.size(), 12u);
    for (int round = 0; round < 3; ++round) {
        // Four different keys in a round mean that none was repeated. The order inside a round is
        // left open, and so is a repeat across the border of two rounds.
        const std::set<std::int32_t> seen(keys.begin() + 4 * round, keys.begin() + 4 * round + 4);
        EXPECT_EQ(seen.size(), 4u) << round;
    }
}

TEST(Arpeggiator, ChordPatternPlaysTheWholeList) {
    ArpRig rig;
    rig.set(ParamRow::arp_pattern, 7.0f);
    rig.set(ParamRow::arp_octaves, 2.0f);
    for (std::int32_t k : {60, 64}) rig.arp.hold(k, 1.0f);
    // Two steps, at 0 and 6000, each with both keys in the lower octave and then both an octave
    // higher.
    const auto keys = rig.onKeys(6000 * 2 - 1);
    EXPECT_EQ(keys, (std::vector<std::int32_t>{60, 64, 72, 76, 60, 64, 72, 76}));
}

TEST(Arpeggiator, StepsGatesAndRatchetsAtTheRightSamples) {
    // 120 BPM, 1/16, 48 kHz: steps 6000 samples apart, gate 0.5 ends each
    // note after 3000; ratchet 4 plays hits 1500 apart, each gated 750.
    ArpRig rig;
    rig.set(ParamRow::arp_gate, 0.5f);
    rig.arp.hold(60, 1.0f);
    const auto events = rig.run(18000);
    // Three steps start inside the 18000 samples and each gives an on and an off, the last off at
    // 15000. Even indices are therefore note-ons; the step due at 18000 falls outside.
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[0].at, 0);
    EXPECT_TRUE(events[0].on);
    EXPECT_EQ(events[1].at, 3000);
    EXPECT_FALSE(events[1].on);
    EXPECT_EQ(events[2].at, 6000);
    EXPECT_EQ(events[4].at, 12000);

    ArpRig ratchet;
    ratchet.set(ParamRow::arp_gate, 0.5f);
    ratchet.set(ParamRow::arp_ratchet, 4.0f);
    ratchet.arp.hold(60, 1.0f);
    const auto hits = ratchet.run(6000);
    EXPECT_EQ(onTimes(hits), (std::vector<std::int64_t>{0, 1500, 3000, 4500}));
    // Index 1 is a note-off because the gate ends each hit before the next begins: 1500 x 0.5 =
    // 750.
    EXPECT_EQ(hits[1].at, 750);  // first hit's note-off
    EXPECT_FALSE(hits[1].on);
}

TEST(Arpeggiator, RatchetFadeAndCycleFade) {
    ArpRig ratchet;
    ratchet.set(ParamRow::arp_ratchet, 3.0f);
    ratchet.set(ParamRow::arp_ratchet_decay, 1.0f);
    ratchet.arp.hold(60, 0.8f);
    std::vector<float> gains;
    for (const Timed& t : ratchet.run(6000))
        if (t.on) gains.push_back(t.velocity);
    // With full decay the hits fall in a straight line to zero: 0.8 x (1 - i / 2) for i = 0, 1, 2.
    // The silent last hit is still sent as a note-on, so three values are expected.
    EXPECT_EQ(gains, (std::vector<float>{0.8f, 0.4f, 0.0f}));

    ArpRig cycle;
    cycle.set(ParamRow::arp_vel_decay, 1.0f);
    for (std::int32_t k : {60, 62, 64, 65}) cycle.arp.hold(k, 0.9f);
    std::vector<float> v;
    // Four keys make a cycle of four steps, scaled by 1 - i / 3. The fifth step begins the next
    // cycle and must be back at full velocity.
    for (const Timed& t : cycle.run(6000 * 5 - 1))
        if (t.on) v.push_back(t.velocity);
    ASSERT_EQ(v.size(), 5u);
    EXPECT_FLOAT_EQ(v[0], 0.9f);
    EXPECT_FLOAT_EQ(v[1], 0.9f * 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(v[2], 0.9f / 3.0f);
    EXPECT_FLOAT_EQ(v[3], 0.0f);
    EXPECT_FLOAT_EQ(v[4], 0.9f);
}

TEST(Arpeggiator, Chance) {
    ArpRig never;
    never.set(ParamRow::arp_chance, 0.0f);
    never.arp.hold(60, 1.0f);
    EXPECT_TRUE(never.onKeys(60000).empty());

    ArpRig always;
    always.set(ParamRow::arp_chance, 0.999f);
    always.arp.hold(60, 1.0f);
    // The generator's state is compared after the run: if it has not moved, a chance of 0.999 was
    // taken as certain and not left to luck.
    const std::uint32_t rng = always.arp.rng;
    EXPECT_EQ(always.onKeys(60000 - 1).size(), 10u);
    EXPECT_EQ(always.arp.rng, rng);  // no draws

    ArpRig half;
    half.set(ParamRow::arp_chance, 0.5f);
    half.arp.hold(60, 1.0f);
    const auto n = half.onKeys(6000 * 200).size();
    // 200 steps at one half give 100 notes on average with a standard deviation of about 7, so
    // these limits lie some four deviations away on either side.
    EXPECT_GT(n, 70u);
    EXPECT_LT(n, 130u);
}

TEST(Arpeggiator, SwingAlternatesLongAndShortSteps) {
    // Grid 1/8 (0.5 beats), amount 0.66, rate 1/8: steps of 1.32 and 0.68
    // step lengths (12000 samples), the first of each pair the longer.
    ArpRig rig;
    rig.set(ParamRow::arp_rate, 1.0f);
    rig.arp.swingGrid = 0.5;
    rig.arp.swingAmount = 0.66;
    rig.arp.hold(60, 1.0f);
    const auto t = onTimes(rig.run(12000 * 4 + 1));
    // Steps are due at 0, 15840, 24000 and 39840. A fifth falls at about 48000, the last sample of
    // the run, where rounding may put it in or out, so the count is not fixed.
    ASSERT_GE(t.size(), 4u);
    // Within a sample: 0.66 and 0.34 are not exact in binary.
    EXPECT_NEAR(t[1] - t[0], 15840, 1);  // 1.32 x 12000
    // A long and a short step add up to 24000, two plain steps, so swing shifts every second step
    // without changing the tempo.
    EXPECT_NEAR(t[2] - t[1], 8160, 1);   // 0.68 x 12000
    EXPECT_NEAR(t[3] - t[2], 15840, 1);

    ArpRig straight;  // rate 1/16: the 1/8 grid does not apply
    straight.arp.swingGrid = 0.5;
    straight.arp.swingAmount = 0.66;
    straight.arp.hold(60, 1.0f);
    // The extra sample takes in the step at exactly 18000.
    const auto s = onTimes(straight.run(6000 * 3 + 1));
    EXPECT_EQ(s, (std::vector<std::int64_t>{0, 6000, 12000, 18000}));
}

TEST(Arpeggiator, SwungStepsSplitTheirOwnLengthIntoRatchetsAndGates) {
    // The swing above (steps of 15840 and 8160 samples, the longer first)
    // with ratchet 2 and gate 0.5: a step's two hits split its own length,
    // each note-off half a hit after its hit.
    ArpRig rig;
    rig.set(ParamRow::arp_rate, 1.0f);
    rig.set(ParamRow::arp_gate, 0.5f);
    rig.set(ParamRow::arp_ratchet, 2.0f);
    rig.arp.swingGrid = 0.5;
    rig.arp.swingAmount = 0.66;
    rig.arp.hold(60, 1.0f);
    std::vector<std::int64_t> on;
    std::vector<std::int64_t> off;
    // Stopping ten samples before the third step at 24000 leaves two steps of two hits, so four
    // note-ons and four note-offs.
    for (const Timed& e : rig.run(15840 + 8160 - 10)) (e.on ? on : off).push_back(e.at);
    const std::int64_t ons[] = {0, 7920, 15840, 19920};      // 15840 / 2, 8160 / 2
    const std::int64_t offs[] = {3960, 11880, 17880, 21960};  // a quarter of the step on
    ASSERT_EQ(on.size(), 4u);
    ASSERT_EQ(off.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(on[i], ons[i], 1) << i;
        EXPECT_NEAR(off[i], offs[i], 1) << i;
    }
}

TEST(Arpeggiator, HostTempoTakesOverForGood) {
    ArpRig rig;
    rig.arp.hold(60, 1.0f);
    rig.arp.hostTempo = 100.0;
    rig.arp.useHostTempo = true;
    const auto t = onTimes(rig.run(7200 * 2 + 1));
    // The tempo slot still holds 120, which would give steps of 6000, so 7200 shows that the
    // host's tempo is the one in use.
    EXPECT_EQ(t, (std::vector<std::int64_t>{0, 7200, 14400}));  // 60 / 100 x 0.25 x 48000
}

TEST(Arpeggiator, ReleasingEveryKeyStopsAndRewinds) {
    ArpRig rig;
    rig.arp.hold(60, 1.0f);
    rig.run(100);
    EXPECT_TRUE(rig.arp.releaseHeld(60));
    // The note begun at sample 0 is still sounding, so its note-off must come on the very next
    // sample and not wait for the gate.
    const auto events = rig.run(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_FALSE(events[0].on);
    EXPECT_EQ(rig.arp.clock, 0.0);
    rig.arp.hold(62, 1.0f);  // the next first key starts a step at once
    const auto again = rig.run(1);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].key, 62);
}

TEST(Arpeggiator, AChordStepOfEveryKeyFitsAndNothingIsLost) {
    // 128 keys over four octaves: 512 notes per chord step; every note-on is
    // matched by a note-off.
    ArpRig rig;
    rig.set(ParamRow::arp_pattern, 7.0f);
    rig.set(ParamRow::arp_octaves, 4.0f);
    for (std::int32_t k = 0; k < 128; ++k) rig.arp.hold(k, 1.0f);
    int balance = 0;
    for (const Timed& t : rig.run(6000 * 3)) balance += t.on ? 1 : -1;
    for (std::int32_t k = 0; k < 128; ++k) rig.arp.releaseHeld(k);
    // Notes still sounding when the keys go up get their note-offs in this one extra sample.
    for (const Timed& t : rig.run(1)) balance += t.on ? 1 : -1;
    EXPECT_EQ(balance, 0);
    // The balance alone would miss a note whose on and off were both lost, so the count of dropped
    // events is checked as well.
    EXPECT_EQ(rig.arp.droppedEvents, 0u);
}

// The editor's view of the pattern: the step last played and the cycle's
// length (three keys over two octaves: six steps), back to -1 and 0 on reset.
TEST(Arpeggiator, EngineShowsTheCurrentStepAndCycleLength) {
    auto engine = orvanta::test::makeEngine();
    EXPECT_EQ(engine->arpStep(), -1);
    EXPECT_EQ(engine->arpCycleLength(), 0);
    engine->setParameter(ParamRow::arp_enabled, 1.0f);
    engine->setParameter(ParamRow::arp_octaves, 2.0f);
    for (std::uint32_t key : {60u, 64u, 67u}) engine->hostNoteOn(1, key, 1.0f);
    // A short render, so that just the first step has been played and the index is still 0.
    orvanta::test::renderFrames(*engine, 64);
    EXPECT_EQ(engine->arpStep(), 0);
    EXPECT_EQ(engine->arpCycleLength(), 6);
    engine->reset();
    EXPECT_EQ(engine->arpStep(), -1);
    EXPECT_EQ(engine->arpCycleLength(), 0);
}

TEST(Arpeggiator, EngineSwitchingOffReleasesItsNotesInTheSameCall) {
    auto engine = orvanta::test::makeEngine();
    engine->setParameter(ParamRow::arp_enabled, 1.0f);
    engine->setParameter(ParamRow::midi_out, 1.0f);
    engine->hostNoteOn(1, 60, 1.0f);
    engine->hostNoteOn(1, 64, 1.0f);
    orvanta::test::renderFrames(*engine, 64);
    EXPECT_EQ(orvanta::test::soundingVoices(*engine, 60), 1);
    // The list covers the latest render call alone: one note here although two keys are held, and
    // none after the next call, in which no step starts or ends.
    ASSERT_EQ(SynthEngineTestAccess::midiOutNotes(*engine).size(), 1u);  // the arpeggiator's note of this call
    EXPECT_TRUE(SynthEngineTestAccess::midiOutNotes(*engine)[0].on);
    orvanta::test::renderFrames(*engine, 64);
    EXPECT_TRUE(SynthEngineTestAccess::midiOutNotes(*engine).empty());
    engine->setParameter(ParamRow::arp_enabled, 0.0f);
    orvanta::test::renderFrames(*engine, 64);
    // A released voice no longer counts as sounding, yet it stays active while it fades, which is
    // why the active count below is still 1.
    EXPECT_EQ(orvanta::test::soundingVoices(*engine, 60), 0);
    ASSERT_EQ(SynthEngineTestAccess::midiOutNotes(*engine).size(), 1u);
    EXPECT_FALSE(SynthEngineTestAccess::midiOutNotes(*engine)[0].on);
    EXPECT_TRUE(SynthEngineTestAccess::arpeggiatorState(*engine).held.empty());
    // Keys held while it was on are forgotten: their note-offs release nothing new.
    engine->hostNoteOff(1, 60);
    engine->hostNoteOff(1, 64);
    EXPECT_EQ(engine->activeVoiceCount(), 1);  // the released arpeggio note fading out
}

} // namespace arpeggiator_test
} // namespace
