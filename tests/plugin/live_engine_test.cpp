// The live engine: parameter polling, the editor's note queue, the note
// recorder and the motif made from it, the scope capture and the block-end
// bookkeeping.
#include "plugin/core/live_engine.h"

#include "engine/params.h"
#include "presets/library/preset_library.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/live_engine_access.h"
#include "tests/support/synth_engine_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {
namespace live_engine_test {

using namespace lumo::instrument;

namespace {

struct Live {
    ParamStore store;
    std::unique_ptr<LiveEngine> engine = std::make_unique<LiveEngine>(store);
    std::vector<float> left = std::vector<float>(512), right = std::vector<float>(512);
    Live() { engine->prepare(48000.0, 512); }

    // One block of 512 frames through processBlock; `look` runs inside it,
    // where the host's events go: after the block's start queued the changed
    // values and the editor's notes, before they are rendered.
    template <class Look>
    void block(Look&& look) {
        engine->processBlock(left.data(), right.data(), 512, look);
    }
    void block() { block([] {}); }

    // What the next block's start queued in the scheduler.
    struct Queued {
        std::vector<lumo::dsp::TimedParamChange> changes;
        std::vector<lumo::dsp::TimedEvent> events;
        std::int64_t blockStart = 0;
    };
    Queued queued() {
        Queued q;
        block([&] {
            const lumo::dsp::BlockScheduler& s = engine->scheduler();
            q = {s.paramChanges, s.events, s.blockStart};
        });
        return q;
    }
    std::uint32_t moduleBuffers() { return LiveEngineTestAccess::synth(*engine).moduleBuffers(); }
};

using Entry = NoteRecorder::Entry;

} // namespace

TEST(LiveEngine, ActivationCarriesEveryValueThenBlocksPushOnlyChanges) {
    Live t;
    const lumo::dsp::SynthEngine& synth = LiveEngineTestAccess::synth(*t.engine);
    for (int row = 0; row < kParamCount; ++row)
        ASSERT_EQ(synth.paramValue(row), paramDefs[static_cast<std::size_t>(row)].defaultValue) << "row " << row;
    EXPECT_TRUE(t.queued().changes.empty());
    t.store.set(ParamRow::filt_cutoff, 700.0f);
    t.store.set(ParamRow::osc1_level, paramDefs[ParamRow::osc1_level].defaultValue);  // unchanged value
    const Live::Queued changed = t.queued();
    ASSERT_EQ(changed.changes.size(), 1u);
    EXPECT_EQ(changed.changes[0].param, static_cast<std::uint32_t>(ParamRow::filt_cutoff));
    EXPECT_EQ(changed.changes[0].value, 700.0f);
    EXPECT_EQ(changed.changes[0].sampleTime, changed.blockStart);
    // A reset keeps the last values: nothing is pushed again.
    t.engine->reset();
    EXPECT_TRUE(t.queued().changes.empty());
}

TEST(LiveEngine, AnEngineOnAStoreWrittenBeforeTakesEveryValue) {
    ParamStore store;
    store.set(ParamRow::filt_cutoff, 700.0f);
    std::vector<float> left(512), right(512);
    {
        // An earlier engine took the store's changes.
        LiveEngine first(store);
        first.prepare(48000.0, 512);
        first.processBlock(left.data(), right.data(), 512, [] {});
    }
    LiveEngine second(store);
    second.prepare(48000.0, 512);
    EXPECT_EQ(LiveEngineTestAccess::synth(second).paramValue(ParamRow::filt_cutoff), 700.0f);
    std::vector<lumo::dsp::TimedParamChange> changes;
    second.processBlock(left.data(), right.data(), 512, [&] { changes = second.scheduler().paramChanges; });
    EXPECT_TRUE(changes.empty());
}

// Values stored before an activation go into the engine there; values
// stored after it go in at the next block's start. A factory sound's values
// stored at any of those times render the same bits and show the same live
// values, with a reset before the first block or without.
TEST(LiveEngine, ValuesStoredBeforeOrAfterActivationRenderAlike) {
    enum class Stored { BeforePrepare, BetweenPrepares, AfterPrepare };
    struct Case {
        const char* what;
        Stored stored;
        bool resetFirst;
    };
    const Case cases[] = {
        {"stored before the activation", Stored::BeforePrepare, false},
        {"stored before it, then a reset", Stored::BeforePrepare, true},
        {"stored between a prepare and an activation keeping it", Stored::BetweenPrepares, false},
        {"stored between them, then a reset", Stored::BetweenPrepares, true},
    };
    Live sound;
    sound.engine->edits().applyPatch(factoryPresets().presets.at(1).patch(), {});
    const auto storeSound = [&](ParamStore& store) {
        for (int row = 0; row < kParamCount; ++row) store.set(row, sound.store.get(row));
    };
    int differing = 0;
    for (int row = 0; row < kParamCount; ++row)
        differing += sound.store.get(row) != paramDefs[static_cast<std::size_t>(row)].defaultValue ? 1 : 0;
    ASSERT_GT(differing, 10);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParamStore early;
        if (c.stored == Stored::BeforePrepare) storeSound(early);
        LiveEngine tested(early);
        tested.prepare(48000.0, 512);
        if (c.stored == Stored::BetweenPrepares) {
            storeSound(early);
            tested.prepare(48000.0, 512);
        }
        ParamStore late;
        LiveEngine reference(late);
        reference.prepare(48000.0, 512);
        storeSound(late);
        if (c.resetFirst) {
            tested.reset();
            reference.reset();
        }
        std::vector<float> out[2][2];
        for (auto& o : out)
            for (auto& channel : o) channel.assign(512, 0.0f);
        bool sounded = false;
        for (int b = 0; b < 8; ++b) {
            int which = 0;
            for (LiveEngine* e : {&tested, &reference}) {
                if (b == 0)
                    for (const std::uint32_t note : {48u, 55u, 64u}) e->playNote(note, 0.8f, true);
                if (b == 4)
                    for (const std::uint32_t note : {48u, 55u, 64u}) e->playNote(note, 0.0f, false);
                e->processBlock(out[which][0].data(), out[which][1].data(), 512, [] {});
                ++which;
            }
            ASSERT_EQ(std::memcmp(out[0][0].data(), out[1][0].data(), 512 * sizeof(float)), 0) << "block " << b;
            ASSERT_EQ(std::memcmp(out[0][1].data(), out[1][1].data(), 512 * sizeof(float)), 0) << "block " << b;
            for (const float v : out[0][0]) sounded = sounded || v != 0.0f;
            for (int row = 0; row < kParamCount; ++row) {
                const LiveSnapshot::ParamLive x = tested.snapshot().paramLive(row);
                const LiveSnapshot::ParamLive y = reference.snapshot().paramLive(row);
                ASSERT_EQ(std::bit_cast<std::uint32_t>(x.modulated), std::bit_cast<std::uint32_t>(y.modulated))
                    << "block " << b << " row " << row;
                ASSERT_EQ(std::bit_cast<std::uint32_t>(x.low), std::bit_cast<std::uint32_t>(y.low))
                    << "block " << b << " row " << row;
                ASSERT_EQ(std::bit_cast<std::uint32_t>(x.high), std::bit_cast<std::uint32_t>(y.high))
                    << "block " << b << " row " << row;
            }
        }
        EXPECT_TRUE(sounded);
    }
}

