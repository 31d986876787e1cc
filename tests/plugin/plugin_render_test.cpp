// The plug-in playing: notes, MIDI and parameter values from the host reach
// the sound at their sample times, 64 samples late; the tail covers a release;
// instances are independent; process allocates nothing once active; the own
// event space is recognised only when the host registered it. Driven only
// through `clap_entry` of the built orvanta.clap.
#include "clap_host_fixture.h"

#include "engine/param_address.h"
#include "engine/param_table.h"
#include "plugin/clap/own_events.h"
#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace {
namespace plugin_render_test {

using namespace orvanta::test;
using lumo::instrument::hostParamId;
using lumo::instrument::ParamRow;

namespace {

constexpr std::uint32_t kBlock = 512;
constexpr float kSilence = 1e-6f;
// The delay and reverb lines carry a tiny bias against denormals, so an idle
// output is not exactly 0; anything below this is nothing anyone can hear.
constexpr float kNothing = 1e-20f;
// A started instance plays the start preset, a pad whose attack rises slowly:
// its first blocks stay some 50 dB below full scale, far above silence.
constexpr float kSounds = 1e-3f;

// Starts an instance at 48 kHz with 512-frame blocks.
struct Started {
    FakeHost host;
    PluginInstance p{host};
    Started() { EXPECT_TRUE(p.start(48000.0, kBlock)); }
};

// The start preset made plain for tests that time a note's first sample:
// its amplitude attack at the shortest and its tape (whose wow and flutter
// run through a short delay line) bypassed, through the host's parameter flush.
void plainStart(PluginInstance& p) {
    EventList in;
    in.add(paramValue(0, hostParamId(ParamRow::amp_attack), 0.0));
    in.add(paramValue(0, hostParamId(ParamRow::tape_bypass), 1.0));
    OutputEvents out;
    p.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS)->flush(p.plugin, in.list(), out.list());
}

std::vector<float> renderNote(PluginInstance& p, std::uint32_t at, int blocks) {
    return renderLeft(p, blocks, kBlock, [&](int b, EventList& in) {
        if (b == 0) in.add(noteOn(at, 60, 0.8));
    });
}

} // namespace

TEST(PluginRender, SilentWithoutNotes) {
    Started s;
    const auto out = renderLeft(s.p, 8, kBlock, [](int, EventList&) {});
    EXPECT_EQ(firstAbove(out, kSilence), out.size());
    EXPECT_LT(peak(s.p.right, 0, kBlock), kNothing);
}

TEST(PluginRender, NoteSoundsSixtyFourSamplesAfterItsOffset) {
    Started s;
    plainStart(s.p);
    const auto out = renderNote(s.p, 10, 4);
    // The note at offset 10 reaches the output at 10 + 64 = 74: nothing
    // before, sound right after.
    EXPECT_LT(peak(out, 0, 74), kNothing);
    const std::size_t first = firstAbove(out, kNothing);
    EXPECT_GE(first, 74u);
    EXPECT_LT(first, 74u + 48u) << "the note should start within a millisecond";
    EXPECT_GT(peak(out, 74, out.size()), kSounds);
    EXPECT_GT(peak(s.p.right, 0, kBlock), kSounds);
}

