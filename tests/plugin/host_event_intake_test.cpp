// Host event intake on its own, over a live engine: what each host and own
// event queues in the block scheduler, the per-note context slots and their
// random offsets, the slide list, the song position and the music context.
#include "plugin/clap/host_event_intake.h"

#include "clap_host_fixture.h"
#include "engine/param_address.h"
#include "engine/params.h"
#include "plugin/core/live_engine.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <vector>

namespace {
namespace host_event_intake_test {

using namespace lumo::instrument;
using orvanta::test::EventList;
using orvanta::test::noteOn;
using orvanta::test::paramValue;

namespace {

// The intake and the event headers built here share this id, so an own event counts only when its
// space matches; kSpace + 1 stands for a foreign space.
constexpr std::uint16_t kSpace = 7;
constexpr std::uint32_t kFrames = 512;

// What a block queued in the scheduler before it was rendered.
struct Queued {
    std::vector<lumo::dsp::TimedEvent> events;
    std::vector<lumo::dsp::NoteOnContext> contexts;
    std::vector<lumo::dsp::TimedParamChange> paramChanges;
    std::vector<lumo::dsp::TimedSwingChange> swings;
    std::vector<lumo::dsp::TimedTransport> transports;
    std::int64_t blockStart = 0;
};

// Members are initialised in the order they are declared: the engine takes the store and the
// intake takes the engine, so store, engine and intake must stay in this order. Destruction then
// runs backwards, and neither outlives what it was made from.
struct Intake {
    ParamStore store;
    std::unique_ptr<LiveEngine> engine = std::make_unique<LiveEngine>(store);
    HostEventIntake intake{*engine};
    EventList in;
    std::vector<float> left = std::vector<float>(kFrames), right = std::vector<float>(kFrames);
    Queued queued;

    // The engine is prepared before the first block. That block is run here and not in the tests
    // because its parameter changes would otherwise mix with theirs: several tests expect an exact
    // number of changes in the next block.
    Intake() {
        engine->prepare(48000.0, kFrames);
        intake.eventSpaceId = kSpace;
        block();  // the first block's values of every row
    }