// The snapshot is refreshed only where the engine's live values moved; it
// must read as a full copy after every block.
TEST(LiveEngine, SnapshotMatchesTheEngineAfterEveryBlock) {
    Live t;
    t.engine->edits().addModulation(0, ParamRow::osc1_wt_pos, 0.5f, 0);
    t.store.set(ParamRow::lfo1_depth, 1.0f);
    t.store.set(ParamRow::lfo1_rate, 5.0f);
    const lumo::dsp::SynthEngine& synth = LiveEngineTestAccess::synth(*t.engine);
    for (int block = 0; block < 400; ++block) {
        if (block == 50) t.engine->playNote(60, 0.8f, true);
        if (block == 60) t.engine->playNote(60, 0.0f, false);
        if (block == 300) t.store.set(ParamRow::filt_cutoff, 640.0f);
        t.block();
        for (int row = 0; row < kParamCount; ++row) {
            const LiveSnapshot::ParamLive v = t.engine->snapshot().paramLive(row);
            const auto [low, high] = synth.liveParamRange(row);
            ASSERT_EQ(v.modulated, synth.liveParamValue(row)) << "block " << block << " row " << row;
            ASSERT_EQ(v.low, low) << "block " << block << " row " << row;
            ASSERT_EQ(v.high, high) << "block " << block << " row " << row;
        }
    }
    EXPECT_EQ(t.engine->snapshot().paramLive(ParamRow::filt_cutoff).modulated, 640.0f);
}

