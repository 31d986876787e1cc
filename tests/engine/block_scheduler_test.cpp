#include "engine/dsp/sequencing/block_scheduler.h"
#include "engine/dsp/common/denormal_guard.h"
#include "engine/dsp/common/param_slot.h"
#include "engine/dsp/synth/synth_engine.h"
#include "engine_fixture.h"
#include "tests/support/alloc_counter.h"
#include "engine/dsp/voice/voice.h"
#include "engine/dsp/sequencing/note_context.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace {
namespace block_scheduler_test {

using namespace lumo::dsp;
using lumo::instrument::ParamRow;
using orvanta::test::makeEngine;

namespace {

struct Rig {
    std::unique_ptr<SynthEngine> engine = makeEngine(48000.0, 512);
    BlockScheduler scheduler{engine.get()};
    Rig() {
        orvanta::test::dryVoices(*engine);
        scheduler.prepare(512);
    }
    std::vector<float> run(std::uint32_t frames, std::vector<float>* right = nullptr) {
        std::vector<float> left(frames, -1.0f);
        std::vector<float> r(frames, -1.0f);
        scheduler.process(left.data(), r.data(), 2, frames);
        if (right != nullptr) *right = r;
        return left;
    }
};

// The engine rendered directly, a note started after `at` samples. A voice
// makes its bloom and breath once per span, so the spans are cut where the
// scheduler cuts them: at the note, then on the 64-frame grid, the last one
// rendered whole (the scheduler renders whole sub-blocks ahead).
std::vector<float> directRender(std::size_t frames, std::size_t at) {
    auto engine = makeEngine(48000.0, 512);
    orvanta::test::dryVoices(*engine);
    std::vector<float> out;
    auto before = orvanta::test::renderFrames(*engine, at);
    out = before.left;
    engine->hostNoteOn(1, 60, 1.0f);
    const std::size_t toGrid = (64 - at % 64) % 64;
    const std::size_t after = frames - at;
    const std::size_t rest = after > toGrid ? after - toGrid : 0;
    for (std::size_t span : {toGrid, (rest + 63) / 64 * 64}) {
        if (span == 0) continue;
        auto part = orvanta::test::renderFrames(*engine, span);
        out.insert(out.end(), part.left.begin(), part.left.end());
    }
    out.resize(frames);
    return out;
}

} // namespace

TEST(BlockScheduler, RingSizeIsAPowerOfTwoWithRoomForTheDelay) {
    SynthEngine* none = nullptr;
    BlockScheduler s(none);
    s.prepare(512);
    EXPECT_EQ(s.ringLeft.size(), 1024u);
    s.prepare(1);
    EXPECT_EQ(s.ringLeft.size(), 256u);
    s.prepare(0);  // treated as 1
    EXPECT_EQ(s.ringMask, 255u);
}

TEST(BlockScheduler, OutputIsSixtyFourSamplesLateAndSampleAccurate) {
    Rig rig;
    rig.scheduler.pushNoteOn(10, 1, 60, 1.0f);
    std::vector<float> right;
    const auto out = rig.run(100, &right);
    EXPECT_EQ(rig.scheduler.rendered, 64);  // one sub-block
    for (int i = 0; i < 74; ++i) ASSERT_EQ(out[static_cast<std::size_t>(i)], 0.0f) << i;
    EXPECT_NE(out[74], 0.0f);
    // Output sample 64 + t is scheduler time t: the same as rendering the
    // engine directly with the note at sample 10.
    const auto reference = directRender(36, 10);
    for (int t = 0; t < 36; ++t) ASSERT_EQ(out[static_cast<std::size_t>(64 + t)], reference[static_cast<std::size_t>(t)]) << t;
}

TEST(BlockScheduler, LongRunMatchesTheDirectRenderAcrossBlocksOfAnySize) {
    Rig rig;
    rig.scheduler.pushNoteOn(5, 1, 60, 1.0f);
    std::vector<float> out;
    for (std::uint32_t frames : {100u, 37u, 512u, 1u, 64u, 300u}) {
        const auto block = rig.run(frames);
        out.insert(out.end(), block.begin(), block.end());
    }
    const auto reference = directRender(out.size() - 64, 5);
    for (std::size_t t = 0; t + 64 < out.size(); ++t) ASSERT_EQ(out[t + 64], reference[t]) << t;
}

// With the grid off the ring's start, some sub-blocks run past the ring's
// end and the others lie inside it: both kinds give the engine's own samples,
// in order, across several trips round the ring.
TEST(BlockScheduler, SubBlocksAcrossTheRingsEndMatchTheDirectRender) {
    Rig rig;
    rig.scheduler.alignTo(16);
    rig.scheduler.pushNoteOn(0, 1, 60, 1.0f);
    std::vector<float> out;
    std::vector<float> outRight;
    for (int b = 0; b < 7; ++b) {
        std::vector<float> right;
        const auto block = rig.run(500, &right);
        out.insert(out.end(), block.begin(), block.end());
        outRight.insert(outRight.end(), right.begin(), right.end());
    }
    ASSERT_GT(out.size(), 3 * rig.scheduler.ringLeft.size());

    auto engine = makeEngine(48000.0, 512);
    orvanta::test::dryVoices(*engine);
    engine->setSampleClock(16);
    engine->hostNoteOn(1, 60, 1.0f);
    std::vector<float> left;
    std::vector<float> right;
    for (std::size_t span = 48; left.size() + 64 < out.size(); span = 64) {
        const auto part = orvanta::test::renderFrames(*engine, span);
        left.insert(left.end(), part.left.begin(), part.left.end());
        right.insert(right.end(), part.right.begin(), part.right.end());
    }
    for (std::size_t t = 0; t < 64; ++t) ASSERT_EQ(out[t], 0.0f) << t;
    for (std::size_t t = 0; t + 64 < out.size(); ++t) {
        ASSERT_EQ(out[t + 64], left[t]) << t;
        ASSERT_EQ(outRight[t + 64], right[t]) << t;
    }
    EXPECT_NE(left[1500], 0.0f);  // the note still sounds past the second trip
}

// Silent spans leave a ring stretch as it is only where the scheduler saw +0
// rendered into it: whatever else the ring (or the buffers of the sub-blocks
// across its end) held never reaches the output.
TEST(BlockScheduler, OnlySilenceTheRingWasSeenToHoldIsLeftInIt) {
    struct Case {
        std::uint32_t frames;
        std::int64_t align;
    };
    for (const Case c : {Case{512, 0}, Case{500, 16}, Case{64, 0}, Case{37, 5}}) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames, aligned to " << c.align);
        Rig rig;
        rig.scheduler.alignTo(c.align);
        for (std::vector<float>* ring : {&rig.scheduler.ringLeft, &rig.scheduler.ringRight})
            std::fill(ring->begin(), ring->end(), 0.5f);
        const std::size_t frames = 5 * rig.scheduler.ringLeft.size();
        for (std::size_t t = 0; t < frames; t += c.frames) {
            // Scratch between blocks: nothing says what it holds.
            std::fill(std::begin(rig.scheduler.subLeft), std::end(rig.scheduler.subLeft), 0.25f);
            std::fill(std::begin(rig.scheduler.subRight), std::end(rig.scheduler.subRight), 0.25f);
            std::vector<float> right;
            const auto left = rig.run(c.frames, &right);
            for (std::size_t i = 0; i < left.size(); ++i) {
                ASSERT_EQ(std::bit_cast<std::uint32_t>(left[i]), 0u) << t + i;
                ASSERT_EQ(std::bit_cast<std::uint32_t>(right[i]), 0u) << t + i;
            }
        }
    }
}