    // One block as the plug-in's process runs it: the intake reads the host's
    // transport and the events in `in` inside processBlock, and what it
    // queued (with the store's changes) is kept in `queued` before the block
    // is rendered.
    void block(const clap_event_transport_t* transport = nullptr) {
        clap_process_t p{};
        p.frames_count = kFrames;
        p.transport = transport;
        p.in_events = in.list();
        // The callback runs inside processBlock, the point at which the scheduler holds this
        // block's events but has not rendered them. The lists are copied by value, so a test can
        // look at them after the render, and blockStart is copied with them because offsets are
        // measured from it.
        engine->processBlock(left.data(), right.data(), kFrames, [&] {
            intake.readTransportAndEvents(p, kFrames);
            const lumo::dsp::BlockScheduler& s = engine->scheduler();
            queued = {s.events, s.contexts, s.paramChanges, s.swings, s.transports, s.blockStart};
        });
        // Each event is delivered to one block only. A test that calls block() again without
        // adding anything therefore runs a block without events.
        in.clear();
    }
    // Sample times in the scheduler are absolute, so the start of the captured block is taken off
    // to get back the offset the host event was given.
    std::int64_t offsetOf(const lumo::dsp::TimedEvent& e) const { return e.sampleTime - queued.blockStart; }
};

// The fields follow the CLAP header order: size, time, space, type, flags. The size is that of the
// whole event, not of the header, and the time is an offset in samples within the block.
clap_event_header_t ownHeader(std::uint32_t size, std::uint16_t type, std::uint32_t time = 0) {
    return {size, time, kSpace, type, 0};
}

NoteSeedEvent seed(std::int32_t noteId, std::uint64_t value, std::uint64_t tag = 0) {
    return {ownHeader(sizeof(NoteSeedEvent), kNoteSeedEvent), noteId, 0, value, tag};
}
NoteRandomParamEvent randomParam(std::int32_t noteId, clap_id id, double amount) {
    return {ownHeader(sizeof(NoteRandomParamEvent), kNoteRandomParamEvent), noteId, id, amount};
}
NoteRandomEvent randomStart(std::int32_t noteId, double amount) {
    return {ownHeader(sizeof(NoteRandomEvent), kNoteRandomEvent), noteId, 0, amount};
}
// Samples and pitch travel as 64-bit patterns, with samples first. bit_cast keeps the bits; an
// ordinary conversion to an integer would cut a pitch of 64.5 to 64.
SlideEvent slide(std::int32_t noteId, std::int32_t target, double pitch, std::int64_t samples) {
    return {ownHeader(sizeof(SlideEvent), kSlideEvent), noteId, target, std::bit_cast<std::uint64_t>(samples),
            std::bit_cast<std::uint64_t>(pitch)};
}

float expectedOffset(std::uint64_t s, std::uint64_t k, double amount, int row) {
    const ParamDef& d = *paramDef(row);
    return static_cast<float>((2.0 * splitmixUniform(s, 4 + k) - 1.0) * amount * (double(d.max) - double(d.min)));
}

} // namespace

TEST(NoteRandom, SplitmixGoldenValues) {
    // splitmix64 from state 0: the generator's well-known first output.
    EXPECT_EQ(splitmixOutput(0, 1), 0xE220A8397B1DCDAFull);
    // With seed and index both 0 the mixed state is 0, and the shifts, xors and multiplications of
    // the mix leave 0 as it is.
    EXPECT_EQ(splitmixOutput(0, 0), 0u);
    EXPECT_EQ(splitmixUniform(0, 0), 0.0);
    const double u = splitmixUniform(12345, 3);
    EXPECT_GE(u, 0.0);
    EXPECT_LT(u, 1.0);
    // Shifting right by 11 leaves the top 53 bits, and the divisor is 2^53. Each such value fits a
    // double exactly, and the largest quotient is still below 1.
    EXPECT_EQ(u, static_cast<double>(splitmixOutput(12345, 3) >> 11) / 9007199254740992.0);
}

// Calls noteRandomOffsets directly on a hand-filled slot, with no engine or events, so that the
// draw numbers can be checked one by one.
TEST(NoteRandom, OffsetsFromTheSeed) {
    NoteContextSlot r;
    r.seed = 0xABCDEF;
    r.randomAmount = 0.5;
    r.paramRandomCount = 3;
    r.paramRandoms[0] = {0xDEADBEEF, 1.0};  // names no parameter: skipped, index still used
    r.paramRandoms[1] = {hostParamId(ParamRow::filt_cutoff), 0.25};
    r.paramRandoms[2] = {hostParamId(ParamRow::osc1_level), 1.0};
    const auto c = noteRandomOffsets(r);
    EXPECT_FLOAT_EQ(c.pan, static_cast<float>((2.0 * splitmixUniform(r.seed, 3) - 1.0) * 0.5));
    ASSERT_EQ(c.count, 2u);
    EXPECT_EQ(c.offsets[0].row, static_cast<std::uint32_t>(ParamRow::filt_cutoff));
    // The first offset returned belongs to slot index 1, so it uses draw 5 and not draw 4. Were
    // the draws counted over valid parameters only, an unknown id would change the sound of the
    // ones after it.
    EXPECT_EQ(c.offsets[0].offset, expectedOffset(r.seed, 1, 0.25, ParamRow::filt_cutoff));
    EXPECT_EQ(c.offsets[1].row, static_cast<std::uint32_t>(ParamRow::osc1_level));
    EXPECT_EQ(c.offsets[1].offset, expectedOffset(r.seed, 2, 1.0, ParamRow::osc1_level));

    // A large amount is clamped to the -1..1 start range.
    r.randomAmount = 1e9;
    // Which end the pan lands on depends on the sign of the seed's draw, so both are accepted.
    const float pan = noteRandomOffsets(r).pan;
    EXPECT_TRUE(pan == 1.0f || pan == -1.0f);
    // NaN compares false with everything and can slip through a plain clamp; the pan has to come
    // out centred instead.
    r.randomAmount = std::nan("");
    EXPECT_EQ(noteRandomOffsets(r).pan, 0.0f);
}

// The seed comes first and opens the slot for note id 7, the random parameters fill it, and the
// note-on with the same id picks up the result.
TEST(HostEventIntake, SeedAndRandomParamsReachTheNoteOnOfTheirNote) {
    Intake t;
    t.in.add(seed(7, 99, 1234));
    t.in.add(randomParam(7, hostParamId(ParamRow::filt_cutoff), 0.5));
    t.in.add(randomParam(7, hostParamId(ParamRow::filt_reso), 0.5));
    t.in.add(noteOn(20, 60, 0.5, 7, 2));
    t.block();
    const Queued& s = t.queued;
    ASSERT_EQ(s.events.size(), 1u);
    const auto& e = s.events[0];
    EXPECT_EQ(e.kind, lumo::dsp::NoteOn);
    EXPECT_EQ(t.offsetOf(e), 20);
    // The host counts channels from 0 and the scheduler from 1, so channel 2 arrives as 3.
    EXPECT_EQ(e.channel, 3u);
    EXPECT_EQ(e.number, 60u);
    EXPECT_EQ(e.value, 0.5f);
    EXPECT_TRUE(e.hasSeed);
    EXPECT_EQ(e.seed, 99u);
    ASSERT_TRUE(e.hasContext);
    ASSERT_EQ(s.contexts.size(), 1u);
    EXPECT_EQ(s.contexts[0].count, 2u);
    EXPECT_EQ(s.contexts[0].tag, 1234u);
    // The resonance is the second parameter sent, so its index is 1 and its draw is number 5.
    EXPECT_EQ(s.contexts[0].offsets[1].offset, expectedOffset(99, 1, 0.5, ParamRow::filt_reso));
    // No slot may stay taken after the block, or later notes would run out of them.
    for (std::size_t i = 0; i < HostEventIntake::kSlotCount; ++i) EXPECT_FALSE(t.intake.slotInUse(i));
}

// The seed and its note-on arrive in different blocks. The note still plays, but with neither seed
// nor context.
TEST(HostEventIntake, ContextsDoNotOutliveTheirBlock) {
    Intake t;
    t.in.add(seed(7, 99));
    t.in.add(randomParam(7, hostParamId(ParamRow::filt_cutoff), 0.5));
    t.block();
    t.in.add(noteOn(0, 60, 0.5, 7));
    t.block();
    ASSERT_EQ(t.queued.events.size(), 1u);
    EXPECT_FALSE(t.queued.events[0].hasSeed);
    EXPECT_TRUE(t.queued.contexts.empty());
}

// Only a seed opens a slot. Without one, the random start and the slide for note 3 find nothing to
// write to, and target 4 does not join the slide list.
TEST(HostEventIntake, RandomAndSlideWithoutASeedHaveNoEffect) {
    Intake t;
    t.in.add(randomStart(3, 1.0));
    t.in.add(slide(3, 4, 62.0, 100));
    t.in.add(noteOn(0, 60, 0.5, 3));
    t.in.add(noteOn(1, 61, 0.5, -1));  // no id: never a context
    t.block();
    ASSERT_EQ(t.queued.events.size(), 2u);
    for (const auto& e : t.queued.events) EXPECT_FALSE(e.hasSeed);
    EXPECT_EQ(t.intake.slideCount(), 0u);
}

// A slot holds 16 random parameters. Rows 0 to 16 are sent in order, so row 16 is the one lost and
// row 15 is the last kept; the note and its other offsets are unaffected.
TEST(HostEventIntake, SeventeenthRandomParamIsDropped) {
    Intake t;
    t.in.add(seed(5, 1));
    for (int i = 0; i < 17; ++i) t.in.add(randomParam(5, hostParamId(i), 0.1));
    t.in.add(noteOn(0, 60, 1.0, 5));
    t.block();
    ASSERT_EQ(t.queued.contexts.size(), 1u);
    EXPECT_EQ(t.queued.contexts[0].count, 16u);
    EXPECT_EQ(t.queued.contexts[0].offsets[15].row, 15u);
}

TEST(HostEventIntake, ThirtyThirdNoteIdFindsNoSlot) {
    Intake t;
    for (int id = 0; id < 33; ++id) t.in.add(seed(id, 1000 + id));
    // All seeds are sent ahead of the note-ons, so 33 ids want a slot at the same time. Ids 0 to
    // 31 get one; the note with id 32 is still queued, just without a seed.
    for (int id = 0; id < 33; ++id) t.in.add(noteOn(0, static_cast<std::int16_t>(id), 1.0, id));
    t.block();
    ASSERT_EQ(t.queued.events.size(), 33u);
    for (int id = 0; id < 32; ++id) EXPECT_TRUE(t.queued.events[id].hasSeed) << id;
    EXPECT_FALSE(t.queued.events[32].hasSeed);
    // A negative id claims nothing.
    EXPECT_EQ(t.intake.noteContextSlot(-1), nullptr);
}

// Follows a slide from both ends: note 1 carries the pitch and length of the slide, while its
// target, id 2, waits in the list until its own note-on arrives.
TEST(HostEventIntake, SlideTargetJoinsTheListAndSlidesIntoItsKey) {
    Intake t;
    t.in.add(seed(1, 11));
    t.in.add(slide(1, 2, 64.5, 4800));
    t.in.add(noteOn(0, 60, 1.0, 1));
    t.block();
    ASSERT_EQ(t.queued.contexts.size(), 1u);
    const auto& a = t.queued.contexts[0];
    EXPECT_TRUE(a.slideActive);
    EXPECT_EQ(a.slidePitch, 64.5);
    EXPECT_EQ(a.slideSamples, 4800);
    // Note 1 starts a slide but is not itself the target of one, so this flag stays false.
    EXPECT_FALSE(a.slide);
    ASSERT_EQ(t.intake.slideCount(), 1u);
    EXPECT_EQ(t.intake.slideAt(0), 2);

    // The list survives the block; B's note-on with a seed slides into its key.
    t.in.add(seed(2, 22));
    t.in.add(noteOn(0, 62, 1.0, 2));
    t.block();
    ASSERT_EQ(t.queued.contexts.size(), 1u);
    EXPECT_TRUE(t.queued.contexts[0].slide);
    // The target's note-on uses up its entry, so a later note with the same id would not slide by
    // mistake.
    EXPECT_EQ(t.intake.slideCount(), 0u);

    // reset empties the list.
    t.in.add(seed(3, 33));
    t.in.add(slide(3, 9, 60.0, 10));
    t.in.add(noteOn(0, 60, 1.0, 3));
    t.block();
    EXPECT_EQ(t.intake.slideCount(), 1u);
    t.intake.reset();
    EXPECT_EQ(t.intake.slideCount(), 0u);
}

// The whole struct is handed over, but the size in the header decides how much of it counts. The
// header takes 16 bytes and the note id, the next field and the seed another 16, so 31 cuts into
// the seed and 32 ends just before the tag.
TEST(HostEventIntake, ShortOwnEventsAreConsumedWithoutEffect) {
    Intake t;
    NoteSeedEvent s = seed(7, 5);
    s.header.size = 31;
    t.in.addBytes(&s, sizeof s);
    NoteSeedEvent tagless = seed(8, 6, 77);
    tagless.header.size = 32;  // without the tag
    t.in.addBytes(&tagless, sizeof tagless);
    // Gives note 8 a context in which the missing tag can be seen to read as 0 and not as the 77
    // lying beyond the stated size.
    t.in.add(randomParam(8, hostParamId(ParamRow::filt_cutoff), 1.0));
    t.in.add(noteOn(0, 60, 1.0, 7));
    t.in.add(noteOn(0, 61, 1.0, 8));
    t.block();
    ASSERT_EQ(t.queued.events.size(), 2u);
    EXPECT_FALSE(t.queued.events[0].hasSeed);
    EXPECT_TRUE(t.queued.events[1].hasSeed);
    ASSERT_EQ(t.queued.contexts.size(), 1u);
    EXPECT_EQ(t.queued.contexts[0].tag, 0u);
}

// Apart from its space id this seed is valid, so the space alone must keep it from reaching the
// note.
TEST(HostEventIntake, OwnEventsOfAnotherSpaceAreIgnored) {
    Intake t;
    NoteSeedEvent s = seed(7, 5);
    s.header.space_id = kSpace + 1;
    t.in.add(s);
    t.in.add(noteOn(0, 60, 1.0, 7));
    t.block();
    EXPECT_FALSE(t.queued.events[0].hasSeed);
}

// A value from the host goes into the store and, at its own sample offset, into the scheduler. It
// must not count as a change made on the plug-in's side: the next block would queue it a second
// time, and the host would get its own value back.
TEST(HostEventIntake, ParameterValueIsStoredQuietlyAndNotPolledAgain) {
    Intake t;
    const auto before = t.store.changeCount();
    t.in.add(paramValue(100, hostParamId(ParamRow::filt_cutoff), 1500.0));
    t.block();
    EXPECT_EQ(t.store.get(ParamRow::filt_cutoff), 1500.0f);
    EXPECT_EQ(t.store.changeCount(), before);
    const auto& changes = t.queued.paramChanges;
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].sampleTime - t.queued.blockStart, 100);
    EXPECT_EQ(changes[0].param, static_cast<std::uint32_t>(ParamRow::filt_cutoff));
    t.block();
    EXPECT_TRUE(t.queued.paramChanges.empty());
    lumo::instrument::ParamChange c;
    EXPECT_FALSE(t.store.pop(c)) << "a host value is not sent back to the host";
}

