// A host loads a sound, runs silent blocks for a while and then plays. Every
// factory preset must then sound as in the same instance whose effect chain
// runs on every span, within the chain's quiet level: through the CLAP entry
// for every preset a host can load (after the load, after the host's reset,
// and in a new instance after a state load), and through the preset session
// for the section presets that only the editor's panels load.
//
// The instances come from this program's own `clap_entry`, whose engines
// follow the process-wide switch that turns resting off.
#include "clap_host_fixture.h"
#include "clap_state_bytes.h"

#include "../presets/presets_test_support.h"
#include "engine/dsp/effects/effect_chain.h"
#include "plugin/core/live_engine.h"
#include "plugin/core/preset_session.h"
#include "presets/library/preset_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {
namespace effect_chain_rest_test {

extern "C" const clap_plugin_entry_t clap_entry;

namespace {

using namespace orvanta::test;

constexpr double kRate = 48000.0;
constexpr std::uint32_t kBlock = 512;
constexpr int kRestBlocks = 24;  // 0.256 s of silent blocks after the load
constexpr float kQuietLevel = lumo::dsp::EffectChainIdle::kQuietLevel;

// Sixteen notes: a line of eleven short notes, then a five-note chord held
// to the end, at times that fall inside blocks.
struct PhraseNote {
    std::uint32_t at;      // frame after the rest
    std::uint32_t length;  // frames
    std::int16_t key;
    double velocity;
};

std::vector<PhraseNote> phrase() {
    std::vector<PhraseNote> notes;
    const std::int16_t line[11] = {60, 63, 67, 70, 72, 67, 65, 68, 72, 75, 79};
    for (std::uint32_t k = 0; k < 11; ++k)
        notes.push_back({37 + 2600 * k, 2200, line[k], 0.55 + 0.04 * static_cast<double>(k)});
    for (const std::int16_t key : {48, 55, 60, 64, 67}) notes.push_back({30011, 16000, key, 0.8});
    return notes;
}
constexpr std::uint32_t kPhraseFrames = 52000;

// Turns resting on or off for the engines of this process while it lives.
class RestSwitch {
public:
    explicit RestSwitch(bool rests) { lumo::dsp::allowEffectChainRest(rests); }
    ~RestSwitch() { lumo::dsp::allowEffectChainRest(true); }
    RestSwitch(const RestSwitch&) = delete;
    RestSwitch& operator=(const RestSwitch&) = delete;
};

// The note events of one block: those due in [from, from + frames).
template <class Push>
void phraseEvents(std::uint32_t from, std::uint32_t frames, Push&& push) {
    struct Event {
        std::uint32_t at;
        bool on;
        std::int16_t key;
        double velocity;
    };
    std::vector<Event> due;
    for (const PhraseNote& n : phrase()) {
        if (n.at >= from && n.at < from + frames) due.push_back({n.at, true, n.key, n.velocity});
        const std::uint32_t off = n.at + n.length;
        if (off >= from && off < from + frames) due.push_back({off, false, n.key, 0.0});
    }
    std::stable_sort(due.begin(), due.end(), [](const Event& a, const Event& b) { return a.at < b.at; });
    for (const Event& e : due) push(e.at - from, e.on, e.key, e.velocity);
}

// Rest, then the phrase, through the instance; both channels, interleaved.
std::vector<float> restThenPlay(PluginInstance& p) {
    std::vector<float> out;
    EventList in;
    for (int b = 0; b < kRestBlocks; ++b) p.process(kBlock);
    for (std::uint32_t at = 0; at < kPhraseFrames; at += kBlock) {
        const std::uint32_t frames = std::min(kBlock, kPhraseFrames - at);
        in.clear();
        phraseEvents(at, frames, [&](std::uint32_t t, bool on, std::int16_t key, double velocity) {
            if (on)
                in.add(noteOn(t, key, velocity));
            else
                in.add(noteOff(t, key));
        });
        p.process(frames, &in);
        for (std::uint32_t i = 0; i < frames; ++i) {
            out.push_back(p.left[i]);
            out.push_back(p.right[i]);
        }
    }
    return out;
}

struct Difference {
    float worst = 0.0f;
    float peak = 0.0f;
};

Difference compare(const std::vector<float>& resting, const std::vector<float>& running) {
    Difference d;
    EXPECT_EQ(resting.size(), running.size());
    for (std::size_t i = 0; i < std::min(resting.size(), running.size()); ++i) {
        d.worst = std::max(d.worst, std::fabs(resting[i] - running[i]));
        d.peak = std::max(d.peak, std::fabs(running[i]));
    }
    return d;
}

const clap_plugin_factory_t* ownFactory() {
    static const clap_plugin_factory_t* factory = [] {
        clap_entry.init("");
        return static_cast<const clap_plugin_factory_t*>(clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
    }();
    return factory;
}

// What one instance plays of a preset: after its load, after the host's
// reset, and in a new instance after a load of the first one's state.
struct Heard {
    std::vector<float> afterLoad;
    std::vector<float> afterReset;
    std::vector<float> afterStateLoad;
};

Heard hearThroughClap(const std::string& key, bool rests) {
    const RestSwitch restSwitch(rests);
    Heard heard;
    FakeHost host;
    PluginInstance p(host, ownFactory());
    EXPECT_TRUE(p.start(kRate, kBlock));
    const auto* load = p.extension<clap_plugin_preset_load_t>(CLAP_EXT_PRESET_LOAD);
    EXPECT_TRUE(load != nullptr && load->from_location(p.plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr,
                                                       key.c_str()));
    StateBytes state;
    EXPECT_TRUE(saveClapState(p.plugin, state));
    heard.afterLoad = restThenPlay(p);
    p.plugin->reset(p.plugin);
    heard.afterReset = restThenPlay(p);

    PluginInstance q(host, ownFactory());
    EXPECT_TRUE(q.start(kRate, kBlock));
    EXPECT_TRUE(loadClapState(q.plugin, state));
    heard.afterStateLoad = restThenPlay(q);
    return heard;
}

std::vector<std::string> completePresetKeys() {
    std::vector<std::string> keys;
    for (const auto& entry : lumo::instrument::factoryPresets().presets) keys.push_back(lumo::instrument::presetKey(entry));
    return keys;
}

std::string testName(const testing::TestParamInfo<std::string>& info) {
    std::string name;
    for (const char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

class ChainRestThroughClap : public testing::TestWithParam<std::string> {};

TEST_P(ChainRestThroughClap, TheFirstNotesSoundAsWithTheChainAlwaysRunning) {
    ASSERT_NE(ownFactory(), nullptr);
    const Heard resting = hearThroughClap(GetParam(), true);
    const Heard running = hearThroughClap(GetParam(), false);
    const struct {
        const char* when;
        const std::vector<float>& a;
        const std::vector<float>& b;
    } cases[] = {
        {"after the preset load", resting.afterLoad, running.afterLoad},
        {"after the host's reset", resting.afterReset, running.afterReset},
        {"after a state load", resting.afterStateLoad, running.afterStateLoad},
    };
    for (const auto& c : cases) {
        const Difference d = compare(c.a, c.b);
        EXPECT_LT(d.worst, kQuietLevel) << c.when;
        EXPECT_GT(d.peak, 0.01f) << c.when;
    }
}

INSTANTIATE_TEST_SUITE_P(FactoryPresets, ChainRestThroughClap, testing::ValuesIn(completePresetKeys()), testName);

// The section presets, loaded by the preset session as the editor's panels
// load them, over the start sound of a new instance: the engine prepared and
// the start sound loaded as init does, prepared again as activate does.
std::vector<float> hearSection(std::size_t index, bool rests) {
    using namespace lumo::instrument;
    const RestSwitch restSwitch(rests);
    const presetstest::ScratchFolder folder;
    ParamStore store;
    auto engine = std::make_unique<LiveEngine>(store);
    PresetSession session(buildPresetLibrary({}), store, engine->edits(), folder.path());
    engine->prepare(kRate, kBlock);
    const auto start = findPresetByName(session.library().presets, "Electropad Glue");
    EXPECT_TRUE(start.has_value());
    session.loadPreset(start.value_or(0));
    engine->prepare(kRate, kBlock);
    session.loadSectionPreset(index);

    std::vector<float> left(kBlock), right(kBlock), out;
    for (int b = 0; b < kRestBlocks; ++b) engine->processBlock(left.data(), right.data(), kBlock, [] {});
    for (std::uint32_t at = 0; at < kPhraseFrames; at += kBlock) {
        const std::uint32_t frames = std::min(kBlock, kPhraseFrames - at);
        engine->processBlock(left.data(), right.data(), frames, [&] {
            phraseEvents(at, frames, [&](std::uint32_t t, bool on, std::int16_t key, double velocity) {
                const auto offset = static_cast<std::int32_t>(t);
                const auto k = static_cast<std::uint32_t>(key);
                if (on)
                    engine->scheduler().pushNoteOn(offset, 1, k, static_cast<float>(velocity));
                else
                    engine->scheduler().pushNoteOff(offset, 1, k, 0.0f);
            });
        });
        for (std::uint32_t i = 0; i < frames; ++i) {
            out.push_back(left[i]);
            out.push_back(right[i]);
        }
    }
    return out;
}

TEST(ChainRestThroughSession, SectionPresetsSoundAsWithTheChainAlwaysRunning) {
    const auto& sections = lumo::instrument::buildPresetLibrary({}).sectionPresets;
    ASSERT_FALSE(sections.empty());
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const Difference d = compare(hearSection(i, true), hearSection(i, false));
        EXPECT_LT(d.worst, kQuietLevel) << sections[i].name;
        EXPECT_GT(d.peak, 0.01f) << sections[i].name;
    }
}

} // namespace

} // namespace effect_chain_rest_test
} // namespace