TEST(BlockScheduler, ParameterChangesActAtSubBlockStarts) {
    Rig rig;
    rig.scheduler.pushParamChange(10, ParamRow::filt_cutoff, 1234.0f);
    rig.run(100);  // renders time 0..63 only: the change is due at 10 but waits for time 64
    EXPECT_EQ(rig.engine->paramValue(ParamRow::filt_cutoff), 5000.0f);
    rig.run(100);
    EXPECT_EQ(rig.engine->paramValue(ParamRow::filt_cutoff), 1234.0f);
}

// The spans of one call run with FTZ and DAZ held. Host values that are
// denormals and fall due between them (a value, a note's velocity, a swing,
// a bend) are taken under the host's own control word all the same: stored,
// shown and sounding as when each arrives at the start of a call of its own.
TEST(BlockScheduler, DenormalHostValuesBetweenSpansMeetTheHostsControlWord) {
#if defined(LUMO_HAVE_MXCSR)
    const unsigned host = _mm_getcsr();
    _mm_setcsr(host & ~ScopedFlushDenormals::kFlags);
    struct Case {
        std::uint32_t row;
        float value;
        double swing;
        float velocity;
        float bend;
    };
    const Case cases[] = {
        {ParamRow::master_vol, 1e-40f, 1e-310, 1e-40f, 1e-40f},
        {ParamRow::master_vol, -1e-40f, -1e-310, -1e-40f, -1e-40f},  // below the row's 0
        {ParamRow::filt_cutoff, -1e-40f, -1e-310, 1e-40f, -1e-40f},
    };
    for (const Case& c : cases) {
        // Due at 192, 256, 320 and 384: none at a call's start in `whole`.
        const auto push = [&](BlockScheduler& s, std::int64_t from, std::int64_t to) {
            const auto at = [&](std::int64_t t) { return t >= from && t < to; };
            if (at(0)) s.pushNoteOn(0, 1, 60, 1.0f);
            if (at(192)) s.pushParamChange(static_cast<std::int32_t>(192 - from), c.row, c.value);
            if (at(256)) s.pushNoteOn(static_cast<std::int32_t>(256 - from), 1, 64, c.velocity);
            if (at(320)) s.pushSwing(static_cast<std::int32_t>(320 - from), 0.25, c.swing);
            if (at(384)) s.pushPitchBend(static_cast<std::int32_t>(384 - from), 1, c.bend);
        };
        Rig whole, split;
        std::vector<float> wholeOut, splitOut;
        for (std::int64_t t = 0; t < 1024; t += 512) {
            push(whole.scheduler, t, t + 512);
            const auto part = whole.run(512);
            wholeOut.insert(wholeOut.end(), part.begin(), part.end());
        }
        for (std::int64_t t = 0; t < 1024; t += 64) {
            push(split.scheduler, t, t + 64);
            const auto part = split.run(64);
            splitOut.insert(splitOut.end(), part.begin(), part.end());
        }
        EXPECT_EQ(std::memcmp(wholeOut.data(), splitOut.data(), wholeOut.size() * sizeof(float)), 0) << c.value;
        const auto bits = [](auto x) { return std::bit_cast<std::uint64_t>(static_cast<double>(x)); };
        EXPECT_EQ(bits(whole.engine->paramValue(static_cast<int>(c.row))),
                  bits(clampToRow(static_cast<int>(c.row), c.value)));
        EXPECT_EQ(bits(whole.engine->paramValue(static_cast<int>(c.row))),
                  bits(split.engine->paramValue(static_cast<int>(c.row))));
        EXPECT_EQ(bits(SynthEngineTestAccess::arpeggiatorState(*whole.engine).swingAmount),
                  bits(std::clamp(c.swing, 0.0, 1.0)));
        const auto velocityOf = [](const SynthEngine& e) {
            for (const Voice& v : e.voicePool())
                if (!v.isFree() && v.key == 64u) return v.velocity;
            return 2.0f;
        };
        EXPECT_EQ(bits(velocityOf(*whole.engine)), bits(std::clamp(c.velocity, 0.0f, 1.0f)));
        EXPECT_EQ((_mm_getcsr() & ScopedFlushDenormals::kFlags), 0u);
    }
    _mm_setcsr(host);
#endif
}