TEST(HostEventIntake, TransportReachesTheScheduler) {
    Intake t;
    clap_event_transport_t tr{};
    tr.header = {sizeof tr, 0, 0, CLAP_EVENT_TRANSPORT, 0};
    tr.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_IS_PLAYING |
               CLAP_TRANSPORT_HAS_TIME_SIGNATURE;
    tr.tempo = 140.0;
    // CLAP gives beats as fixed-point integers, so three beats are 3 times the factor and must
    // come out as 3.0.
    tr.song_pos_beats = 3 * CLAP_BEATTIME_FACTOR;
    tr.tsig_num = 7;
    tr.tsig_denom = 8;
    t.block(&tr);
    ASSERT_EQ(t.queued.transports.size(), 1u);
    const auto& r = t.queued.transports[0];
    EXPECT_EQ(r.tempo, 140.0);
    EXPECT_TRUE(r.playing);
    EXPECT_EQ(r.beat, 3.0);
    EXPECT_EQ(r.numerator, 7);
    EXPECT_EQ(r.denominator, 8);

    // The tempo, position and signature fields keep their values while their flags are cleared.
    // The intake must go by the flags and fall back to tempo 120, beat -1 for unknown and
    // numerator 0.
    tr.flags = 0;
    t.block(&tr);
    ASSERT_EQ(t.queued.transports.size(), 1u);
    const auto& bare = t.queued.transports[0];
    EXPECT_EQ(bare.tempo, 120.0);
    EXPECT_FALSE(bare.playing);
    EXPECT_EQ(bare.beat, -1.0);
    EXPECT_EQ(bare.numerator, 0);
}

