#include "engine/audition_motif.h"
#include "engine/dsp/sequencing/clip_player.h"
#include "engine/dsp/synth/synth_engine.h"
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {
namespace clip_player_test {

using namespace lumo::dsp;
using lumo::instrument::AuditionMotif;
using lumo::instrument::MotifNote;

namespace {

struct Timed {
    std::uint64_t call;
    std::int32_t key;
    bool on;
};

std::shared_ptr<AuditionMotif> motif(double loop, std::vector<MotifNote> notes) {
    auto m = std::make_shared<AuditionMotif>();
    m->loopBeats = loop;
    m->notes = std::move(notes);
    return m;
}

std::vector<Timed> play(ClipPlayer& p, std::uint64_t calls, std::uint32_t frames = 64, double tempo = 120.0) {
    std::vector<Timed> out;
    for (std::uint64_t c = 0; c < calls; ++c) {
        ClipEvents events;
        p.beginCall();
        p.play(frames, tempo, events);
        for (const ArpEvent& e : events) out.push_back({c, e.key, e.on});
    }
    return out;
}

} // namespace

TEST(ClipPlayer, LoopsAtTheTempo) {
    // 120 BPM, 48 kHz: a 64-sample span is 0.0026667 beats; one beat is 375 spans.
    ClipPlayer p(48000.0);
    p.setMotif(motif(4.0, {{0.0, 1.0, 60, 0.8f}}));
    p.setPlaying(true);
    const auto ev = play(p, 375 * 4 + 1);
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[0].call, 0u);
    EXPECT_TRUE(ev[0].on);
    // Off one beat later and on again after four (within a span: the spans'
    // beat sums round).
    EXPECT_NEAR(static_cast<double>(ev[1].call), 375.0, 1.0);
    EXPECT_FALSE(ev[1].on);
    EXPECT_NEAR(static_cast<double>(ev[2].call), 1500.0, 1.0);
    EXPECT_NEAR(p.position, 64.0 * 120.0 / 2880000.0, 1e-12);
}

TEST(ClipPlayer, NotesRingingPastTheLoopEndAreCutJustBeforeIt) {
    // Spans of 97 samples: 0.0040417 beats; the span of call 989 crosses the
    // loop end at 4 beats, releases 62 (ringing from 3.5 to 5.5, cut at
    // 3.999999) and starts the loop again with 64 in the same call.
    ClipPlayer p(48000.0);
    p.setMotif(motif(4.0, {{3.5, 2.0, 62, 1.0f}, {0.0, 0.5, 64, 1.0f}}));
    p.setPlaying(true);
    const auto ev = play(p, 1000, 97);
    std::vector<Timed> crossing;
    for (const Timed& t : ev)
        if (t.call == 989) crossing.push_back(t);
    ASSERT_EQ(crossing.size(), 2u);
    EXPECT_EQ(crossing[0].key, 62);
    EXPECT_FALSE(crossing[0].on);
    EXPECT_EQ(crossing[1].key, 64);
    EXPECT_TRUE(crossing[1].on);
}

TEST(ClipPlayer, ANoteEndingWhereAnotherBeginsIsReleasedFirst) {
    ClipPlayer p(48000.0);
    p.setMotif(motif(2.0, {{0.0, 1.0, 60, 1.0f}, {1.0, 1.0, 60, 0.5f}}));
    p.setPlaying(true);
    const auto ev = play(p, 400);
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_TRUE(ev[0].on);
    EXPECT_FALSE(ev[1].on);
    EXPECT_TRUE(ev[2].on);
    EXPECT_EQ(ev[1].call, ev[2].call);
}

TEST(ClipPlayer, OctaveShiftAndClamping) {
    struct Case {
        std::int32_t note, shift, key;
    };
    for (const Case c : {Case{100, 2, 124}, Case{120, 1, 127}, Case{5, -1, 0}, Case{60, 2000000000, 127}}) {
        ClipPlayer p(48000.0);
        p.setMotif(motif(1.0, {{0.0, 0.5, c.note, 1.0f}}));
        p.setOctaveShift(c.shift);
        p.setPlaying(true);
        const auto ev = play(p, 1);
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0].key, c.key) << c.note << " " << c.shift;
    }
}

TEST(ClipPlayer, TempoZeroPlaysAt120) {
    ClipPlayer a(48000.0), b(48000.0);
    for (ClipPlayer* p : {&a, &b}) {
        p->setMotif(motif(4.0, {{0.0, 1.0, 60, 1.0f}}));
        p->setPlaying(true);
    }
    play(a, 10, 64, 0.0);
    play(b, 10, 64, 120.0);
    EXPECT_EQ(a.position, b.position);
}

