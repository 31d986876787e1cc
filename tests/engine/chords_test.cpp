/*
 * Checks scales, chord building, chord complexity and held-chord bookkeeping against values worked
 * out by hand. A rebuilt ScaleState goes into buildChord, which writes the notes for one key, or
 * into a ChordState, which turns key presses and releases into note events. The stateful tests
 * feed one ChordState a run of steps and compare the events each step emits, so a step's expected
 * result depends on the steps before it.
 */
#include "engine/dsp/sequencing/chords.h"
#include "engine/dsp/sequencing/scale.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
namespace chords_test {

using namespace lumo::dsp;

namespace {

// rebuild() must come after the three fields are set, because the mask, degrees and cents the
// tests read are derived from them.
ScaleState makeScale(int root, int type, int tuning = 0) {
    ScaleState s;
    s.root = root;
    s.scale = type;
    s.tuning = tuning;
    s.rebuild();
    return s;
}

std::vector<int> chordOf(int key, const ScaleState& scale, std::uint32_t type, std::uint32_t voicing = 0,
                         int octaves = 1) {
    ChordSettings s;
    s.enabled = true;
    s.type = type;
    s.voicing = voicing;
    s.octaves = octaves;
    // buildChord returns how many notes it wrote, so just the first n entries are copied; the rest
    // of the array is uninitialised.
    std::int32_t out[kMaxChordNotes];
    const int n = buildChord(key, scale, s, out);
    return {out, out + n};
}

// Keeps the order of the events, so a comparison also fails when offs and ons come in the wrong
// order.
std::vector<std::pair<int, bool>> events(const ChordEvents& e) {
    std::vector<std::pair<int, bool>> out;
    for (const ArpEvent& x : e) out.emplace_back(x.key, x.on);
    return out;
}

} // namespace

TEST(Scale, MasksDegreesAndTunings) {
    const ScaleState major = makeScale(0, 1);
    // Bit k stands for k semitones above the root: 1 + 4 + 16 + 32 + 128 + 512 + 2048 = 2741 for 0
    // 2 4 5 7 9 11.
    EXPECT_EQ(major.mask, 2741);
    EXPECT_EQ(major.degreeCount, 7);
    EXPECT_EQ(major.degrees[6], 11);
    const ScaleState blues = makeScale(0, 10);
    EXPECT_EQ(blues.degreeCount, 6);
    const ScaleState just = makeScale(2, 0, 1);
    EXPECT_FLOAT_EQ(just.centsFor(2 + 4), -13.69f);   // a major third above the root D
    EXPECT_FLOAT_EQ(just.centsFor(2 - 12), 0.0f);     // the root in any octave
    EXPECT_FLOAT_EQ(makeScale(0, 0, 7).cents[1], 0.0f);  // an unknown tuning is equal
}

// Degrees count from 0 at the root. For key 61 and root 2, 59 semitones leave 11 after whole
// octaves, which is entry 6 of the major scale.
TEST(Scale, DegreeOfAKeyAndItsNearestScaleNote) {
    struct Case {
        int root, scale, key, degree;
    };
    const Case cases[] = {
        {2, 1, 61, 6},  // C# in D major is the seventh degree
        {2, 1, 63, 0},  // D# is not: one below is D (ties go down)
        {0, 1, 66, 3},  // F# in C major: F below wins the tie with G
        {0, 8, 65, 2},  // F in C pentatonic: E below (one step) before G above (two)
        {0, 0, 7, 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scaleDegreeOf(makeScale(c.root, c.scale), c.key), c.degree) << c.key;
}

TEST(Chords, TriadsFollowTheScale) {
    const ScaleState cMajor = makeScale(0, 1);
    EXPECT_EQ(chordOf(62, cMajor, 3), (std::vector<int>{62, 65, 69}));  // D minor
    EXPECT_EQ(chordOf(64, cMajor, 3), (std::vector<int>{64, 67, 71}));  // E minor
    EXPECT_EQ(chordOf(60, cMajor, 3), (std::vector<int>{60, 64, 67}));
    EXPECT_EQ(chordOf(59, cMajor, 4), (std::vector<int>{59, 62, 65, 69}));  // B half-diminished
    // With the chromatic scale, stacking every second degree would give 0 2 4 6; the expected
    // notes are the fixed shape 0 4 7 11 instead.
    const ScaleState chromatic = makeScale(0, 0);
    EXPECT_EQ(chordOf(61, chromatic, 4), (std::vector<int>{61, 65, 68, 72}));
}

TEST(Chords, TypesVoicingsOctavesAndRange) {
    const ScaleState chromatic = makeScale(0, 0);
    struct Case {
        int key;
        std::uint32_t type, voicing;
        int octaves;
        std::vector<int> notes;
    };
    // Notes are expected in ascending order, whatever the voicing or octave they come from. Key
    // 100 with 0 7 14 over three octaves gives 100 107 114, 112 119 126 and 124 131 138; the two
    // above 127 go and the rest are sorted.
    const std::vector<Case> cases = {
        {60, 1, 0, 1, {60, 67}},
        {60, 2, 0, 1, {60, 72}},
        {60, 5, 0, 1, {60, 62, 67}},
        {60, 6, 0, 1, {60, 65, 67}},
        {60, 7, 0, 1, {60, 65, 70}},
        {60, 3, 1, 1, {60, 67, 76}},      // open: 0, 16, 7
        {60, 3, 2, 1, {52, 60, 67}},      // drop-2: 4 goes to -8
        {60, 4, 2, 1, {55, 60, 64, 71}},  // drop-2 of 0 4 7 11 lowers the 7
        {100, 8, 0, 3, {100, 107, 112, 114, 119, 124, 126}},  // 131 and 138 dropped
        {60, 1, 0, 9, {60, 67, 72, 79, 84, 91}},  // octaves clamped to 3
        {2, 3, 2, 1, {2, 9}},             // drop-2 note below 0 is dropped
        {127, 2, 0, 1, {127}},
        {60, 0, 0, 1, {60}},              // type off
        {60, 9, 0, 1, {60}},              // unknown type
    };
    for (const Case& c : cases) EXPECT_EQ(chordOf(c.key, chromatic, c.type, c.voicing, c.octaves), c.notes) << c.key << " " << c.type;
}

// Bits are pitch classes. The expected values fit a mean weight over all pairs plus 0.03 for each
// note past the second: three notes have 3 pairs and add 0.03, twelve have 66 pairs and add 0.3.
// Fewer than two notes make no pair and score 0.
TEST(Chords, Complexity) {
    EXPECT_EQ(chordComplexity(0), 0.0f);
    EXPECT_EQ(chordComplexity(1u << 4), 0.0f);
    EXPECT_FLOAT_EQ(chordComplexity((1u << 0) | (1u << 7)), 0.1f);
    EXPECT_FLOAT_EQ(chordComplexity((1u << 0) | (1u << 4) | (1u << 7)), 0.6f / 3.0f + 0.03f);
    EXPECT_FLOAT_EQ(chordComplexity(0b11), 1.0f);
    EXPECT_NEAR(chordComplexity(4095), 34.2f / 66.0f + 0.3f, 1e-5f);
}

// The reference-counted bookkeeping: which note-ons and releases each step emits.
TEST(Chords, BookkeepingTable) {
    const ScaleState chromatic = makeScale(0, 0);
    ChordSettings triad;
    triad.enabled = true;
    triad.type = 3;  // chromatic triad: 0 4 7
    ChordSettings power = triad;
    power.type = 1;  // 0 7
    ChordSettings latched = triad;
    latched.latch = true;

    using Ev = std::vector<std::pair<int, bool>>;
    struct Step {
        char action;  // 'd' key down, 'u' key up (releaseKey unless latched), 'a' release all, 'h' release unheld
        int key;
        const ChordSettings* settings;
        Ev expected;
        // Counts keys that are down, not chords that sound: a latched chord rings on with a count
        // of 0, and releasing all chords leaves the count alone.
        int heldCount;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Where a step both stops and starts notes, the offs come first, so a retriggered note is not
    // cut by its own release. In the shared-note case 67 belongs to both chords: the second press
    // emits just 74, and 67 stops when the second key goes up.
    const std::vector<Case> cases = {
        {"same key twice counts once as held",
         {{'d', 60, &triad, {{60, true}, {64, true}, {67, true}}, 1},
          {'d', 60, &triad, {{60, false}, {64, false}, {67, false}, {60, true}, {64, true}, {67, true}}, 1},
          {'u', 60, &triad, {{60, false}, {64, false}, {67, false}}, 0}}},
        {"a shared note sounds once and stops with its last chord",
         {{'d', 60, &power, {{60, true}, {67, true}}, 1},
          {'d', 67, &power, {{74, true}}, 2},
          {'u', 60, &power, {{60, false}}, 1},
          {'u', 67, &power, {{67, false}, {74, false}}, 0}}},
        {"a latched chord is replaced by the next key when none is held",
         {{'d', 60, &latched, {{60, true}, {64, true}, {67, true}}, 1},
          {'u', 60, &latched, {}, 0},
          {'d', 64, &latched, {{60, false}, {64, false}, {67, false}, {64, true}, {68, true}, {71, true}}, 1},
          {'h', 0, &latched, {}, 1}}},
        {"latch off releases the chords of released keys",
         {{'d', 60, &latched, {{60, true}, {64, true}, {67, true}}, 1},
          {'d', 62, &latched, {{62, true}, {66, true}, {69, true}}, 2},
          {'u', 60, &latched, {}, 1},
          {'h', 0, &latched, {{60, false}, {64, false}, {67, false}}, 1},
          {'a', 0, &latched, {{62, false}, {66, false}, {69, false}}, 1}}},
    };
    for (const Case& c : cases) {
        // The state is fresh for each case but carried through its steps, while the event list is
        // new at each step.
        ChordState state;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            ChordEvents out;
            switch (s.action) {
            case 'd': state.noteOn(s.key, 1.0f, chromatic, *s.settings, out); break;
            case 'u':
                // keyUp stands first so that it runs for latched settings too; otherwise the held
                // count would not fall when a latched key goes up.
                if (state.keyUp(s.key) && !s.settings->latch) state.releaseKey(s.key, out);
                break;
            case 'a': state.releaseAll(out); break;
            case 'h': state.releaseUnheld(out); break;
            }
            EXPECT_EQ(events(out), s.expected) << c.name << " step " << i;
            EXPECT_EQ(state.heldCount, s.heldCount) << c.name << " step " << i;
        }
    }
}

TEST(Chords, ReleasingEveryNoteNeverLosesANoteOff) {
    // 40 latched triads cover far more than 64 notes.
    const ScaleState chromatic = makeScale(0, 0);
    ChordSettings s;
    s.enabled = true;
    // The notes run from 20 to 59 + 14 + 24 = 97, so none is dropped for range.
    s.type = 8;   // fifths: 0 7 14
    s.octaves = 3;
    ChordState state;
    int on = 0;
    for (int key = 20; key < 60; ++key) {
        ChordEvents out;
        state.noteOn(key, 1.0f, chromatic, s, out);
        // Subtracting the offs leaves the number of notes still sounding, which releaseAll must
        // then match with one event each.
        for (const ArpEvent& e : out) on += e.on ? 1 : -1;
    }
    ChordEvents out;
    state.releaseAll(out);
    EXPECT_EQ(static_cast<int>(out.size()), on);
    for (int note = 0; note < 128; ++note) EXPECT_FALSE(state.noteSounding(note));
}

} // namespace chords_test
} // namespace
