// The audition phrase player over a real live engine: the six built-in
// phrases heard through the engine (every note-on and note-off at the sample
// position its beat gives, at two tempos and two rates), replacing the phrase
// while it plays, the menu, octave and tempo rules, host audition and
// recording on the keys.
#include "plugin/core/audition/phrase_player.h"

#include "engine/param_table.h"
#include "plugin/core/live_engine.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/live_engine_access.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace {
namespace phrase_player_test {

using namespace lumo::instrument;
using lumo::dsp::SynthEngineTestAccess;

namespace {

constexpr std::int64_t kBlock = 64;

struct Heard {
    std::int64_t sample;  // first sample of the 64-sample span that played it
    std::int32_t key;
    bool on;
    float velocity;
};

// A live engine fed by the host transport at a fixed tempo in 64-sample
// blocks, each rendered as one engine span; the engine's MIDI output shows
// which notes the clip player started and stopped in each span.
struct Rig {
    ParamStore store;
    std::unique_ptr<LiveEngine> engine = std::make_unique<LiveEngine>(store);
    std::unique_ptr<PhrasePlayer> player;
    double tempo;
    std::int64_t clock = 0;
    std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);

    Rig(double rate, double bpm) : tempo(bpm) {
        engine->prepare(rate, kBlock);
        store.setQuietly(ParamRow::midi_out, 1.0f);
        player = std::make_unique<PhrasePlayer>(*engine);
    }

    void block(std::vector<Heard>& heard) {
        engine->processBlock(left.data(), right.data(), kBlock,
                             [&] { engine->scheduler().pushTransport(tempo, false, -1.0, 4, 4); });
        for (const auto& n : SynthEngineTestAccess::midiOutNotes(LiveEngineTestAccess::synth(*engine)))
            heard.push_back({clock, static_cast<std::int32_t>(n.key), n.on, n.velocity});
        clock += kBlock;
    }

    std::vector<Heard> run(std::int64_t samples) {
        std::vector<Heard> heard;
        const std::int64_t end = clock + samples;
        while (clock < end) block(heard);
        return heard;
    }
};

struct Note {
    double start, length;
    std::int32_t key;
    float velocity;
};

struct Expected {
    const char* name;
    double loop;
    std::vector<Note> notes;
};

// The phrases as the menu promises them, written out note by note: what the
// engine must be heard to play, in the menu's order.
std::vector<Expected> expectedPhrases() {
    std::vector<Expected> e;
    e.push_back({"Sustained note", 4, {{0, 3.5, 60, 0.8f}}});
    e.push_back({"Chord", 4, {{0, 3.7, 60, 0.75f}, {0, 3.7, 64, 0.75f}, {0, 3.7, 67, 0.75f}}});
    e.push_back({"Bass groove",
                 4,
                 {{0, 0.45, 60, 0.9f},
                  {0.5, 0.45, 60, 0.65f},
                  {1, 0.45, 67, 0.8f},
                  {1.5, 0.45, 60, 0.65f},
                  {2, 0.45, 63, 0.85f},
                  {2.5, 0.45, 63, 0.65f},
                  {3, 0.45, 67, 0.8f},
                  {3.5, 0.45, 72, 0.7f}}});
    e.push_back({"Arp",
                 4,
                 {{0, 0.22, 60, 0.9f},     {0.25, 0.22, 64, 0.78f}, {0.5, 0.22, 67, 0.78f}, {0.75, 0.22, 72, 0.78f},
                  {1, 0.22, 76, 0.9f},     {1.25, 0.22, 72, 0.78f}, {1.5, 0.22, 67, 0.78f}, {1.75, 0.22, 64, 0.78f},
                  {2, 0.22, 60, 0.9f},     {2.25, 0.22, 64, 0.78f}, {2.5, 0.22, 67, 0.78f}, {2.75, 0.22, 72, 0.78f},
                  {3, 0.22, 76, 0.9f},     {3.25, 0.22, 72, 0.78f}, {3.5, 0.22, 67, 0.78f}, {3.75, 0.22, 64, 0.78f}}});
    e.push_back({"Lead",
                 8,
                 {{0, 0.9, 67, 0.9f},
                  {1, 0.4, 72, 0.8f},
                  {1.5, 0.4, 71, 0.75f},
                  {2, 1.4, 72, 0.85f},
                  {4, 0.9, 76, 0.9f},
                  {5, 0.4, 74, 0.8f},
                  {5.5, 0.4, 72, 0.75f},
                  {6, 1.8, 71, 0.8f}}});
    e.push_back({"Keys",
                 8,
                 {{0, 0.4, 60, 0.85f},   {0, 0.4, 64, 0.85f},   {0, 0.4, 67, 0.85f},   {1.5, 0.4, 60, 0.7f},
                  {1.5, 0.4, 64, 0.7f},  {1.5, 0.4, 67, 0.7f},  {2.5, 0.4, 65, 0.75f}, {2.5, 0.4, 69, 0.75f},
                  {2.5, 0.4, 72, 0.75f}, {4, 0.4, 60, 0.85f},   {4, 0.4, 64, 0.85f},   {4, 0.4, 67, 0.85f},
                  {5.5, 0.4, 67, 0.7f},  {5.5, 0.4, 71, 0.7f},  {5.5, 0.4, 74, 0.7f},  {6.5, 0.4, 60, 0.75f},
                  {6.5, 0.4, 64, 0.75f}, {6.5, 0.4, 67, 0.75f}}});
    return e;
}

// True when `sample` starts the span that holds the exact position (the
// clip player starts and stops notes at span starts; a position on a span
// boundary may land in either neighbour, as the beats summed per span round).
bool inSpan(std::int64_t sample, double exact) {
    const double s = static_cast<double>(sample);
    return s <= exact + 1e-3 && exact - 1e-3 < s + static_cast<double>(kBlock);
}

} // namespace