TEST(ClipPlayer, StoppingOrChangingReleasesAndRewinds) {
    ClipPlayer p(48000.0);
    p.setMotif(motif(4.0, {{0.0, 2.0, 60, 1.0f}}));
    p.setPlaying(true);
    play(p, 10);
    p.setOctaveShift(1);
    auto ev = play(p, 1);
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].key, 60);
    EXPECT_FALSE(ev[0].on);
    EXPECT_EQ(ev[1].key, 72);  // restarted from beat 0
    p.setPlaying(false);
    ev = play(p, 1);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_FALSE(ev[0].on);
    EXPECT_EQ(p.position, 0.0);
}

TEST(ClipPlayer, AnAbsurdTempoPlaysAtMostOneLoopPerCall) {
    ClipPlayer p(48000.0);
    p.setMotif(motif(0.001, {{0.0, 0.0005, 60, 1.0f}}));
    p.setPlaying(true);
    ClipEvents events;
    p.play(64, 1e12, events);  // billions of loops in one span
    EXPECT_LE(events.size(), 2u);
    p.play(4096, 1e300, events);
    EXPECT_LE(events.size(), 4u);
}

TEST(ClipPlayer, AReplacedMotifLivesUntilTheAudioThreadMovedOn) {
    ClipPlayer p(48000.0);
    auto first = motif(4.0, {{0.0, 1.0, 60, 1.0f}});
    std::weak_ptr<AuditionMotif> watch = first;
    p.setMotif(first);
    first.reset();
    p.setPlaying(true);
    play(p, 1);  // the audio thread reads the first motif
    p.setMotif(motif(4.0, {{0.0, 1.0, 62, 1.0f}}));
    EXPECT_FALSE(watch.expired());  // a call may still be reading it
    play(p, 1);
    p.setMotif(motif(4.0, {{0.0, 1.0, 64, 1.0f}}));
    EXPECT_FALSE(watch.expired());
    play(p, 2);
    p.setMotif(nullptr);  // two calls after the replacement: freed now
    EXPECT_TRUE(watch.expired());
}

// The engine counts a render call once however many spans it renders: a
// motif replaced between calls is kept through the whole next call.
TEST(ClipPlayer, TheEngineKeepsAReplacedMotifForTwoWholeRenderCalls) {
    auto engine = orvanta::test::makeEngine();
    auto first = motif(4.0, {{0.0, 1.0, 60, 1.0f}});
    std::weak_ptr<AuditionMotif> watch = first;
    engine->clipPlayer().setMotif(first);
    first.reset();
    engine->clipPlayer().setPlaying(true);
    orvanta::test::renderFrames(*engine, 512, 512);  // eight spans in one call
    engine->clipPlayer().setMotif(motif(4.0, {{0.0, 1.0, 62, 1.0f}}));
    orvanta::test::renderFrames(*engine, 512, 512);
    engine->clipPlayer().setMotif(motif(4.0, {{0.0, 1.0, 64, 1.0f}}));
    EXPECT_FALSE(watch.expired());  // one call started since the replacement
    orvanta::test::renderFrames(*engine, 512, 512);
    engine->clipPlayer().setMotif(nullptr);
    EXPECT_TRUE(watch.expired());
}

TEST(ClipPlayer, TheEnginePlaysTheMotifAtItsTempo) {
    auto engine = orvanta::test::makeEngine();
    auto m = motif(2.0, {{0.0, 1.0, 60, 1.0f}, {1.0, 1.0, 67, 1.0f}});
    engine->clipPlayer().setMotif(m);
    engine->clipPlayer().setPlaying(true);
    engine->setTransport(240.0, false, -1.0);  // one beat = 12000 samples
    orvanta::test::renderFrames(*engine, 64);
    EXPECT_EQ(orvanta::test::soundingVoices(*engine, 60), 1);
    orvanta::test::renderFrames(*engine, 12000);
    EXPECT_EQ(orvanta::test::soundingVoices(*engine, 60), 0);
    EXPECT_EQ(orvanta::test::soundingVoices(*engine, 67), 1);
    engine->clipPlayer().setPlaying(false);
    orvanta::test::renderFrames(*engine, 64);
    EXPECT_EQ(orvanta::test::soundingVoices(*engine, 67), 0);
}

} // namespace clip_player_test
} // namespace