// The editor reads the snapshot from the activation on: every row shows the
// value activated with its range closed at it before any block, and the
// snapshot reads as the engine's live values after the first block, and
// after a reset and the block that follows it.
TEST(LiveEngine, SnapshotShowsEveryRowFromTheActivation) {
    Live sound;
    sound.engine->edits().applyPatch(factoryPresets().presets.at(1).patch(), {});
    ParamStore store;
    for (int row = 0; row < kParamCount; ++row) store.set(row, sound.store.get(row));
    LiveEngine tested(store);
    tested.prepare(48000.0, 512);
    const lumo::dsp::SynthEngine& synth = LiveEngineTestAccess::synth(tested);
    const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    int differing = 0;
    for (int row = 0; row < kParamCount; ++row) {
        const float v = synth.paramValue(row);
        differing += v != paramDefs[static_cast<std::size_t>(row)].defaultValue ? 1 : 0;
        const LiveSnapshot::ParamLive shown = tested.snapshot().paramLive(row);
        ASSERT_EQ(bits(shown.modulated), bits(v)) << "row " << row;
        ASSERT_EQ(bits(shown.low), bits(v)) << "row " << row;
        ASSERT_EQ(bits(shown.high), bits(v)) << "row " << row;
    }
    ASSERT_GT(differing, 10);
    std::vector<float> left(512), right(512);
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "after a reset" : "after the activation");
        if (reset) {
            tested.playNote(60, 0.8f, true);
            tested.processBlock(left.data(), right.data(), 512, [] {});
            tested.reset();
        }
        tested.processBlock(left.data(), right.data(), 512, [] {});
        for (int row = 0; row < kParamCount; ++row) {
            const LiveSnapshot::ParamLive shown = tested.snapshot().paramLive(row);
            const auto [low, high] = synth.liveParamRange(row);
            ASSERT_EQ(bits(shown.modulated), bits(synth.liveParamValue(row))) << "row " << row;
            ASSERT_EQ(bits(shown.low), bits(low)) << "row " << row;
            ASSERT_EQ(bits(shown.high), bits(high)) << "row " << row;
        }
    }
}

TEST(LiveEngine, EditorNotesArriveAtTheNextBlockStart) {
    Live t;
    t.block();
    t.engine->playNote(60, 0.0f, true);  // the softest press is velocity 1, not a release
    t.engine->playNote(60, 1.0f, false);
    t.engine->playNote(128, 1.0f, true);  // ignored
    t.engine->setModWheel(2.0f);
    t.engine->setModWheel(-1.0f);
    t.engine->setModWheel(0.5f);
    const Live::Queued q = t.queued();
    const auto& ev = q.events;
    ASSERT_EQ(ev.size(), 5u);
    EXPECT_EQ(ev[0].kind, lumo::dsp::NoteOn);
    EXPECT_EQ(ev[0].number, 60u);
    EXPECT_FLOAT_EQ(ev[0].value, 1.0f / 127.0f);
    EXPECT_EQ(ev[0].channel, 1u);
    EXPECT_EQ(ev[1].kind, lumo::dsp::NoteOff);
    EXPECT_EQ(ev[2].kind, lumo::dsp::ControlChange);
    EXPECT_EQ(ev[2].number, 1u);
    EXPECT_EQ(ev[2].value, 1.0f);
    EXPECT_EQ(ev[3].value, 0.0f);
    EXPECT_FLOAT_EQ(ev[4].value, 64.0f / 127.0f);  // lroundf(63.5) = 64
    for (const auto& e : ev) EXPECT_EQ(e.sampleTime, q.blockStart);
}

TEST(LiveEngine, NoteQueueHoldsOneThousandAndTwentyFourMessages) {
    Live t;
    t.block();
    for (int i = 0; i < 1025; ++i) t.engine->playNote(static_cast<std::uint32_t>(i % 128), 0.5f, (i % 2) == 0);
    EXPECT_EQ(t.queued().events.size(), 1024u);
    // After draining, the queue takes messages again (positions keep growing).
    for (int lap = 0; lap < 3; ++lap) {
        for (int i = 0; i < 1000; ++i) t.engine->playNote(64, 0.5f, true);
        EXPECT_EQ(t.queued().events.size(), 1000u);
    }
}

TEST(LiveEngine, ResetDropsWaitingEditorNotes) {
    Live t;
    t.engine->playNote(60, 1.0f, true);
    t.engine->reset();
    EXPECT_TRUE(t.queued().events.empty());
}