TEST(BlockScheduler, GridFollowsTheHostPosition) {
    Rig rig;
    rig.scheduler.alignTo(16);
    EXPECT_EQ(rig.scheduler.gridPhase, 16);
    rig.scheduler.pushNoteOn(0, 1, 60, 1.0f);
    rig.run(100);
    EXPECT_EQ(rig.scheduler.rendered, 48);  // first sub-block ends on host position 64
    EXPECT_EQ(SynthEngineTestAccess::sampleClock(*rig.engine), 16u + 48u);
    rig.scheduler.alignTo(rig.scheduler.blockStart - 3);
    EXPECT_EQ(rig.scheduler.gridPhase, 61);  // taken into 0..63
}

TEST(BlockScheduler, FullQueuesRefuseAndCount) {
    // Each kind fills the event queue up to its own room: releases have the
    // last 512 entries to themselves, notes the last 1,024 before that.
    struct Case {
        std::uint8_t kind;
        std::size_t room;
    };
    for (const Case c : {Case{ControlChange, 3072}, Case{PitchBend, 3072}, Case{ChannelPressure, 3072},
                         Case{PolyPressure, 3072}, Case{NoteOn, 3584}, Case{NoteOff, 4096}}) {
        Rig rig;
        for (std::size_t i = 0; i <= c.room; ++i) rig.scheduler.push(0, c.kind, 1, 1, 0.5f);
        EXPECT_EQ(rig.scheduler.events.size(), c.room) << int(c.kind);
        EXPECT_EQ(rig.scheduler.dropped, 1u) << int(c.kind);
    }

    Rig rig;
    NoteOnContext ctx;
    ctx.pan = 0.5f;
    for (int i = 0; i < 257; ++i) rig.scheduler.pushNoteOnWithContext(0, 1, 60, 1.0f, 7, ctx);
    EXPECT_EQ(rig.scheduler.contexts.size(), 256u);
    EXPECT_EQ(rig.scheduler.dropped, 1u);
    // The 257th note still goes on, with its seed but without a context.
    EXPECT_EQ(rig.scheduler.events.size(), 257u);
    EXPECT_FALSE(rig.scheduler.events.back().hasContext);
    EXPECT_TRUE(rig.scheduler.events.back().hasSeed);
}

