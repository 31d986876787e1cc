// The edges of the host contract, through the module's CLAP entry: what the
// host is told of changes it cannot see, the notes the instrument sends on
// its MIDI output, activation starting from silence, and a process call the
// host makes while the plug-in is not active.
#include "clap_host_fixture.h"

#include "../presets/presets_test_support.h"
#include "engine/param_address.h"
#include "engine/param_table.h"
#include "presets/library/preset_library.h"
#include "presets/startup/startup_presets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {
namespace plugin_host_contract_test {

using namespace orvanta::test;

namespace {

using UserFolders = presetstest::ScratchUserFolders;

clap_id idOf(const char* paramId) {
    return lumo::instrument::hostParamId(lumo::instrument::paramIndexForId(paramId));
}

// The state's bytes as the host's stream hands them out.
struct ReadStream {
    std::vector<std::uint8_t> bytes;
    std::size_t at = 0;
    clap_istream_t stream{};
    ReadStream() {
        stream.ctx = this;
        stream.read = [](const clap_istream_t* s, void* buffer, std::uint64_t size) -> std::int64_t {
            auto* self = static_cast<ReadStream*>(s->ctx);
            const std::size_t n = std::min<std::size_t>(size, self->bytes.size() - self->at);
            std::memcpy(buffer, self->bytes.data() + self->at, n);
            self->at += n;
            return static_cast<std::int64_t>(n);
        };
    }
};

struct WriteStream {
    std::vector<std::uint8_t> bytes;
    clap_ostream_t stream{};
    WriteStream() {
        stream.ctx = this;
        stream.write = [](const clap_ostream_t* s, const void* buffer, std::uint64_t size) -> std::int64_t {
            auto* self = static_cast<WriteStream*>(s->ctx);
            const auto* b = static_cast<const std::uint8_t*>(buffer);
            self->bytes.insert(self->bytes.end(), b, b + size);
            return static_cast<std::int64_t>(size);
        };
    }
};

// A note the instrument sent, at its sample counted from the first block.
struct SentNote {
    std::int64_t at;
    std::int16_t key;
    bool on;
    bool operator==(const SentNote&) const = default;
};

// The arpeggiator running over a held chord (and the MIDI output on or
// off) for `total` samples in host blocks of `frames`; every note event the
// plug-in pushed, at its absolute sample. The chord is pressed at sample 10.
std::vector<SentNote> arpeggiate(bool midiOut, std::uint32_t frames, std::int64_t total,
                                 std::vector<float>* audio = nullptr) {
    FakeHost host;
    PluginInstance p(host);
    EXPECT_TRUE(p.start(48000.0, 512));
    std::vector<SentNote> sent;
    EventList in;
    OutputEvents out;
    std::int64_t at = 0;
    for (int b = 0; at < total; ++b) {
        in.clear();
        out.events.clear();
        if (b == 0) {
            in.add(paramValue(0, idOf("arp_enabled"), 1.0));
            in.add(paramValue(0, idOf("arp_chance"), 1.0));
            in.add(paramValue(0, idOf("midi_out"), midiOut ? 1.0 : 0.0));
            for (std::int16_t key : {60, 64, 67}) in.add(noteOn(10, key, 0.8));
        }
        EXPECT_EQ(p.process(frames, &in, &out), CLAP_PROCESS_CONTINUE);
        std::uint32_t lastTime = 0;
        for (std::size_t i = 0; i < out.events.size(); ++i) {
            const clap_event_header_t* e = out.at(i);
            if (e->space_id != CLAP_CORE_EVENT_SPACE_ID ||
                (e->type != CLAP_EVENT_NOTE_ON && e->type != CLAP_EVENT_NOTE_OFF))
                continue;
            EXPECT_LT(e->time, frames) << "inside its block";
            EXPECT_GE(e->time, lastTime) << "in time order";
            lastTime = e->time;
            const auto* n = reinterpret_cast<const clap_event_note_t*>(e);
            EXPECT_EQ(n->port_index, 0);
            if (e->type == CLAP_EVENT_NOTE_ON) {
                EXPECT_GT(n->velocity, 0.0);
            }
            sent.push_back({at + e->time, n->key, e->type == CLAP_EVENT_NOTE_ON});
        }
        if (audio != nullptr) audio->insert(audio->end(), p.left.begin(), p.left.end());
        at += frames;
    }
    // The last block may reach past the total: what lies beyond it is not compared.
    std::erase_if(sent, [&](const SentNote& n) { return n.at >= total; });
    if (audio != nullptr) audio->resize(static_cast<std::size_t>(total));
    return sent;
}

} // namespace

// A host that keeps a project is told when the user changes the sound in a
// way it cannot see as a value; what the host did itself it knows already.
TEST(HostContract, LoadsTheHostStartedAreNotMarkedAsChanges) {
    UserFolders folders;
    FakeHost host;
    host.offerState = true;
    PluginInstance p(host);
    ASSERT_TRUE(p.start());
    EXPECT_NE(std::find(host.extensionsAsked.begin(), host.extensionsAsked.end(), std::string(CLAP_EXT_STATE)),
              host.extensionsAsked.end())
        << "the plug-in asks for the host's state extension";
    EXPECT_EQ(host.markDirtyCount, 0) << "the start sound is no change";

    // A state saved by another instance, loaded by the host.
    FakeHost otherHost;
    PluginInstance other(otherHost);
    ASSERT_TRUE(other.start());
    WriteStream saved;
    const auto* otherState = other.extension<clap_plugin_state_t>(CLAP_EXT_STATE);
    ASSERT_TRUE(otherState->save(other.plugin, &saved.stream));
    const auto* state = p.extension<clap_plugin_state_t>(CLAP_EXT_STATE);
    ReadStream load;
    load.bytes = saved.bytes;
    ASSERT_TRUE(state->load(p.plugin, &load.stream));
    EXPECT_EQ(host.markDirtyCount, 0) << "a host state load";

    // A factory preset the host asks for by its key.
    const auto* presetLoad = p.extension<clap_plugin_preset_load_t>(CLAP_EXT_PRESET_LOAD);
    ASSERT_NE(presetLoad, nullptr);
    const auto& presets = lumo::instrument::factoryPresets().presets;
    ASSERT_GT(presets.size(), 2u);
    const std::string key = lumo::instrument::presetKey(presets[2]);
    ASSERT_TRUE(presetLoad->from_location(p.plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, key.c_str()));
    EXPECT_EQ(host.markDirtyCount, 0) << "a preset-load request";
}

// With "midi_out" on, the arpeggio reaches the host as note events at the
// sample its sound leaves the plug-in: the note's own time plus the 64
// samples of output delay, whatever the host's block size. Off, nothing is
// sent, and the sound is the same.
TEST(HostContract, ArpeggiatedNotesLeaveOnTheMidiOutputAtTheirSamples) {
    UserFolders folders;
    constexpr std::int64_t kTotal = 48000;
    std::vector<float> withOut, without;
    const std::vector<SentNote> sent = arpeggiate(true, 256, kTotal, &withOut);
    ASSERT_FALSE(HasFailure());
    ASSERT_GE(sent.size(), 6u) << "the arpeggio runs for a second";
    EXPECT_TRUE(sent.front().on);
    EXPECT_EQ(sent.front().key, 60) << "the arpeggio starts from the lowest key";
    // The chord is pressed at sample 10; its first step sounds from there,
    // and leaves the plug-in 64 samples later.
    EXPECT_EQ(sent.front().at, 10 + 64);
    for (const SentNote& n : sent) EXPECT_TRUE(n.key == 60 || n.key == 64 || n.key == 67) << n.key;
    const auto ons = std::count_if(sent.begin(), sent.end(), [](const SentNote& n) { return n.on; });
    EXPECT_GE(ons, 3);
    EXPECT_GE(static_cast<std::int64_t>(sent.size()) - ons, ons - 1) << "every step but the last ends";

    for (std::uint32_t frames : {64u, 100u, 512u, 37u}) {
        SCOPED_TRACE(frames);
        EXPECT_EQ(arpeggiate(true, frames, kTotal), sent) << "the same samples in any block size";
    }
    EXPECT_TRUE(arpeggiate(false, 256, kTotal, &without).empty()) << "nothing while the MIDI output is off";
    EXPECT_EQ(withOut, without);
}

// A chord held when the host deactivates (a device or rate change) does not
// sound on after the next activation, at the same rate or another.
TEST(HostContract, ActivationStartsFromSilence) {
    UserFolders folders;
    for (double rate : {48000.0, 44100.0}) {
        SCOPED_TRACE(rate);
        FakeHost host;
        PluginInstance p(host);
        ASSERT_TRUE(p.start(48000.0, 512));
        EventList chord;
        for (std::int16_t key : {48, 55, 60, 64}) chord.add(noteOn(0, key, 0.9));
        ASSERT_EQ(p.process(512, &chord), CLAP_PROCESS_CONTINUE);
        const std::vector<float> held = renderLeft(p, 20, 512, [](int, EventList&) {});
        ASSERT_GT(peak(held, 0, held.size()), 0.05f) << "the chord sounds";

        p.plugin->stop_processing(p.plugin);
        p.plugin->deactivate(p.plugin);
        ASSERT_TRUE(p.plugin->activate(p.plugin, rate, 1, 512));
        ASSERT_TRUE(p.plugin->start_processing(p.plugin));
        const std::vector<float> after = renderLeft(p, 40, 512, [](int, EventList&) {});
        EXPECT_EQ(peak(after, 0, after.size()), 0.0f) << "silence from the first sample on";
        EXPECT_EQ(peak(p.right, 0, p.right.size()), 0.0f);

        // The instrument still plays.
        const std::vector<float> next = renderLeft(p, 8, 512, [](int b, EventList& in) {
            if (b == 0) in.add(noteOn(0, 60, 0.9));
        });
        EXPECT_GT(peak(next, 0, next.size()), 0.05f);
    }
}

// The host's process while the plug-in is not active is refused and writes
// nothing, before the first activation and after a deactivation.
TEST(HostContract, ProcessWhileNotActiveIsAnError) {
    UserFolders folders;
    FakeHost host;
    PluginInstance p(host);
    ASSERT_TRUE(p.plugin->init(p.plugin));
    EventList in;
    in.add(noteOn(0, 60, 0.9));
    EXPECT_EQ(p.process(256, &in), CLAP_PROCESS_ERROR);
    EXPECT_EQ(p.left.front(), 1234.5f) << "nothing written";
    ASSERT_TRUE(p.plugin->activate(p.plugin, 48000.0, 1, 256));
    EXPECT_EQ(p.process(256), CLAP_PROCESS_CONTINUE);
    p.plugin->deactivate(p.plugin);
    EXPECT_EQ(p.process(256, &in), CLAP_PROCESS_ERROR);
    ASSERT_TRUE(p.plugin->activate(p.plugin, 48000.0, 1, 256));
    const std::vector<float> out = renderLeft(p, 8, 256, [](int, EventList&) {});
    EXPECT_EQ(peak(out, 0, out.size()), 0.0f) << "the refused block's note never sounds";
}

} // namespace plugin_host_contract_test
} // namespace