TEST(LiveEngine, VelocityToMidi) {
    EXPECT_EQ(velocityToMidi(0.0f), 0);
    EXPECT_EQ(velocityToMidi(1.0f), 127);
    EXPECT_EQ(velocityToMidi(2.0f), 127);
    EXPECT_EQ(velocityToMidi(-1.0f), 0);
    EXPECT_EQ(velocityToMidi(0.5f), 64);
    EXPECT_EQ(velocityToMidi(std::nanf("")), 0);
}

TEST(LiveEngine, HostValuesPinnedValuesAndBadRows) {
    Live t;
    t.block();
    // The host's values, as its events bring them into a block.
    std::vector<lumo::dsp::TimedParamChange> changes;
    std::int64_t blockStart = 0;
    t.block([&] {
        t.engine->setParameter(100, ParamRow::filt_cutoff, 1200.0f);
        EXPECT_EQ(t.store.get(ParamRow::filt_cutoff), 1200.0f);
        t.engine->scheduleParameter(5, ParamRow::scale_type, 2.0f);
        t.engine->setParameter(0, -1, 1.0f);
        t.engine->setParameter(0, kNoParam, 1.0f);
        t.engine->scheduleParameter(0, kNoParam, 1.0f);
        changes = t.engine->scheduler().paramChanges;
        blockStart = t.engine->scheduler().blockStart;
    });
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].sampleTime - blockStart, 100);
    EXPECT_EQ(changes[1].param, static_cast<std::uint32_t>(ParamRow::scale_type));
    EXPECT_EQ(t.store.get(ParamRow::scale_type), paramDefs[ParamRow::scale_type].defaultValue);
}

TEST(LiveEngine, FinishBlockReportsLoadAndSnapshot) {
    Live t;
    std::vector<float> l(480, 0.25f), r(480, -0.25f);
    const float* ch[2] = {l.data(), r.data()};
    t.engine->finishBlock(ch, 2, 480, 0.005);  // 5 ms for 10 ms of audio
    EXPECT_FLOAT_EQ(t.engine->snapshot().load.load(), 0.5f);
    t.engine->finishBlock(ch, 2, 0, 0.005);  // a block of no audio time has no load figure
    EXPECT_EQ(t.engine->snapshot().load.load(), 0.0f);
}

TEST(LiveEngine, BlockWorkAllocatesNothing) {
    Live t;
    t.engine->playNote(60, 1.0f, true);
    t.block();
    orvanta::test::AllocationCounter counter;
    for (int b = 0; b < 20; ++b) {
        if (b % 4 == 0) t.engine->playNote(static_cast<std::uint32_t>(60 + b), 0.7f, true);
        if (b % 4 == 2) t.store.set(ParamRow::filt_cutoff, 500.0f + static_cast<float>(b) * 10.0f);
        t.block([&] { t.engine->setParameter(17, ParamRow::osc1_level, 0.3f); });
    }
    EXPECT_EQ(counter.count(), 0u);
}

// --- scope capture --------------------------------------------------------------------

TEST(ScopeCapture, PublishesTheChannelMeanOncePerRingAndKeepsAnUntakenBlock) {
    ScopeCapture s;
    std::vector<float> a(3000), b(3000);
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] = static_cast<float>(i);
        b[i] = static_cast<float>(i) + 2.0f;
    }
    const float* both[2] = {a.data(), b.data()};
    s.capture(both, 2, 2048);
    EXPECT_EQ(s.ready.load(), 0u) << "published when the next sample arrives";
    s.capture(both, 2, 1);
    ASSERT_EQ(s.ready.load(), 1u);
    for (std::size_t i = 0; i < 2048; ++i) ASSERT_EQ(s.published[i], static_cast<float>(i) + 1.0f);

    // A second full ring while the first was not taken leaves it alone.
    const float* one[2] = {nullptr, b.data()};
    for (int k = 0; k < 3; ++k) s.capture(one, 2, 1000);
    EXPECT_EQ(s.published[5], 6.0f);
    std::vector<float> taken(2048);
    ASSERT_TRUE(s.take(taken.data()));
    EXPECT_EQ(taken[5], 6.0f);
    EXPECT_FALSE(s.take(taken.data()));

    // Nothing happens without channels or frames.
    const std::uint32_t at = s.writeIndex;
    const float* none[2] = {nullptr, nullptr};
    s.capture(none, 2, 100);
    s.capture(both, 0, 100);
    s.capture(nullptr, 2, 100);
    s.capture(both, 2, 0);
    EXPECT_EQ(s.writeIndex, at);
}