TEST(PhrasePlayer, EachPhrasePlaysItsNotesAtTheirSamplesAtTwoTemposAndTwoRates) {
    const auto phrases = expectedPhrases();
    ASSERT_EQ(PhrasePlayer::phrases().size(), phrases.size());
    for (std::size_t p = 0; p < phrases.size(); ++p) EXPECT_STREQ(PhrasePlayer::phrases()[p].name, phrases[p].name);
    for (const double rate : {48000.0, 44100.0}) {
        for (const double tempo : {120.0, 173.0}) {
            const double samplesPerBeat = 60.0 * rate / tempo;
            for (std::size_t p = 0; p < phrases.size(); ++p) {
                const Expected& phrase = phrases[p];
                SCOPED_TRACE(::testing::Message() << phrase.name << " at " << tempo << " BPM, " << rate << " Hz");
                Rig rig(rate, tempo);
                rig.player->choose(static_cast<std::int32_t>(p + 1));
                rig.player->setPlaying(true);
                // One whole loop and the start of the next.
                const double loopSamples = phrase.loop * samplesPerBeat;
                const auto heard = rig.run(static_cast<std::int64_t>(loopSamples) + 4 * kBlock);

                struct Want {
                    double exact;
                    Note note;
                    bool on;
                };
                std::vector<Want> wants;
                for (const Note& n : phrase.notes) {
                    wants.push_back({n.start * samplesPerBeat, n, true});
                    wants.push_back({std::min(n.start + n.length, phrase.loop - 1e-6) * samplesPerBeat, n, false});
                    if (n.start == 0.0) wants.push_back({loopSamples, n, true});  // the loop again
                }
                ASSERT_EQ(heard.size(), wants.size());
                std::vector<bool> used(heard.size(), false);
                for (const Want& w : wants) {
                    bool found = false;
                    for (std::size_t h = 0; h < heard.size() && !found; ++h) {
                        const Heard& e = heard[h];
                        if (used[h] || e.key != w.note.key || e.on != w.on || !inSpan(e.sample, w.exact)) continue;
                        if (w.on) {
                            EXPECT_EQ(e.velocity, w.note.velocity);
                        }
                        used[h] = found = true;
                    }
                    EXPECT_TRUE(found) << (w.on ? "on " : "off ") << w.note.key << " at beat " << w.note.start
                                       << " (sample " << w.exact << ")";
                }
            }
        }
    }
}

TEST(PhrasePlayer, ReplacingThePhraseWhilePlayingReleasesAndStartsTheNewOneAtItsFirstBeat) {
    Rig rig(48000.0, 120.0);  // one beat: 24,000 samples
    rig.player->choose(2);    // Chord
    rig.player->setPlaying(true);
    auto heard = rig.run(10 * kBlock);
    ASSERT_EQ(heard.size(), 3u);

    rig.player->choose(3);  // Bass groove, mid-chord
    const std::int64_t changed = rig.clock;
    heard = rig.run(24000 + 2 * kBlock);
    // In the first block: the chord's three keys are released, then the
    // groove starts from its first beat; its second note half a beat later.
    ASSERT_GE(heard.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(heard[static_cast<std::size_t>(i)].sample, changed);
        EXPECT_FALSE(heard[static_cast<std::size_t>(i)].on);
    }
    EXPECT_EQ(heard[3].sample, changed);
    EXPECT_TRUE(heard[3].on);
    EXPECT_EQ(heard[3].key, 60);
    EXPECT_EQ(heard[3].velocity, 0.9f);
    bool second = false;
    for (const Heard& h : heard) {
        if (h.on && h.velocity == 0.65f) {
            EXPECT_TRUE(inSpan(h.sample - changed, 12000.0));
            second = true;
            break;
        }
    }
    EXPECT_TRUE(second);
}