TEST(PluginRender, HostTransportKeepsTheNoteTiming) {
    // A playing transport somewhere in the song aligns the render grid to the
    // song position; a note still reaches the output 64 samples after its offset.
    Started s;
    plainStart(s.p);
    clap_event_transport_t t{};
    t.header = {sizeof t, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
    t.flags = CLAP_TRANSPORT_HAS_SECONDS_TIMELINE | CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_IS_PLAYING;
    t.tempo = 97.0;
    t.song_pos_seconds = static_cast<std::int64_t>(12345.0 / 48000.0 * CLAP_SECTIME_FACTOR) + 1;
    std::vector<float> out;
    EventList in;
    for (int b = 0; b < 4; ++b) {
        in.clear();
        if (b == 1) in.add(noteOn(37, 60, 0.9));
        s.p.process(kBlock, &in, nullptr, &t);
        out.insert(out.end(), s.p.left.begin(), s.p.left.end());
        t.song_pos_seconds += static_cast<std::int64_t>(kBlock / 48000.0 * CLAP_SECTIME_FACTOR);
    }
    const std::size_t at = kBlock + 37 + 64;
    EXPECT_LT(peak(out, 0, at), kNothing);
    EXPECT_LT(firstAbove(out, kNothing), at + 48);
}

TEST(PluginRender, NoteOffDecaysWithinTheReportedTail) {
    Started s;
    const auto* tail = s.p.extension<clap_plugin_tail_t>("clap.tail");
    ASSERT_NE(tail, nullptr);
    const std::uint32_t tailSamples = tail->get(s.p.plugin);
    EXPECT_GT(tailSamples, 64u);
    EXPECT_LE(tailSamples, 15u * 48000u + 64u);
    const int held = 8;
    const int after = static_cast<int>((tailSamples + kBlock - 1) / kBlock) + 1;
    const auto out = renderLeft(s.p, held + after, kBlock, [&](int b, EventList& in) {
        if (b == 0) in.add(noteOn(0, 60, 1.0));
        if (b == held) in.add(noteOff(0, 60));
    });
    const std::size_t offAt = static_cast<std::size_t>(held) * kBlock;
    EXPECT_GT(peak(out, offAt - kBlock, offAt), kSounds);
    EXPECT_LT(peak(out, offAt + tailSamples, out.size()), 1e-4f) << "sound after the tail";
}

TEST(PluginRender, ReleaseAfterAControllerFloodEndsTheNote) {
    // 5,000 controller events fill the queue's share for controllers; the
    // release that follows them in the same block still ends the note.
    enum class Release { ClapNoteOff, ClapChoke, MidiNoteOff };
    for (const Release release : {Release::ClapNoteOff, Release::ClapChoke, Release::MidiNoteOff}) {
        Started s;
        const auto* tail = s.p.extension<clap_plugin_tail_t>("clap.tail");
        ASSERT_NE(tail, nullptr);
        const std::uint32_t tailSamples = tail->get(s.p.plugin);
        const int held = 4;
        const int after = static_cast<int>((tailSamples + kBlock - 1) / kBlock) + 1;
        const auto out = renderLeft(s.p, held + after, kBlock, [&](int b, EventList& in) {
            if (b == 0) in.add(noteOn(0, 60, 1.0));
            if (b != held) return;
            for (std::uint32_t i = 0; i < 5000; ++i)
                in.add(midi(i * 500 / 5000, 0xB0, 74, static_cast<std::uint8_t>(i % 128)));
            clap_event_note_t off = noteOff(500, 60);
            if (release == Release::ClapChoke) off.header.type = CLAP_EVENT_NOTE_CHOKE;
            if (release == Release::MidiNoteOff)
                in.add(midi(500, 0x80, 60, 0));
            else
                in.add(off);
        });
        const std::size_t offAt = static_cast<std::size_t>(held) * kBlock + 500;
        EXPECT_GT(peak(out, offAt - kBlock, offAt), kSounds) << int(release);
        EXPECT_LT(peak(out, offAt + tailSamples, out.size()), 1e-4f) << "still sounding: " << int(release);
    }
}

// A note-off or choke addressed as CLAP addresses notes: key, channel or port
// -1 matches every one, and a note id ends the note of that id whatever its
// key. Each form must sound exactly as the plain note-offs of the notes it
// addresses (key and channel given), sent at the same time in key order.
TEST(PluginRender, WildcardNoteOffsEndTheNotesTheyAddress) {
    struct Note {
        std::int16_t key;
        std::int16_t channel;
        std::int32_t id;
    };
    // Sixteen notes on two channels, note ids 100 to 115.
    std::vector<Note> notes;
    for (std::int16_t k = 0; k < 16; ++k) notes.push_back({static_cast<std::int16_t>(48 + 2 * k), static_cast<std::int16_t>(k % 2), 100 + k});
    const auto end = [](std::uint16_t type, std::int16_t key, std::int16_t channel, std::int16_t port, std::int32_t id) {
        clap_event_note_t e = noteOff(300, key, 0.0, id, channel);
        e.header.type = type;
        e.port_index = port;
        return e;
    };
    constexpr std::uint16_t kOff = CLAP_EVENT_NOTE_OFF;
    constexpr std::uint16_t kChoke = CLAP_EVENT_NOTE_CHOKE;
    const struct {
        const char* name;
        bool midiNotes;  // the notes start as MIDI note-ons (no note ids)
        clap_event_note_t event;
        bool (*ends)(const Note&);
    } cases[] = {
        {"every key, channel and port", false, end(kOff, -1, -1, -1, -1), [](const Note&) { return true; }},
        {"every key of channel 1", false, end(kOff, -1, 1, -1, -1), [](const Note& n) { return n.channel == 1; }},
        {"every key on port 0", false, end(kOff, -1, -1, 0, -1), [](const Note&) { return true; }},
        {"every key on another port", false, end(kOff, -1, -1, 1, -1), [](const Note&) { return false; }},
        {"a note id alone", false, end(kOff, -1, -1, -1, 103), [](const Note& n) { return n.id == 103; }},
        {"a note id with another key", false, end(kOff, 60, 1, 0, 105), [](const Note& n) { return n.id == 105; }},
        {"a choke of every key", false, end(kChoke, -1, -1, -1, -1), [](const Note&) { return true; }},
        {"MIDI notes, every key", true, end(kOff, -1, -1, -1, -1), [](const Note&) { return true; }},
    };
    const int held = 16;
    const int blocks = 48;
    const auto render = [&](bool midiNotes, const std::vector<clap_event_note_t>& ends) {
        Started s;
        return renderLeft(s.p, blocks, kBlock, [&](int b, EventList& in) {
            if (b == 0) {
                for (std::uint32_t k = 0; k < notes.size(); ++k) {
                    const Note& n = notes[k];
                    if (midiNotes)
                        in.add(midi(k, static_cast<std::uint8_t>(0x90 | n.channel), static_cast<std::uint8_t>(n.key), 100));
                    else
                        in.add(noteOn(k, n.key, 0.8, n.id, n.channel));
                }
            }
            if (b == held)
                for (const clap_event_note_t& e : ends) in.add(e);
        });
    };
    for (const auto& c : cases) {
        std::vector<clap_event_note_t> plain;
        for (const Note& n : notes)
            if (c.ends(n)) plain.push_back(end(c.event.header.type, n.key, n.channel, 0, -1));
        const std::vector<float> addressed = render(c.midiNotes, {c.event});
        const std::vector<float> reference = render(c.midiNotes, plain);
        ASSERT_EQ(addressed.size(), reference.size());
        float worst = 0.0f;
        for (std::size_t i = 0; i < reference.size(); ++i) worst = std::max(worst, std::fabs(addressed[i] - reference[i]));
        EXPECT_EQ(worst, 0.0f) << c.name;
        if (!plain.empty()) {
            // The ends change the sound: the comparison above tells them apart.
            const std::vector<float> unended = render(c.midiNotes, {});
            float apart = 0.0f;
            for (std::size_t i = 0; i < reference.size(); ++i) apart = std::max(apart, std::fabs(unended[i] - reference[i]));
            EXPECT_GT(apart, kSounds) << c.name;
        }
    }
}

TEST(PluginRender, MidiNoteOnWithVelocityZeroIsANoteOff) {
    Started a;
    Started b;
    const int held = 4;
    // Long enough for the release and the effects' tail to end.
    const auto* tail = a.p.extension<clap_plugin_tail_t>("clap.tail");
    ASSERT_NE(tail, nullptr);
    const int blocks = held + static_cast<int>(tail->get(a.p.plugin) / kBlock) + 2;
    const auto withOff = renderLeft(a.p, blocks, kBlock, [&](int blk, EventList& in) {
        if (blk == 0) in.add(midi(0, 0x90, 60, 100));
        if (blk == held) in.add(midi(0, 0x90, 60, 0));
    });
    const auto withoutOff = renderLeft(b.p, blocks, kBlock, [&](int blk, EventList& in) {
        if (blk == 0) in.add(midi(0, 0x90, 60, 100));
    });
    const std::size_t end = withOff.size();
    EXPECT_GT(peak(withOff, 0, held * kBlock), kSounds);
    EXPECT_LT(peak(withOff, end - kBlock, end), 1e-4f);
    EXPECT_GT(peak(withoutOff, end - kBlock, end), kSounds);
}

TEST(PluginRender, KeysOutsideTheMidiRangeAreIgnored) {
    Started s;
    const auto out = renderLeft(s.p, 4, kBlock, [](int b, EventList& in) {
        if (b != 0) return;
        in.add(noteOn(0, 128, 1.0));
        in.add(noteOn(1, -1, 1.0));
        in.add(noteOn(2, 1000, 1.0));
        in.add(noteOff(3, 128));
    });
    EXPECT_EQ(firstAbove(out, kSilence), out.size());
}

TEST(PluginRender, ProgramChangeAndShortEventsAreIgnored) {
    Started s;
    const auto out = renderLeft(s.p, 3, kBlock, [](int b, EventList& in) {
        if (b != 0) return;
        in.add(midi(0, 0xC0, 60, 0));
        clap_event_note_t cut = noteOn(1, 60, 1.0);
        cut.header.size = 24;  // too short to hold a note
        in.addBytes(&cut, sizeof cut);
    });
    EXPECT_EQ(firstAbove(out, kSilence), out.size());
}

TEST(PluginRender, HostParameterValueChangesTheSoundAtItsOffset) {
    // Master volume to 0 at offset 256 of the third block: both instances
    // agree up to 256 + 64 samples of that block and differ after.
    Started a;
    Started b;
    const clap_id volume = hostParamId(ParamRow::master_vol);
    const auto note = [](int blk, EventList& in) {
        if (blk == 0) in.add(noteOn(0, 60, 1.0));
    };
    const auto plain = renderLeft(a.p, 4, kBlock, note);
    const auto changed = renderLeft(b.p, 4, kBlock, [&](int blk, EventList& in) {
        note(blk, in);
        if (blk == 2) in.add(paramValue(256, volume, 0.0));
    });
    const std::size_t at = 2 * kBlock + 256 + 64;
    for (std::size_t i = 0; i < at; ++i) ASSERT_EQ(plain[i], changed[i]) << i;
    EXPECT_GT(peak(plain, at, plain.size()), kSounds);
    EXPECT_LT(peak(changed, at + 64, changed.size()), peak(plain, at + 64, plain.size()) * 0.5f);

    const auto* params = b.p.extension<clap_plugin_params_t>("clap.params");
    double v = -1.0;
    ASSERT_TRUE(params->get_value(b.p.plugin, volume, &v));
    EXPECT_EQ(v, 0.0);
}

TEST(PluginRender, ParameterValuesOutOfRangeAreClampedAndNotFiniteIgnored) {
    Started s;
    const auto* params = s.p.extension<clap_plugin_params_t>("clap.params");
    const clap_id volume = hostParamId(ParamRow::master_vol);
    const clap_id unison = hostParamId(ParamRow::osc1_unison);
    EventList in;
    in.add(paramValue(0, volume, 7.0));
    in.add(paramValue(1, unison, 3.4));
    in.add(paramValue(2, 0xDEADBEEF, 0.5));
    s.p.process(kBlock, &in);
    double v = 0.0;
    ASSERT_TRUE(params->get_value(s.p.plugin, volume, &v));
    EXPECT_EQ(v, 1.0);
    ASSERT_TRUE(params->get_value(s.p.plugin, unison, &v));
    EXPECT_EQ(v, 3.0);

    in.clear();
    in.add(paramValue(0, volume, std::nan("")));
    in.add(paramValue(0, volume, -HUGE_VAL));
    s.p.process(kBlock, &in);
    ASSERT_TRUE(params->get_value(s.p.plugin, volume, &v));
    EXPECT_EQ(v, 1.0);
}

TEST(PluginRender, PerNoteParameterValueSetsTheGlobalValue) {
    Started s;
    const auto* params = s.p.extension<clap_plugin_params_t>("clap.params");
    const clap_id cutoff = hostParamId(ParamRow::filt_cutoff);
    clap_event_param_value_t e = paramValue(5, cutoff, 2000.0);
    e.note_id = 7;
    e.key = 60;
    e.channel = 3;
    EventList in;
    in.add(e);
    s.p.process(kBlock, &in);
    double v = 0.0;
    ASSERT_TRUE(params->get_value(s.p.plugin, cutoff, &v));
    EXPECT_EQ(v, 2000.0);
}

TEST(PluginRender, FlushStoresValuesForTheNextBlock) {
    Started s;
    const auto* params = s.p.extension<clap_plugin_params_t>("clap.params");
    const clap_id volume = hostParamId(ParamRow::master_vol);
    EventList in;
    in.add(paramValue(0, volume, 0.25));
    in.add(paramValue(0, volume, std::nan("")));  // ignored
    in.add(noteOn(0, 60, 1.0));                   // not a parameter: skipped
    OutputEvents out;
    params->flush(s.p.plugin, in.list(), out.list());
    double v = 0.0;
    ASSERT_TRUE(params->get_value(s.p.plugin, volume, &v));
    EXPECT_EQ(v, 0.25);
    EXPECT_TRUE(out.events.empty());
    // The flushed note was not played.
    const auto silent = renderLeft(s.p, 2, kBlock, [](int, EventList&) {});
    EXPECT_EQ(firstAbove(silent, kSilence), silent.size());
}

// A block the host processes without audio outputs still takes its events:
// the sound after it is the same, sample for sample, as when that block had
// outputs. Before, such a block was skipped whole and its note-off was lost.
TEST(PluginRender, BlockWithoutAudioOutputStillTakesItsEvents) {
    const clap_id volume = hostParamId(ParamRow::master_vol);
    const struct {
        const char* what;
        std::function<void(int, EventList&)> events;
    } cases[] = {
        {"note-off", [](int b, EventList& in) {
             if (b == 0) in.add(noteOn(0, 60, 1.0));
             if (b == 2) in.add(noteOff(100, 60));
         }},
        {"note-on", [](int b, EventList& in) {
             if (b == 2) in.add(noteOn(100, 60, 1.0));
         }},
        {"parameter value", [&](int b, EventList& in) {
             if (b == 0) in.add(noteOn(0, 60, 1.0));
             if (b == 2) in.add(paramValue(100, volume, 0.0));
         }},
    };
    constexpr int kBlocks = 12;
    for (const auto& c : cases) {
        {
            Started withOutput;
            Started without;
            std::vector<float> a;
            std::vector<float> b;
            for (int blk = 0; blk < kBlocks; ++blk) {
                EventList in;
                c.events(blk, in);
                withOutput.p.process(kBlock, &in);
                a.insert(a.end(), withOutput.p.left.begin(), withOutput.p.left.begin() + kBlock);
                // Block 2 without any audio output.
                without.p.process(kBlock, &in, nullptr, nullptr, blk == 2 ? 0u : 2u);
                b.insert(b.end(), without.p.left.begin(), without.p.left.begin() + kBlock);
            }
            for (std::size_t i = 3 * kBlock; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << c.what << " at " << i;
            // The reference did change: its block 1 and its last block differ.
            EXPECT_NE(peak(a, kBlock, 2 * kBlock), peak(a, (kBlocks - 1) * kBlock, a.size())) << c.what;
        }
    }
}

TEST(PluginRender, SingleChannelOutputIsTheOnlyOneWritten) {
    Started s;
    EventList in;
    in.add(noteOn(0, 60, 1.0));
    s.p.process(kBlock, &in, nullptr, nullptr, 1);
    for (int b = 0; b < 2; ++b) s.p.process(kBlock, nullptr, nullptr, nullptr, 1);
    EXPECT_GT(peak(s.p.left, 0, kBlock), kSounds);
    for (float x : s.p.right) ASSERT_EQ(x, 1234.5f);  // the fixture's marker, untouched
}

TEST(PluginRender, BlocksOfOtherSizesKeepTheTiming) {
    // The same note through blocks of 100 and of 512 gives the same samples.
    Started a;
    Started b;
    std::vector<float> small;
    EventList in;
    for (int blk = 0; blk < 20; ++blk) {
        in.clear();
        if (blk == 1) in.add(noteOn(30, 64, 0.9));  // sample 130
        a.p.process(100, &in);
        small.insert(small.end(), a.p.left.begin(), a.p.left.end());
    }
    const auto large = renderLeft(b.p, 4, kBlock, [](int blk, EventList& list) {
        if (blk == 0) list.add(noteOn(130, 64, 0.9));
    });
    EXPECT_EQ(peak(small, 0, 130 + 64), 0.0f);
    for (std::size_t i = 0; i < small.size(); ++i) ASSERT_NEAR(small[i], large[i], 1e-6f) << i;
}

TEST(PluginRender, TwoInstancesRenderIndependently) {
    Started solo;
    const auto reference = renderNote(solo.p, 0, 6);

    Started a;
    Started b;
    std::vector<float> outA;
    std::vector<float> outB;
    EventList in;
    EventList none;
    for (int blk = 0; blk < 6; ++blk) {
        in.clear();
        if (blk == 0) in.add(noteOn(0, 60, 0.8));
        a.p.process(kBlock, &in);
        b.p.process(kBlock, &none);
        outA.insert(outA.end(), a.p.left.begin(), a.p.left.end());
        outB.insert(outB.end(), b.p.left.begin(), b.p.left.end());
    }
    EXPECT_EQ(outA, reference);
    EXPECT_EQ(firstAbove(outB, kSilence), outB.size());
}

TEST(PluginRender, RendersTheSameTwice) {
    Started a;
    Started b;
    EXPECT_EQ(renderNote(a.p, 3, 8), renderNote(b.p, 3, 8));
}

TEST(PluginRender, ResetSilencesAndDropsWaitingSound) {
    Started s;
    renderNote(s.p, 0, 2);
    s.p.plugin->reset(s.p.plugin);
    const auto out = renderLeft(s.p, 2, kBlock, [](int, EventList&) {});
    EXPECT_LT(peak(out, 0, out.size()), 1e-4f);
}

#if !defined(_WIN32)
// On Linux the test program's operator new also serves the loaded plug-in
// (symbol interposition), so the counter sees its allocations. A Windows DLL
// has its own static runtime; there this is proven by the native build only.
TEST(PluginRender, ProcessAllocatesNothingAfterActivate) {
    {
        // The counter does see the plug-in's own allocations.
        FakeHost host;
        AllocationCounter creating;
        PluginInstance made(host);
        EXPECT_GT(creating.count(), 0u);
    }
    Started s;
    const auto* params = s.p.extension<clap_plugin_params_t>("clap.params");
    const clap_id cutoff = hostParamId(ParamRow::filt_cutoff);
    // Everything the blocks below need, built beforehand.
    EventList lists[4];
    lists[0].add(noteOn(0, 60, 1.0));
    lists[0].add(midi(10, 0x90, 64, 90));
    lists[1].add(paramValue(100, cutoff, 900.0));
    lists[1].add(midi(5, 0xB0, 1, 64));
    lists[1].add(midi(6, 0xE0, 0, 0x50));
    lists[2].add(noteOff(0, 60));
    lists[2].add(midi(0, 0x80, 64, 0));
    clap_event_transport_t transport{};
    transport.header = {sizeof transport, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
    transport.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_IS_PLAYING;
    transport.tempo = 128.0;
    std::vector<float> left(kBlock), right(kBlock);
    float* ptrs[2] = {left.data(), right.data()};
    clap_audio_buffer_t buffer{};
    buffer.data32 = ptrs;
    buffer.channel_count = 2;
    clap_output_events_t out{};
    out.try_push = [](const clap_output_events_t*, const clap_event_header_t*) { return true; };
    clap_process_t proc{};
    proc.frames_count = kBlock;
    proc.transport = &transport;
    proc.audio_outputs = &buffer;
    proc.audio_outputs_count = 1;
    proc.out_events = &out;
    // The first block after activation may still settle; count from the second.
    proc.in_events = lists[3].list();
    s.p.plugin->process(s.p.plugin, &proc);

    AllocationCounter counter;
    for (int blk = 0; blk < 40; ++blk) {
        proc.in_events = lists[blk < 3 ? blk : 3].list();
        transport.song_pos_beats += static_cast<std::int64_t>(CLAP_BEATTIME_FACTOR);
        s.p.plugin->process(s.p.plugin, &proc);
    }
    EXPECT_EQ(counter.count(), 0u);
    double v = 0.0;
    EXPECT_TRUE(params->get_value(s.p.plugin, cutoff, &v));
    EXPECT_EQ(v, 900.0);
}
#endif

#if !defined(_WIN32)
// The start preset leaves the delay off, so a new instance holds no delay
// lines. Switched on by the host in a block, the delay passes the sound on
// unchanged, nothing is allocated, and the plug-in asks for one main-thread
// call; once that has installed the lines, the echoes play.
TEST(PluginRender, DelaySwitchedOnByTheHostPlaysOnceTheMainThreadInstalledItsLines) {
    FakeHost hostA, hostB;
    PluginInstance a(hostA), b(hostB);
    ASSERT_TRUE(a.start(48000.0, kBlock));
    ASSERT_TRUE(b.start(48000.0, kBlock));
    EventList first;
    first.add(noteOn(0, 60, 1.0));
    first.add(paramValue(0, hostParamId(ParamRow::delay_bypass), 0.0));
    first.add(paramValue(0, hostParamId(ParamRow::delay_mix), 1.0));
    EventList firstB;
    firstB.add(noteOn(0, 60, 1.0));
    EventList none;
    std::vector<float> withDelay, without;
    const auto block = [&](const EventList& inA, const EventList& inB) {
        a.process(kBlock, &inA);
        b.process(kBlock, &inB);
        withDelay.insert(withDelay.end(), a.left.begin(), a.left.end());
        without.insert(without.end(), b.left.begin(), b.left.end());
    };
    // The lists' and the collected samples' room, reserved before counting.
    withDelay.reserve(200 * kBlock);
    without.reserve(200 * kBlock);
    a.process(kBlock, &none);
    b.process(kBlock, &none);
    {
        AllocationCounter counter;
        block(first, firstB);
        for (int i = 0; i < 40; ++i) block(none, none);
        EXPECT_EQ(counter.count(), 0u);
    }
    EXPECT_EQ(withDelay, without);
    EXPECT_EQ(hostA.callbackRequests, 1);
    EXPECT_GT(peak(without, 0, without.size()), kSounds);

    a.onMainThread();
    const std::size_t installed = withDelay.size();
    for (int i = 0; i < 60; ++i) block(none, none);
    EXPECT_EQ(hostA.callbackRequests, 1);
    // The echo of what followed the install, 0.3 s later at the latest.
    float difference = 0.0f;
    for (std::size_t i = installed; i < withDelay.size(); ++i)
        difference = std::max(difference, std::fabs(withDelay[i] - without[i]));
    EXPECT_GT(difference, kSounds);
}
#endif

// --- own event space ---------------------------------------------------------------

namespace {

lumo::instrument::MusicContextEvent musicContext(std::uint32_t time, std::int32_t root, const char* scale,
                                                 const char* tuning, std::uint16_t space = kOwnSpaceId) {
    lumo::instrument::MusicContextEvent e{};
    e.header = {sizeof e, time, space, lumo::instrument::kMusicContextEvent, 0};
    e.root_key = root;
    // Names fill their fields zero-padded; a 32-byte name has no terminator.
    std::memcpy(e.scale, scale, std::min(std::strlen(scale), sizeof e.scale));
    std::memcpy(e.tuning, tuning, std::min(std::strlen(tuning), sizeof e.tuning));
    return e;
}

} // namespace

TEST(PluginOwnEvents, UnknownMusicContextWarnsOncePerDistinctEvent) {
    Started s;
    EventList in;
    in.add(musicContext(0, 62, "dorian", "equal"));
    s.p.process(kBlock, &in);
    EXPECT_TRUE(s.host.logLines.empty());

    const auto* params = s.p.extension<clap_plugin_params_t>("clap.params");
    double v = -1.0;
    // The host's music context pins the engine, not the parameter store.
    ASSERT_TRUE(params->get_value(s.p.plugin, hostParamId(ParamRow::scale_root), &v));
    EXPECT_EQ(v, static_cast<double>(lumo::instrument::paramDefs[ParamRow::scale_root].defaultValue));

    in.clear();
    in.add(musicContext(0, 62, "bebop", "equal"));
    s.p.process(kBlock, &in);
    s.p.process(kBlock, &in);  // the same bytes again: no second warning
    // The audio thread only queues the line and asks for the main thread.
    EXPECT_TRUE(s.host.logLines.empty());
    EXPECT_EQ(s.host.callbackRequests, 1);
    s.p.onMainThread();
    ASSERT_EQ(s.host.logLines.size(), 1u);
    EXPECT_EQ(s.host.logLines[0].first, CLAP_LOG_WARNING);
    EXPECT_EQ(s.host.logLines[0].second, "music-context: Orvanta has no bebop equal; it plays chromatic");

    in.clear();
    in.add(musicContext(5, 62, "bebop", "equal"));  // another time in the block counts as different
    s.p.process(kBlock, &in);
    in.clear();
    in.add(musicContext(0, 60, "major", "werckmeister-7"));
    s.p.process(kBlock, &in);
    s.p.onMainThread();
    ASSERT_EQ(s.host.logLines.size(), 3u);
    EXPECT_EQ(s.host.logLines[2].second,
              "music-context: Orvanta has no major werckmeister-7; it plays equal temperament");

    // A name that fills its whole field without a terminator.
    in.clear();
    in.add(musicContext(0, 60, "abcdefghijklmnopqrstuvwxyz012345", "equal"));
    s.p.process(kBlock, &in);
    s.p.onMainThread();
    ASSERT_EQ(s.host.logLines.size(), 4u);
    EXPECT_EQ(s.host.logLines[3].second,
              "music-context: Orvanta has no abcdefghijklmnopqrstuvwxyz012345 equal; it plays chromatic");
}

TEST(PluginOwnEvents, NotRecognisedWithoutARegisteredSpace) {
    for (int variant = 0; variant < 2; ++variant) {
        FakeHost host;
        if (variant == 0) host.offerEventRegistry = false;
        else host.registryAnswers = false;
        PluginInstance p(host);
        ASSERT_TRUE(p.start());
        EventList in;
        in.add(musicContext(0, 62, "bebop", "equal"));
        in.add(musicContext(0, 62, "bebop", "equal", 0xFFFF));
        p.process(kBlock, &in);
        p.onMainThread();
        EXPECT_TRUE(host.logLines.empty()) << variant;
    }
}

TEST(PluginOwnEvents, ShortOwnEventsAreConsumedQuietly) {
    Started s;
    auto e = musicContext(0, 62, "bebop", "equal");
    e.header.size = 83;
    EventList in;
    in.addBytes(&e, sizeof e);
    s.p.process(kBlock, &in);
    s.p.onMainThread();
    EXPECT_TRUE(s.host.logLines.empty());
}

#if !defined(_WIN32)
// A Windows DLL writes to its own runtime's stderr, which the test cannot capture.
TEST(PluginOwnEvents, WarningGoesToStandardErrorWithoutAHostLog) {
    FakeHost host;
    host.offerLog = false;
    PluginInstance p(host);
    ASSERT_TRUE(p.start());
    EventList in;
    in.add(musicContext(0, 62, "bebop", "equal"));
    testing::internal::CaptureStderr();
    p.process(kBlock, &in);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "written on the audio thread";
    testing::internal::CaptureStderr();
    p.onMainThread();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "orvanta: music-context: Orvanta has no bebop equal; it plays chromatic\n");
}
#endif

} // namespace plugin_render_test
} // namespace