TEST(ScopeCapture, MoreThanTwoChannelsAverageThoseThatAreThere) {
    ScopeCapture s;
    std::vector<float> a(2048, 1.0f), b(2048, 2.0f), c(2048, 6.0f);
    const float* three[4] = {a.data(), nullptr, b.data(), c.data()};
    s.capture(three, 4, 2000);
    s.capture(three + 1, 3, 49);  // b and c from here on
    ASSERT_EQ(s.ready.load(), 1u);
    EXPECT_EQ(s.published[0], 3.0f);
    EXPECT_EQ(s.published[1999], 3.0f);
    EXPECT_EQ(s.published[2000], 4.0f);
    EXPECT_EQ(s.published[2047], 4.0f);
    EXPECT_EQ(s.ring[0], 4.0f) << "the sample after the published ring starts the next";
}

// Silence after sound, of either sign and in blocks of any length, then
// sound again: every ring published is the channel mean frame by frame, bit
// for bit, whether one channel or two are there, and whether the caller
// tells the silent blocks or the capture finds them.
TEST(ScopeCapture, SilenceBetweenSoundsIsPublishedFrameByFrame) {
    struct Case {
        const char* name;
        bool secondChannel;
        bool told;
    };
    for (const Case c : {Case{"one channel", false, false}, Case{"two channels", true, false},
                         Case{"one channel, silence told", false, true},
                         Case{"two channels, silence told", true, true}}) {
        SCOPED_TRACE(c.name);
        ScopeCapture s;
        std::vector<float> expected;   // the mean of every frame captured
        std::vector<float> published;  // the rings taken, in order
        std::vector<float> taken(ScopeCapture::kSize);
        // Blocks of (frames, value of the left channel, value of the right):
        // sound, a long stretch of zeros of both signs, sound, zeros again.
        struct Block {
            std::int32_t frames;
            float left;
            float right;
        };
        const Block blocks[] = {{700, 0.25f, -0.5f}, {512, 0.0f, -0.0f},  {3000, -0.0f, -0.0f}, {1, 0.0f, 0.0f},
                                {2048, 0.0f, 0.0f},  {333, -0.0f, 0.0f},  {5000, 0.0f, -0.0f},  {17, 0.75f, 0.0f},
                                {4096, -0.0f, 0.0f}, {64, 0.0f, 1.0f},    {2100, 0.0f, 0.0f}};
        // Taken after every call of at most 1000 frames, every ring is published.
        for (const Block& b : blocks) {
            for (std::int32_t done = 0; done < b.frames;) {
                const std::int32_t n = std::min(b.frames - done, 1000);
                std::vector<float> l(static_cast<std::size_t>(n), b.left);
                std::vector<float> r(static_cast<std::size_t>(n), b.right);
                const float* channels[2] = {l.data(), c.secondChannel ? r.data() : nullptr};
                const bool zeros = b.left == 0.0f && (!c.secondChannel || b.right == 0.0f);
                s.capture(channels, 2, n, c.told && zeros);
                for (std::int32_t i = 0; i < n; ++i)
                    expected.push_back(c.secondChannel ? (0.0f + b.left + b.right) * 0.5f : (0.0f + b.left) * 1.0f);
                if (s.take(taken.data())) published.insert(published.end(), taken.begin(), taken.end());
                done += n;
            }
        }
        ASSERT_EQ(published.size(), expected.size() / ScopeCapture::kSize * ScopeCapture::kSize);
        for (std::size_t i = 0; i < published.size(); ++i)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(published[i]), std::bit_cast<std::uint32_t>(expected[i]))
                << "frame " << i;
        // The ring's unpublished part holds the frames since.
        const std::size_t rest = expected.size() - published.size();
        for (std::size_t i = 0; i < rest; ++i)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(s.ring[i]), std::bit_cast<std::uint32_t>(expected[published.size() + i]))
                << "frame " << published.size() + i;
    }
}

// --- recorder and motif -------------------------------------------------------------------