TEST(BlockScheduler, ANoteOffSurvivesAControllerFlood) {
    // The controllers fill their share and the rest are dropped; the note-off
    // and a later note-on still find room, so the held note ends and the
    // new one starts.
    Rig rig;
    rig.scheduler.pushNoteOn(0, 1, 60, 1.0f);
    rig.run(256);
    ASSERT_EQ(rig.engine->activeVoiceCount(), 1);
    for (int i = 0; i < 5000; ++i) rig.scheduler.pushControlChange(i * 200 / 5000, 1, 74, static_cast<float>(i % 128) / 127.0f);
    rig.scheduler.pushNoteOff(200, 1, 60, 0.0f);
    EXPECT_EQ(rig.scheduler.dropped, 5000u - 3072u);
    rig.run(256);
    // Release tail of the dry default voice, then silence for good.
    for (int b = 0; b < 48000 * 4 / 512; ++b) rig.run(512);
    EXPECT_EQ(rig.engine->activeVoiceCount(), 0);
    const std::vector<float> after = rig.run(512);
    for (const float x : after) ASSERT_EQ(x, 0.0f);

    for (int i = 0; i < 5000; ++i) rig.scheduler.pushControlChange(0, 1, 74, 0.5f);
    rig.scheduler.pushNoteOn(10, 1, 64, 1.0f);
    rig.run(512);
    EXPECT_EQ(rig.engine->activeVoiceCount(), 1);
}

TEST(BlockScheduler, AContextIsQueuedOnlyWithItsNote) {
    Rig rig;
    for (int i = 0; i < 4096; ++i) rig.scheduler.pushNoteOff(0, 1, 60, 0.0f);
    NoteOnContext ctx;
    ctx.tag = 48000;
    rig.scheduler.pushNoteOnWithContext(0, 1, 60, 1.0f, 0, ctx);
    EXPECT_TRUE(rig.scheduler.contexts.empty());
    EXPECT_EQ(rig.scheduler.dropped, 1u);
}

TEST(BlockScheduler, HostContextsAreRepairedOrDropped) {
    Rig rig;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    NoteOnContext ctx;
    ctx.pan = nan;
    ctx.count = 40;  // read as 16
    for (std::uint32_t i = 0; i < 16; ++i) ctx.offsets[i] = {static_cast<std::uint32_t>(ParamRow::filt_cutoff), 10.0f};
    ctx.offsets[1] = {500, 1.0f};     // no such row
    ctx.offsets[2] = {5, nan};        // not a number
    ctx.offsets[3] = {6, std::numeric_limits<float>::infinity()};
    ctx.slideActive = true;
    ctx.slidePitch = std::numeric_limits<double>::infinity();
    rig.scheduler.pushNoteOnWithContext(0, 1, 60, 1.0f, 1, ctx);
    ASSERT_EQ(rig.scheduler.contexts.size(), 1u);
    const NoteOnContext& q = rig.scheduler.contexts[0];
    EXPECT_EQ(q.pan, 0.0f);
    EXPECT_EQ(q.count, 13u);
    for (std::uint32_t i = 0; i < q.count; ++i) EXPECT_EQ(q.offsets[i].row, static_cast<std::uint32_t>(ParamRow::filt_cutoff));
    EXPECT_FALSE(q.slideActive);

    // A context that only carried a bad pan is empty after repair: not queued.
    NoteOnContext panOnly;
    panOnly.pan = nan;
    rig.scheduler.pushNoteOnWithContext(0, 1, 62, 1.0f, 1, panOnly);
    EXPECT_EQ(rig.scheduler.contexts.size(), 1u);
    EXPECT_FALSE(rig.scheduler.events.back().hasContext);
    rig.run(128);
    EXPECT_EQ(orvanta::test::soundingVoices(*rig.engine, 60), 1);
    const Voice* v = nullptr;
    for (const auto& voice : rig.engine->voicePool())
        if (!voice.isFree() && voice.key == 60) v = &voice;
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->panGainLeft, 1.0f);
    EXPECT_EQ(v->noteParamCount, 13u);
}

