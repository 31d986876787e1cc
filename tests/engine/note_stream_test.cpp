/*
 * Drives a whole engine with a seeded random stream of host events and checks that nothing stays
 * behind once all input is released. Each turn of the loop takes at most one action and then
 * renders a random stretch of frames, which moves the sample clock towards the end. The local set
 * of held keys mirrors what has been sent, so the closing step knows which note-offs are still
 * owed.
 */
#include "engine/dsp/common/random.h"
#include "engine/dsp/synth/synth_engine.h"
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <set>

namespace {
namespace note_stream_test {

using namespace lumo::dsp;
using lumo::instrument::ParamRow;

// A minute of random playing: notes, the sustain pedal, chords switched and
// changed, latch switched. Once every key and the pedal are up (and latch is
// off), every voice must come free and the key bookkeeping must be empty.
TEST(NoteStream, EveryVoiceEndsFreeOnceAllKeysAreUp) {
    for (std::uint32_t seed : {1u, 2u}) {
        auto engine = orvanta::test::makeEngine(16000.0, 256);
        engine->setParameter(ParamRow::osc1_unison, 1.0f);
        engine->setParameter(ParamRow::amp_release, 0.2f);
        XorShift32 rng{seed * 7919u};
        std::set<std::uint32_t> down;
        bool pedal = false;
        const std::uint64_t end = 60 * 16000;
        while (SynthEngineTestAccess::sampleClock(*engine) < end) {
            // One draw picks the action by range. If no key is down, 35 to 44 falls through to the
            // pedal branch, so the pedal then toggles for 35 to 49. From 58 up nothing is sent and
            // time just passes.
            const std::uint32_t r = rng.next() % 100;
            if (r < 35) {
                const std::uint32_t key = 36 + rng.next() % 48;
                // A key already down is released about half the time. Otherwise it is struck again
                // with no note-off between; the set holds it once, so it still owes a single
                // note-off.
                if (down.count(key) && rng.next() % 2) {
                    engine->hostNoteOff(1, key);
                    down.erase(key);
                } else {
                    engine->hostNoteOn(1, key, 0.2f + 0.8f * rng.uniform());
                    down.insert(key);
                }
            } else if (r < 45 && !down.empty()) {
                auto it = down.begin();
                std::advance(it, rng.next() % down.size());
                engine->hostNoteOff(1, *it);
                down.erase(it);
            } else if (r < 50) {
                pedal = !pedal;
                engine->controlChange(1, 64, pedal ? 1.0f : 0.0f);
            } else if (r < 53) {
                engine->setParameter(ParamRow::chord_enabled, (rng.next() & 1) ? 1.0f : 0.0f);
            } else if (r < 56) {
                engine->setParameter(ParamRow::chord_type, static_cast<float>(rng.next() % 9));
                engine->setParameter(ParamRow::chord_octaves, static_cast<float>(1 + rng.next() % 3));
            } else if (r < 58) {
                engine->setParameter(ParamRow::chord_latch, (rng.next() & 1) ? 1.0f : 0.0f);
            }
            orvanta::test::renderFrames(*engine, 1 + rng.next() % 700, 1 + static_cast<std::int32_t>(rng.next() % 64));
        }
        for (std::uint32_t key : down) engine->hostNoteOff(1, key);
        engine->controlChange(1, 64, 0.0f);
        engine->setParameter(ParamRow::chord_latch, 0.0f);
        // Voices need time to finish their release: three seconds is 48000 frames at this rate,
        // against a release setting of 0.2.
        orvanta::test::renderFrames(*engine, 16000 * 3);
        EXPECT_EQ(engine->activeVoiceCount(), 0) << seed;
        EXPECT_EQ(engine->heldKeyCount(), 0u) << seed;
        for (int k = 0; k < 128; ++k) {
            ASSERT_FALSE(SynthEngineTestAccess::keySustained(*engine, k)) << k;
            // 255 is the value for a key that no voice is playing.
            ASSERT_EQ(SynthEngineTestAccess::voiceOfKey(*engine, k), 255) << k;
            ASSERT_FALSE(SynthEngineTestAccess::chordState(*engine).noteSounding(k)) << k;
        }
    }
}

} // namespace note_stream_test
} // namespace