TEST(NoteRecorder, RecordsOnlyWhileArmedAndKeepsFiveHundredTwelve) {
    NoteRecorder r;
    r.record(0, 60, 1.0f, true);
    EXPECT_TRUE(r.takeNotes().empty());
    r.arm();
    r.advance(100);  // the clock restarts at the first call after arming
    r.record(5, 60, 0.8f, true);
    r.record(7, 60, 0.8f, false);
    r.record(0, 200, 1.0f, true);  // above 127: ignored
    auto notes = r.takeNotes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].sampleTime, 105u);
    EXPECT_EQ(notes[0].velocity, 0.8f);
    EXPECT_EQ(notes[1].sampleTime, 107u);
    EXPECT_EQ(notes[1].velocity, 0.0f);
    EXPECT_FALSE(notes[1].on);
    for (int i = 0; i < 600; ++i) r.record(i, 61, 0.5f, true);
    EXPECT_EQ(r.takeNotes().size(), 512u);
    r.arm();
    r.record(3, 62, 0.5f, true);
    notes = r.takeNotes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].sampleTime, 3u);
}

TEST(MotifFromRecording, Cases) {
    // 120 BPM at 48 kHz: 24000 samples a beat.
    constexpr std::uint64_t beat = 24000;
    const auto on = [](std::uint64_t t, std::uint32_t n, float v = 0.8f) { return Entry{t, n, v, true}; };
    const auto off = [](std::uint64_t t, std::uint32_t n) { return Entry{t, n, 0.0f, false}; };

    {  // bad input: the empty four-beat loop
        const std::vector<Entry> none;
        for (const auto& m : {motifFromRecording(none, 120, 48000), motifFromRecording({on(0, 60)}, 0, 48000),
                              motifFromRecording({on(0, 60)}, 120, 0), motifFromRecording({off(0, 60)}, 120, 48000)}) {
            EXPECT_EQ(m.loopBeats, 4.0);
            EXPECT_TRUE(m.notes.empty());
        }
    }
    {  // a note held over the end lasts one beat
        const auto m = motifFromRecording({on(1000, 60)}, 120, 48000);
        EXPECT_EQ(m.loopBeats, 4.0);
        ASSERT_EQ(m.notes.size(), 1u);
        EXPECT_EQ(m.notes[0].startBeat, 0.0);
        EXPECT_EQ(m.notes[0].lengthBeats, 1.0);
        EXPECT_EQ(m.notes[0].note, 60);
        EXPECT_EQ(m.notes[0].velocity, 0.8f);
    }
    {  // a release after a tenth of a beat still gives a sixteenth
        const auto m = motifFromRecording({on(0, 60), off(beat / 10, 60)}, 120, 48000);
        ASSERT_EQ(m.notes.size(), 1u);
        EXPECT_EQ(m.notes[0].lengthBeats, 0.25);
    }
    {  // ending at beat 17: five bars
        const auto m = motifFromRecording({on(0, 60), on(16 * beat, 62), off(17 * beat, 62)}, 120, 48000);
        EXPECT_EQ(m.loopBeats, 20.0);
        ASSERT_EQ(m.notes.size(), 2u);
        EXPECT_EQ(m.notes[0].startBeat, 16.0);  // in the order notes finished
        EXPECT_EQ(m.notes[1].startBeat, 0.0);
    }
    {  // ending at beat 40: eight bars, a note from beat 32 on is dropped, one crossing the end cut
        const auto m = motifFromRecording(
            {on(0, 60), on(30 * beat, 61), off(34 * beat, 61), on(33 * beat, 62), off(40 * beat, 62), off(beat, 60)},
            120, 48000);
        EXPECT_EQ(m.loopBeats, 32.0);
        ASSERT_EQ(m.notes.size(), 2u);
        EXPECT_EQ(m.notes[0].note, 61);
        EXPECT_NEAR(m.notes[0].lengthBeats, 32.0 - 0.001 - 30.0, 1e-12);
        EXPECT_EQ(m.notes[1].note, 60);
    }
    {  // a release matches the latest pending note of its key; an unmatched release is ignored
        const auto m = motifFromRecording({off(0, 64), on(0, 60), on(beat, 60), off(2 * beat, 60)}, 120, 48000);
        ASSERT_EQ(m.notes.size(), 2u);
        EXPECT_EQ(m.notes[0].startBeat, 1.0);
        EXPECT_EQ(m.notes[0].lengthBeats, 1.0);
        EXPECT_EQ(m.notes[1].startBeat, 0.0);  // still pending at the end: one beat
        EXPECT_EQ(m.notes[1].lengthBeats, 1.0);
    }
    {  // times count from the first note on; lengths round to the sixteenth grid
        const auto m = motifFromRecording({on(beat, 60), off(beat + beat * 3 / 10, 60)}, 120, 48000);
        ASSERT_EQ(m.notes.size(), 1u);
        EXPECT_EQ(m.notes[0].startBeat, 0.0);
        EXPECT_EQ(m.notes[0].lengthBeats, 0.25);
    }
}