TEST(BlockScheduler, SwingIsClampedAndTransportReachesTheEngine) {
    Rig rig;
    rig.scheduler.pushSwing(0, 0.5, 1.7);
    rig.scheduler.pushTransport(100.0, true, 8.0, 3, 8);
    rig.run(128);
    EXPECT_EQ(SynthEngineTestAccess::arpeggiatorState(*rig.engine).swingGrid, 0.5);
    EXPECT_EQ(SynthEngineTestAccess::arpeggiatorState(*rig.engine).swingAmount, 1.0);
    EXPECT_TRUE(SynthEngineTestAccess::arpeggiatorState(*rig.engine).useHostTempo);
    EXPECT_EQ(rig.engine->transportTempo(), 100.0);
    EXPECT_TRUE(rig.engine->hostTempoKnown());
    EXPECT_EQ(rig.engine->timeSignatureNumerator(), 3u);
    EXPECT_EQ(rig.engine->timeSignatureDenominator(), 8u);
    EXPECT_TRUE(SynthEngineTestAccess::transportPlaying(*rig.engine));
    // The anchor holds beat 8 at time 0; the last span (time 64) sees
    // 8 + 64 x 100 / (48000 x 60).
    EXPECT_TRUE(rig.scheduler.anchorValid);
    EXPECT_EQ(rig.scheduler.anchorBeat, 8.0);
    EXPECT_DOUBLE_EQ(SynthEngineTestAccess::transportBeat(*rig.engine), 8.0 + 64.0 * 100.0 / (48000.0 * 60.0));
}

TEST(BlockScheduler, SmallHostJitterDoesNotMoveTheBeatClock) {
    struct Case {
        double beatOffset;  // reported beat minus the anchor's prediction, in samples' worth
        bool keepsAnchor;
    };
    for (const Case c : {Case{0.0, true}, Case{0.4, true}, Case{-0.5, true}, Case{0.6, false}, Case{5.0, false}}) {
        Rig rig;
        const double bps = 120.0 / (48000.0 * 60.0);
        rig.scheduler.pushTransport(120.0, true, 4.0, 4, 4);
        rig.run(256);
        rig.scheduler.pushTransport(120.0, true, 4.0 + 256.0 * bps + c.beatOffset * bps, 4, 4);
        rig.run(256);
        EXPECT_EQ(rig.scheduler.anchorTime == 0, c.keepsAnchor) << c.beatOffset;
    }
    Rig rig;
    rig.scheduler.pushTransport(120.0, false, 4.0, 4, 4);  // stopped: no beat clock
    rig.run(64);
    EXPECT_FALSE(rig.scheduler.anchorValid);
    EXPECT_EQ(SynthEngineTestAccess::transportBeat(*rig.engine), -1.0);
}

TEST(BlockScheduler, ABlockLongerThanPreparedIsSplit) {
    auto engine = makeEngine(48000.0, 512);
    orvanta::test::dryVoices(*engine);
    BlockScheduler scheduler(engine.get());
    scheduler.prepare(64);
    scheduler.pushNoteOn(0, 1, 60, 1.0f);
    std::vector<float> left(3000, -1.0f), right(3000, -1.0f);
    scheduler.process(left.data(), right.data(), 2, 3000);
    EXPECT_EQ(scheduler.blockStart, 3000);
    const auto reference = directRender(3000 - 64, 0);
    for (std::size_t t = 0; t + 64 < left.size(); ++t) ASSERT_EQ(left[t + 64], reference[t]) << t;
}

