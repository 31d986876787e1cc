// Whole sounds loaded while the host does not process: a load that a later
// one replaces before the audio thread took it is dropped on the main thread,
// so memory stays bounded however many come, each block after the stall
// adopts at most one sound, and every block plays a sound with its own
// script.
#include "plugin/core/live_engine.h"
#include "plugin/core/preset_session.h"

#include "../presets/presets_test_support.h"
#include "engine/param_address.h"
#include "presets/library/preset_library.h"
#include "presets/startup/startup_presets.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/live_engine_access.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {
namespace stalled_loads_test {

using namespace lumo::instrument;

namespace {

const int kCutoffRow = paramIndexForId("filt_cutoff");

// A factory sound of full size in several versions, told apart by their
// cutoff and by the line their script logs when it starts.
std::vector<PresetEntry> distinctSounds(int count) {
    const auto& factory = factoryPresets().presets;
    std::vector<PresetEntry> entries;
    for (int i = 0; i < count; ++i) {
        PresetEntry e = factory.front();
        e.name = "Sound " + std::to_string(i);
        Patch& patch = e.editPatch();
        patch.name = e.name;
        patch.scope = PatchScope::Complete;
        std::erase_if(patch.parameters, [](const PatchParam& p) { return p.id == "filt_cutoff"; });
        patch.parameters.push_back({"filt_cutoff", 400.0f + 1000.0f * static_cast<float>(i)});
        patch.script = "on init\n  log(\"sound " + std::to_string(i) + "\")\nend\n";
        entries.push_back(std::move(e));
    }
    return entries;
}

struct Rig {
    explicit Rig(int sounds)
        : engine(store),
          session(PresetLibrary::fromEntries(distinctSounds(sounds)), store, engine.edits(), folder.path()) {
        engine.prepare(48000.0, 256);
        engine.setActive(true);
        block();
    }
    ~Rig() { engine.setActive(false); }

    // One block; what the engine holds once it has adopted the block's
    // changes: the cutoff of its patch.
    float block() {
        float cutoff = std::nanf("");
        engine.processBlock(left.data(), right.data(), 256, [&] {
            cutoff = LiveEngineTestAccess::synth(engine).paramValue(kCutoffRow);
        });
        return cutoff;
    }
    // The last line the running script logged.
    std::string lastLog() {
        lumo::dsp::ScriptRuntimeInterface* script = LiveEngineTestAccess::synth(engine).script();
        const std::uint32_t n = script->logSequence();
        return n == 0 ? std::string() : script->logMessage(n - 1);
    }

    presetstest::ScratchFolder folder;
    ParamStore store;
    LiveEngine engine;
    PresetSession session;
    std::vector<float> left = std::vector<float>(256), right = std::vector<float>(256);
};

float cutoffOf(int sound) { return 400.0f + 1000.0f * static_cast<float>(sound); }

} // namespace

TEST(StalledLoads, AThousandLoadsKeepMemoryBoundedAndCostOneLoadABlock) {
    Rig t(2);
    // The sound played once before: its tables' renderings are held.
    t.session.loadPreset(0);
    t.block();
    {
        orvanta::test::PeakMemory memory;
        for (int i = 1; i <= 1000; ++i) t.session.loadPreset(static_cast<std::uint64_t>(i % 2));
        // The counting heap is not installed under ThreadSanitizer (0 there).
        EXPECT_LT(memory.peakBytes(), std::size_t{1} << 20) << "memory while the host stalls";
    }
    // The first block after the stall adopts the first load alone, with its
    // script, not the backlog.
    EXPECT_EQ(t.block(), cutoffOf(1));
    t.block();
    EXPECT_EQ(t.lastLog(), "sound 1");
    // The plug-in's main-thread call sends the last load, which the next
    // block adopts; the loads between were never built into the engine.
    t.engine.provideMissedBuffers();
    EXPECT_EQ(t.block(), cutoffOf(0));
    t.block();
    EXPECT_EQ(t.lastLog(), "sound 0");
    EXPECT_EQ(t.session.currentName(), "Sound 0");
}

// More loads than the ring holds, in a cycle of three sounds: whichever
// sound a block plays, its script is that sound's.
TEST(StalledLoads, EveryBlockPlaysASoundWithItsOwnScript) {
    Rig t(3);
    for (int i = 0; i < 300; ++i) t.session.loadPreset(static_cast<std::uint64_t>(i % 3));
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const float cutoff = t.block();
        t.block();  // the script's init runs at the sound's first render call
        int sound = -1;
        for (int s = 0; s < 3; ++s)
            if (cutoff == cutoffOf(s)) sound = s;
        ASSERT_GE(sound, 0) << "a whole sound plays: " << cutoff;
        EXPECT_EQ(t.lastLog(), "sound " + std::to_string(sound));
        t.engine.provideMissedBuffers();
    }
    EXPECT_EQ(t.block(), cutoffOf(299 % 3)) << "the last load plays in the end";
}

} // namespace stalled_loads_test
} // namespace