TEST(LiveEngine, HoldsTheLongBuffersOfWhatItsPatchMaySwitchOn) {
    namespace dsp = lumo::dsp;
    Live t;
    // The table's defaults switch on the delay alone.
    EXPECT_EQ(t.moduleBuffers(), dsp::kDelayBuffers);

    Patch patch;
    patch.scope = PatchScope::Complete;
    patch.parameters = {{"delay_bypass", 1.0f}, {"stutter_bypass", 0.0f}, {"filt_type", 7.0f}};
    t.engine->edits().applyPatch(patch, {});
    // Installed before the patch reached a block; what was held stays until
    // the next activation.
    EXPECT_EQ(t.moduleBuffers(), dsp::kDelayBuffers | dsp::kStutterBuffers | dsp::kCombBuffers);
    t.engine->prepare(48000.0, 512);
    EXPECT_EQ(t.moduleBuffers(), dsp::kStutterBuffers | dsp::kCombBuffers);

    // Routings onto the texture's amount and oscillator 3's mode install
    // theirs before they take effect.
    t.engine->edits().addModulation(0, ParamRow::texture_amount, 0.5f, 0);
    EXPECT_EQ(t.moduleBuffers(),
              dsp::kStutterBuffers | dsp::kCombBuffers | dsp::kTextureBuffers);
    t.engine->edits().addModulation(0, ParamRow::osc3_mode, 0.5f, 1);
    EXPECT_EQ(t.moduleBuffers(), dsp::kAllModuleBuffers & ~dsp::kDelayBuffers);

    // The editor's writes to the store: switching the delay on installs its
    // lines before the value is stored.
    t.store.set(ParamRow::osc1_level, 0.2f);
    EXPECT_EQ(t.moduleBuffers(), dsp::kAllModuleBuffers & ~dsp::kDelayBuffers);
    t.store.set(ParamRow::delay_bypass, 0.0f);
    EXPECT_EQ(t.moduleBuffers(), dsp::kAllModuleBuffers);
}

// As the plug-in's init uses it: prepared without buffers, then a patch
// brings only its own, and provideWantedBuffers adds what engine and store
// still want (nothing here; the table's defaults want the delay).
TEST(LiveEngine, PreparedWithoutBuffersHoldsOnlyWhatComesAfter) {
    namespace dsp = lumo::dsp;
    Live t;
    t.engine->prepareWithoutBuffers(48000.0, 512);
    EXPECT_EQ(t.moduleBuffers(), 0u);
    Patch patch;
    patch.scope = PatchScope::Complete;
    patch.parameters = {{"delay_bypass", 1.0f}, {"stutter_bypass", 0.0f}};
    t.engine->edits().applyPatch(patch, {});
    EXPECT_EQ(t.moduleBuffers(), dsp::kStutterBuffers);
    t.engine->provideWantedBuffers();
    EXPECT_EQ(t.moduleBuffers(), dsp::kStutterBuffers);

    Live defaults;
    defaults.engine->prepareWithoutBuffers(48000.0, 512);
    defaults.engine->provideWantedBuffers();
    EXPECT_EQ(defaults.moduleBuffers(), dsp::kDelayBuffers);
}

TEST(LiveEngine, ModuleSwitchedOnInABlockIsAskedForOnceAndInstalledOnTheMainThread) {
    namespace dsp = lumo::dsp;
    Live t;
    float left[512] = {}, right[512] = {};
    t.engine->processBlock(left, right, 512, [] {});
    EXPECT_FALSE(t.engine->takeBufferRequest());
    {
        orvanta::test::AllocationCounter counter;
        for (int b = 0; b < 3; ++b)
            t.engine->processBlock(left, right, 512, [&] {
                if (b == 0) {
                    t.engine->setParameter(0, ParamRow::stutter_bypass, 0.0f);
                    t.engine->playNote(60, 1.0f, true);
                }
            });
        EXPECT_EQ(counter.count(), 0u);
    }
    EXPECT_TRUE(t.engine->takeBufferRequest());
    EXPECT_FALSE(t.engine->takeBufferRequest());
    EXPECT_EQ(t.moduleBuffers() & dsp::kStutterBuffers, 0u);
    t.engine->provideMissedBuffers();
    EXPECT_NE(t.moduleBuffers() & dsp::kStutterBuffers, 0u);
    t.engine->processBlock(left, right, 512, [] {});
    EXPECT_FALSE(t.engine->takeBufferRequest());
}