TEST(HostEventIntake, MusicContextPinsKeyScaleAndTuning) {
    Intake t;
    // Zeroing the event matters, because the copies below leave out the terminating null of each
    // name.
    MusicContextEvent m{};
    m.header = ownHeader(sizeof m, kMusicContextEvent, 30);
    m.root_key = 62;
    std::memcpy(m.scale, "dorian", 6);
    std::memcpy(m.tuning, "equal", 5);
    t.in.add(m);
    t.block();
    const auto expected = scaleFromNames(62, "dorian", "equal");
    // A reference to the captured list, not a copy: after the next block() it shows that block's
    // changes.
    const auto& changes = t.queued.paramChanges;
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].param, static_cast<std::uint32_t>(ParamRow::scale_root));
    // The root is the key within its octave: 62 modulo 12 is 2.
    EXPECT_EQ(changes[0].value, 2.0f);
    EXPECT_EQ(changes[1].param, static_cast<std::uint32_t>(ParamRow::scale_type));
    EXPECT_EQ(changes[1].value, expected.scale);
    EXPECT_EQ(changes[2].param, static_cast<std::uint32_t>(ParamRow::tuning_type));
    EXPECT_EQ(changes[0].sampleTime - t.queued.blockStart, 30);

    // The editor's scale change stays in the store and no longer reaches the engine.
    t.store.set(ParamRow::scale_type, 3.0f);
    // The cutoff is changed along with the scale to show that store changes are still picked up
    // and that only the pinned row is held back.
    t.store.set(ParamRow::filt_cutoff, 900.0f);
    t.block();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].param, static_cast<std::uint32_t>(ParamRow::filt_cutoff));
    EXPECT_EQ(t.store.get(ParamRow::scale_type), 3.0f);
}