TEST(PhrasePlayer, PresetPhrasesReplacedEveryBlockStayReadableAndTheBlocksAllocateNothing) {
    // Every replacement frees the motif retired before it; the audio side must
    // never read one of those (the address sanitizer watches), and rendering
    // with a new phrase each block allocates nothing.
    Rig rig(48000.0, 300.0);
    rig.player->setPlaying(true);
    std::vector<Heard> heard;
    heard.reserve(4096);
    for (int i = 0; i < 200; ++i) {
        AuditionMotif m;
        m.loopBeats = 0.25;
        m.notes = {{0.0, 0.1, 48 + i % 24, 1.0f}, {0.1, 0.1, 72, 0.5f}};
        rig.player->setPresetMotif(m);
        ASSERT_EQ(rig.player->motifInUse()->notes[0].note, 48 + i % 24);
        orvanta::test::AllocationCounter counter;
        rig.block(heard);
        rig.block(heard);
        EXPECT_EQ(counter.count(), 0u);
    }
    // Each new phrase started at its first beat.
    int starts = 0;
    for (const Heard& h : heard) starts += h.on && h.key != 72 ? 1 : 0;
    EXPECT_EQ(starts, 200);
}

TEST(PhrasePlayer, MenuCategoryAndRecordedChoice) {
    Rig rig(48000.0, 120.0);
    PhrasePlayer& p = *rig.player;
    const auto clipMotif = [&] { return rig.engine->clipPlayer().motif.load(); };
    const auto& builtIn = PhrasePlayer::phrases();

    // A new instance plays "Chord" under Auto.
    EXPECT_EQ(p.choice(), 0);
    EXPECT_EQ(p.currentLabel(), "Chord");
    EXPECT_EQ(clipMotif(), &builtIn[1].motif);
    EXPECT_EQ(p.choiceCount(), 7);
    EXPECT_EQ(p.choiceLabel(0), "Auto");
    EXPECT_EQ(p.choiceLabel(4), "Arp");
    EXPECT_EQ(p.choiceLabel(7), "Recorded");
    EXPECT_EQ(p.choiceLabel(8), "");
    EXPECT_EQ(p.choiceLabel(-1), "");

    struct Category {
        const char* name;
        std::size_t phrase;
    };
    for (const Category c : {Category{"Texture", 0}, Category{"FX", 0}, Category{"Pad", 1}, Category{"Bass", 2},
                             Category{"Pluck", 3}, Category{"Lead", 4}, Category{"Keys", 5}, Category{"bass", 1},
                             Category{"", 1}}) {
        p.setCategory(c.name);
        EXPECT_EQ(clipMotif(), &builtIn[c.phrase].motif) << c.name;
        EXPECT_EQ(p.currentLabel(), builtIn[c.phrase].name) << c.name;
    }
    // With a built-in phrase chosen the category changes nothing audible.
    p.choose(5);
    p.setCategory("Bass");
    EXPECT_EQ(clipMotif(), &builtIn[4].motif);
    EXPECT_EQ(p.currentLabel(), "Lead");

    // Recorded without a recording, and other choices out of range, are Auto.
    for (const std::int32_t bad : {7, 8, -1, 1000}) {
        p.choose(bad);
        EXPECT_EQ(p.choice(), 0) << bad;
    }
    EXPECT_EQ(clipMotif(), &builtIn[2].motif);  // Auto for "Bass"

    // Auto prefers the preset's phrase; an empty preset phrase is none.
    AuditionMotif preset{2.0, {{0.0, 1.0, 50, 1.0f}}};
    p.setPresetMotif(preset);
    EXPECT_EQ(p.currentLabel(), "Preset phrase");
    ASSERT_NE(p.motifInUse(), nullptr);
    EXPECT_EQ(p.motifInUse()->notes[0].note, 50);
    EXPECT_EQ(clipMotif(), p.motifInUse());
    p.setPresetMotif(AuditionMotif{4.0, {}});
    EXPECT_EQ(p.currentLabel(), "Bass groove");
    EXPECT_EQ(clipMotif(), &builtIn[2].motif);

    // A recording restored from the host state can be chosen; removing it
    // while chosen falls back to Auto.
    p.setRecordedMotif(AuditionMotif{4.0, {{0.0, 0.5, 70, 0.5f}}});
    EXPECT_EQ(p.choiceCount(), 8);
    p.choose(7);
    EXPECT_EQ(p.choice(), 7);
    EXPECT_EQ(p.currentLabel(), "Recorded");
    ASSERT_NE(p.recordedMotif(), nullptr);
    EXPECT_EQ(clipMotif(), p.recordedMotif());
    p.setRecordedMotif(std::nullopt);
    EXPECT_EQ(p.recordedMotif(), nullptr);
    EXPECT_EQ(p.choice(), 0);
    EXPECT_EQ(p.choiceCount(), 7);
    EXPECT_EQ(clipMotif(), &builtIn[2].motif);
}