// An activation at the rate of the last prepare, before any block or reset,
// leaves the engine as it is (another largest block goes to the scheduler
// and to what a reset prepares for); anything else prepares it again. A
// voice's random state, which every prepare seeds anew, tells which.
TEST(LiveEngine, PrepareAtTheSameRateBeforeAnyBlockKeepsTheEngine) {
    struct Case {
        const char* what;
        double rate;
        std::uint32_t frames;
        bool blockFirst;
        bool resetFirst;
        bool kept;
    };
    const Case cases[] = {
        {"same figures", 48000.0, 512, false, false, true},
        {"a larger block", 48000.0, 4096, false, false, true},
        {"a smaller block", 48000.0, 32, false, false, true},
        {"another rate", 44100.0, 512, false, false, false},
        {"a block rendered", 48000.0, 512, true, false, false},
        {"a reset", 48000.0, 512, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Live t;
        if (c.blockFirst) t.block();
        if (c.resetFirst) t.engine->reset();
        lumo::dsp::SynthEngine& synth = LiveEngineTestAccess::synth(*t.engine);
        std::uint32_t& state = lumo::dsp::SynthEngineTestAccess::voice(synth, 5).randomState;
        const std::uint32_t seeded = state;
        state = seeded ^ 0x1234u;
        t.engine->prepare(c.rate, c.frames);
        if (c.kept) {
            EXPECT_EQ(state, seeded ^ 0x1234u);
        } else {
            EXPECT_NE(state, seeded ^ 0x1234u);
        }
        EXPECT_EQ(t.engine->sampleRate(), c.rate);
        EXPECT_EQ(lumo::dsp::SynthEngineTestAccess::maxBlockSize(synth), std::max(c.frames, 64u));
        // A whole block of the new largest size renders.
        std::vector<float> left(c.frames), right(c.frames);
        t.engine->processBlock(left.data(), right.data(), c.frames, [] {});
    }
}

// The plug-in's init loads its start sound into an engine prepared without
// buffers at 512 frames, and the host's activation follows at the same rate.
// An engine kept through that activation renders every factory sound with the
// same bits as one prepared again, at the init's block and at a larger one,
// and holds the same buffers.
TEST(LiveEngine, ActivationKeepingTheEngineRendersAsAFullPrepare) {
    constexpr int kBlocks = 6;
    for (const std::uint32_t hostBlock : {512u, 2048u}) {
        for (const PresetEntry& entry : factoryPresets().presets) {
            SCOPED_TRACE(entry.name + " in blocks of " + std::to_string(hostBlock));
            Live kept;
            Live again;
            for (Live* t : {&kept, &again}) {
                t->engine->prepareWithoutBuffers(48000.0, 512);
                t->engine->edits().applyPatch(entry.patch(), {});
                t->engine->provideWantedBuffers();
            }
            kept.engine->prepare(48000.0, hostBlock);
            again.engine->prepareWithoutBuffers(48000.0, hostBlock);
            again.engine->provideWantedBuffers();
            EXPECT_EQ(kept.moduleBuffers(), again.moduleBuffers());
            std::vector<float> out[2][2];
            for (auto& o : out)
                for (auto& channel : o) channel.assign(hostBlock, 0.0f);
            bool same = true;
            bool sounded = false;
            for (int b = 0; b < kBlocks && same; ++b) {
                int which = 0;
                for (Live* t : {&kept, &again}) {
                    if (b == 0)
                        for (const std::uint32_t note : {48u, 55u, 64u}) t->engine->playNote(note, 0.8f, true);
                    if (b == kBlocks / 2)
                        for (const std::uint32_t note : {48u, 55u, 64u}) t->engine->playNote(note, 0.0f, false);
                    t->engine->processBlock(out[which][0].data(), out[which][1].data(), hostBlock, [] {});
                    ++which;
                }
                const std::size_t bytes = hostBlock * sizeof(float);
                same = std::memcmp(out[0][0].data(), out[1][0].data(), bytes) == 0 &&
                       std::memcmp(out[0][1].data(), out[1][1].data(), bytes) == 0;
                for (const float v : out[0][0]) sounded = sounded || v != 0.0f;
            }
            EXPECT_TRUE(same);
            EXPECT_TRUE(sounded);
        }
    }
}

} // namespace live_engine_test
} // namespace