TEST(HostEventIntake, SwingEvent) {
    Intake t;
    SwingEvent s{ownHeader(sizeof(SwingEvent), kSwingEvent, 40), 0.5, 0.66};
    t.in.add(s);
    t.block();
    ASSERT_EQ(t.queued.swings.size(), 1u);
    EXPECT_EQ(t.queued.swings[0].grid, 0.5);
    // Compared exactly as a double: 0.66 would no longer be equal had it passed through a float.
    EXPECT_EQ(t.queued.swings[0].amount, 0.66);
    EXPECT_EQ(t.queued.swings[0].sampleTime - t.queued.blockStart, 40);
}

TEST(HostPosition, LearntFromSecondsOrBeats) {
    clap_event_transport_t tr{};
    tr.flags = CLAP_TRANSPORT_HAS_SECONDS_TIMELINE;
    // Seconds are fixed-point too. 2.5 s at 48000 samples per second gives position 120000.
    tr.song_pos_seconds = static_cast<std::int64_t>(2.5 * CLAP_SECTIME_FACTOR);
    HostPosition p;
    updateHostPosition(p, &tr, 512);
    EXPECT_TRUE(p.known);
    EXPECT_TRUE(p.jumped);
    EXPECT_EQ(p.position, 120000);

    clap_event_transport_t beats{};
    beats.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE;
    beats.tempo = 120.0;
    // Five beats at tempo 120 last 2.5 s, so this leads to the same position as the seconds above.
    beats.song_pos_beats = 5 * CLAP_BEATTIME_FACTOR;
    HostPosition q;
    updateHostPosition(q, &beats, 512);
    EXPECT_EQ(q.position, 120000);

    // Only tempo, or a tempo of 0: nothing learnt.
    beats.tempo = 0.0;
    // A position in beats needs a tempo to become time, and a tempo of 0 would mean dividing by
    // it. A fresh position is used so that nothing learnt earlier hides the result.
    HostPosition r;
    updateHostPosition(r, &beats, 512);
    EXPECT_FALSE(r.known);
}