TEST(PhrasePlayer, ShiftTempoAndHostAudition) {
    Rig rig(48000.0, 120.0);
    PhrasePlayer& p = *rig.player;
    auto& clip = rig.engine->clipPlayer();

    struct Shift {
        std::int32_t in, stored;
    };
    for (const Shift s : {Shift{5, 3}, Shift{-9, -3}, Shift{2, 2}, Shift{0, 0}}) {
        p.setShift(s.in);
        EXPECT_EQ(p.shift(), s.stored);
        EXPECT_EQ(clip.octaveShift.load(), s.stored);
    }
    struct Tempo {
        double in, stored;
    };
    for (const Tempo t : {Tempo{10, 20}, Tempo{400, 300}, Tempo{95.5, 95.5}, Tempo{INFINITY, 300}}) {
        p.setTempo(t.in);
        EXPECT_EQ(p.tempo(), t.stored);
    }
    p.setTempo(std::nan(""));
    EXPECT_EQ(p.tempo(), 300.0);

    // An octave up three: the sustained note 60 sounds as 96.
    p.setShift(5);
    p.choose(1);
    p.setPlaying(true);
    auto heard = rig.run(kBlock);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].key, 96);

    // The host auditions: playback stops and cannot be started meanwhile.
    p.setHostAudition(true);
    EXPECT_FALSE(p.playing());
    EXPECT_FALSE(clip.playing.load());
    heard = rig.run(kBlock);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_FALSE(heard[0].on);
    p.setPlaying(true);
    EXPECT_FALSE(p.playing());
    EXPECT_FALSE(clip.playing.load());
    p.setHostAudition(false);
    p.setPlaying(true);
    EXPECT_TRUE(clip.playing.load());
}

TEST(PhrasePlayer, RecordingOnTheKeysBecomesTheRecordedPhrase) {
    Rig rig(48000.0, 120.0);
    PhrasePlayer& p = *rig.player;
    p.setPlaying(true);
    rig.run(kBlock);

    // Nothing played: the previous recording and the choice stay.
    p.setRecordedMotif(AuditionMotif{4.0, {{0.0, 1.0, 40, 1.0f}}});
    p.choose(3);
    p.startRecording();
    EXPECT_TRUE(p.recording());
    EXPECT_FALSE(p.playing());
    EXPECT_FALSE(rig.engine->clipPlayer().playing.load());
    rig.run(20 * kBlock);
    p.finishRecording();
    EXPECT_FALSE(p.recording());
    EXPECT_EQ(p.choice(), 3);
    ASSERT_NE(p.recordedMotif(), nullptr);
    EXPECT_EQ(p.recordedMotif()->notes[0].note, 40);

    // Two keys on the on-screen keyboard, each held half a beat; turning
    // playback on finishes the recording, which is chosen and plays.
    p.startRecording();
    rig.run(kBlock);
    for (const std::uint32_t key : {62u, 65u}) {
        rig.engine->playNote(key, 0.8f, true);
        rig.run(12000);
        rig.engine->playNote(key, 0.0f, false);
        rig.run(12000);
    }
    p.setPlaying(true);
    EXPECT_FALSE(p.recording());
    EXPECT_TRUE(p.playing());
    EXPECT_EQ(p.choice(), 7);
    ASSERT_NE(p.recordedMotif(), nullptr);
    ASSERT_EQ(p.recordedMotif()->notes.size(), 2u);
    EXPECT_EQ(p.recordedMotif()->notes[0].note, 62);
    EXPECT_EQ(p.recordedMotif()->notes[1].note, 65);
    EXPECT_EQ(p.recordedMotif()->notes[1].startBeat, 1.0);
    EXPECT_EQ(rig.engine->clipPlayer().motif.load(), p.recordedMotif());
    // finishRecording outside a recording changes nothing.
    p.finishRecording();
    EXPECT_EQ(p.choice(), 7);
}

} // namespace phrase_player_test
} // namespace