// deliveredZeros tells a block whose every frame is +0 in both channels:
// never where a frame holds anything else (sound reaches the output a
// sub-block late, and may start anywhere in a block), and again once a note
// has ended, in blocks of any length, split or not, on or off the grid.
TEST(BlockScheduler, DeliveredZerosOnlyWhereEveryFrameIsPositiveZero) {
    struct Case {
        std::uint32_t frames;
        std::int64_t align;
    };
    for (const Case c : {Case{37, 0}, Case{64, 0}, Case{64, 16}, Case{500, 16}, Case{512, 0}, Case{1300, 5}}) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames, aligned to " << c.align);
        Rig rig;
        rig.scheduler.alignTo(c.align);
        std::vector<float> right;
        const auto zeros = [&](const std::vector<float>& left) {
            for (std::size_t i = 0; i < left.size(); ++i)
                if (std::bit_cast<std::uint32_t>(left[i]) != 0u || std::bit_cast<std::uint32_t>(right[i]) != 0u)
                    return false;
            return true;
        };
        EXPECT_TRUE(zeros(rig.run(c.frames, &right)));
        EXPECT_TRUE(rig.scheduler.deliveredZeros()) << "before any note";
        rig.scheduler.pushNoteOn(static_cast<std::int32_t>(c.frames / 2), 1, 60, 1.0f);
        bool sounded = false;
        bool lastTold = false;
        // The note ends within a second; the chain it woke rests 2.1 s later.
        for (std::uint32_t t = 0; t < 4 * 48000; t += c.frames) {
            if (t >= 4800 && t < 4800 + c.frames) rig.scheduler.pushNoteOff(3, 1, 60, 0.0f);
            const auto left = rig.run(c.frames, &right);
            const bool silent = zeros(left);
            sounded = sounded || !silent;
            lastTold = rig.scheduler.deliveredZeros();
            if (lastTold) {
                ASSERT_TRUE(silent) << "block at " << t;
            }
        }
        EXPECT_TRUE(sounded);
        EXPECT_TRUE(lastTold) << "four seconds after the note";
    }
}

TEST(BlockScheduler, ProcessingAllocatesNothingAfterPrepare) {
    Rig rig;
    rig.run(512);
    std::vector<float> left(512), right(512);
    orvanta::test::AllocationCounter counter;
    for (int block = 0; block < 20; ++block) {
        rig.scheduler.pushTransport(120.0, true, block * 0.5, 4, 4);
        rig.scheduler.pushNoteOn(block % 7, 1, static_cast<std::uint32_t>(48 + block), 0.8f);
        rig.scheduler.pushParamChange(3, ParamRow::filt_cutoff, 1000.0f + 10.0f * block);
        rig.scheduler.pushControlChange(9, 1, 1, 0.5f);
        if (block > 2) rig.scheduler.pushNoteOff(100, 1, static_cast<std::uint32_t>(46 + block), 0.0f);
        rig.scheduler.process(left.data(), right.data(), 2, 512);
    }
    EXPECT_EQ(counter.count(), 0u);
}

// A host tempo outside 1..10,000 BPM is treated as no tempo: the beat clock
// stays finite and the engine keeps its own tempo. A step sequencer routed to
// a parameter reads the beat each block, so an overflow would reach its
// integer conversion.
TEST(BlockScheduler, UnusableHostTempoKeepsTheBeatFinite) {
    const double kMax = std::numeric_limits<double>::max();
    const struct { double tempo; bool usable; } cases[] = {
        {1e306, false}, {kMax, false}, {10000.5, false}, {0.5, false}, {0.0, false}, {-120.0, false},
        {std::numeric_limits<double>::infinity(), false}, {std::numeric_limits<double>::quiet_NaN(), false},
        {1.0, true}, {10000.0, true}, {128.0, true},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.engine->addRouting(static_cast<std::uint32_t>(ModSource::StepSeq1), ParamRow::filt_cutoff, 0.5f, 0, false,
                               0.0f);
        rig.scheduler.pushNoteOn(0, 1, 60, 1.0f);
        for (int block = 0; block < 4; ++block) {
            // A long-running session: the transport reports beats far along.
            rig.scheduler.pushTransport(c.tempo, true, 1e9 + block, 4, 4);
            const auto out = rig.run(512);
            for (float x : out) ASSERT_TRUE(std::isfinite(x)) << c.tempo;
            ASSERT_TRUE(std::isfinite(SynthEngineTestAccess::transportBeat(*rig.engine))) << c.tempo;
        }
        EXPECT_EQ(SynthEngineTestAccess::arpeggiatorState(*rig.engine).useHostTempo, c.usable) << c.tempo;
        if (c.usable) {
            EXPECT_EQ(rig.engine->transportTempo(), c.tempo);
        }
        EXPECT_LT(rig.engine->modMatrix().currentStep[0], 16u);
    }
}

} // namespace block_scheduler_test
} // namespace