TEST(HostPosition, PlayingOnIsNoJump) {
    HostPosition p;
    clap_event_transport_t tr{};
    tr.flags = CLAP_TRANSPORT_HAS_SECONDS_TIMELINE | CLAP_TRANSPORT_IS_PLAYING;
    tr.song_pos_seconds = 0;
    updateHostPosition(p, &tr, 480);
    // The first position learnt counts as a jump, so the flag is cleared by hand before the steady
    // case is checked.
    p.jumped = false;
    // 0.01 s is not a whole number of fixed-point units and the cast cuts it down; adding 1 puts
    // it just above sample 480. That is where the previous block of 480 ended, so it is no jump.
    tr.song_pos_seconds = static_cast<std::int64_t>(480.0 / 48000.0 * CLAP_SECTIME_FACTOR) + 1;
    updateHostPosition(p, &tr, 480);
    EXPECT_EQ(p.position, 480);
    EXPECT_FALSE(p.jumped);
    // After 480 and another block of 480 the position should be 960; one second is 48000, which is
    // a jump.
    tr.song_pos_seconds = static_cast<std::int64_t>(1.0 * CLAP_SECTIME_FACTOR);
    updateHostPosition(p, &tr, 480);
    EXPECT_EQ(p.position, 48000);
    EXPECT_TRUE(p.jumped);
    // Without a transport the position runs on by the block while playing.
    updateHostPosition(p, nullptr, 256);
    // The step is the length of the block before, 480, and not the 256 passed in now: 48000 + 480
    // = 48480. The 256 would count at the next update.
    EXPECT_EQ(p.position, 48480);
}

TEST(HostPosition, OwnPositionEventsRuleOnceSeen) {
    HostPosition p;
    // The event says that sample 10100 of the song falls at offset 100 of the block, so the block
    // itself starts at 10000.
    PositionEvent e{{sizeof(PositionEvent), 100, kSpace, kPositionEvent, 0}, 10100};
    // False means the event was not taken. An unregistered space must match nothing, not even an
    // event that is otherwise well formed.
    EXPECT_FALSE(readPositionEvent(p, &e.header, kNoEventSpace));
    EXPECT_FALSE(readPositionEvent(p, &e.header, kSpace + 1));
    ASSERT_TRUE(readPositionEvent(p, &e.header, kSpace));
    EXPECT_TRUE(p.ownPositionSeen);
    EXPECT_TRUE(p.known);
    EXPECT_TRUE(p.jumped);
    EXPECT_EQ(p.position, 10000);  // at the block start
    // The transport no longer moves it.
    clap_event_transport_t tr{};
    tr.flags = CLAP_TRANSPORT_HAS_SECONDS_TIMELINE;
    // 99 s would be position 4752000, far enough away that following the transport could not go
    // unnoticed.
    tr.song_pos_seconds = 99 * CLAP_SECTIME_FACTOR;
    p.jumped = false;
    updateHostPosition(p, &tr, 512);
    EXPECT_EQ(p.position, 10000);
    EXPECT_FALSE(p.jumped);
    // A short one is consumed and changes nothing.
    PositionEvent shortEvent = e;
    // The header takes 16 bytes and the position 8, so 23 is one byte short. The event is still
    // reported as taken, but its position of 5 is not used.
    shortEvent.header.size = 23;
    shortEvent.position = 5;
    EXPECT_TRUE(readPositionEvent(p, &shortEvent.header, kSpace));
    EXPECT_EQ(p.position, 10000);
}

// The failing cases build on each other: the registry first refuses, then is not offered at all,
// and finally there is no host. Each must give kNoEventSpace, so that own events are simply not
// recognised.
TEST(EventSpace, RegisteredThroughTheHostRegistry) {
    orvanta::test::FakeHost host;
    EXPECT_EQ(registerEventSpace(&host.host), orvanta::test::kOwnSpaceId);
    host.registryAnswers = false;
    EXPECT_EQ(registerEventSpace(&host.host), kNoEventSpace);
    host.offerEventRegistry = false;
    EXPECT_EQ(registerEventSpace(&host.host), kNoEventSpace);
    EXPECT_EQ(registerEventSpace(nullptr), kNoEventSpace);
}

} // namespace host_event_intake_test
} // namespace
