// Also built with clang and ThreadSanitizer (clang-checks preset): the live
// engine's patch edits made on an editor thread while the audio thread renders
// blocks under the engine mutex.
#include "plugin/core/live_engine.h"

#include "engine/params.h"
#include "presets/assets/factory_audio.h"
#include "engine/dsp/voice/grain_source.h"
#include "engine/dsp/voice/wavetable.h"
#include "tests/support/live_engine_access.h"
#include "tests/support/synth_engine_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace lumo::instrument;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint32_t kFrames = 256;

struct Audio {
    ParamStore store;
    std::unique_ptr<LiveEngine> engine = std::make_unique<LiveEngine>(store);
    std::vector<float> left = std::vector<float>(kFrames), right = std::vector<float>(kFrames);
    Audio() { engine->prepare(48000.0, kFrames); }
    // One block as the plug-in's process renders it, the mutex held
    // throughout; `check` runs inside it, where the host's events go.
    template <class Check>
    void block(Check&& check) {
        engine->processBlock(left.data(), right.data(), kFrames, check);
    }
    void block() {
        block([] {});
    }
    lumo::dsp::SynthEngine& synth() { return LiveEngineTestAccess::synth(*engine); }
};

const int kRows[] = {ParamRow::filt_cutoff, ParamRow::filt_reso, ParamRow::filt_drive, ParamRow::osc1_tune,
                     ParamRow::macro1,      ParamRow::macro2};

Patch patchWith(float fraction, int routings) {
    Patch p;
    for (int row : kRows) {
        const ParamDef& d = paramDefs[static_cast<std::size_t>(row)];
        p.parameters.push_back({d.id, d.min + (d.max - d.min) * fraction});
    }
    p.macros = {p.parameters[4].value, p.parameters[5].value, 0.0f, 0.0f};
    for (int i = 0; i < routings; ++i) p.modRoutings.push_back({"lfo1", "filt_cutoff", 0.1f * float(i + 1), "global", false, 0.0f});
    return p;
}

} // namespace

// The editor thread applies two patches in turn while the audio thread renders:
// inside every block the engine holds one patch whole, never a mix.
//
// The audio thread and the reader each take their turn once per edit. A host
// leaves the mutex free between blocks; blocks run back to back without that
// pause can take the mutex again before a waiting edit wakes, edit after edit
// (the lock is not fair), and the reader, which holds the script lock while it
// waits for the mutex, would then hold up the edits as well.
TEST(PatchEditsThreads, PatchesNeverTearAgainstBlocks) {
    Audio a;
    const Patch first = patchWith(0.25f, 1);
    const Patch second = patchWith(0.75f, 3);
    a.engine->edits().applyPatch(first, {});
    a.engine->playNote(60, 0.8f, true);
    std::atomic<bool> stop{false};
    std::atomic<int> edits{0};
    // Until the editor's next edit or its end; returns the edits made by then.
    const auto nextEdit = [&](int seen) {
        while (!stop.load() && edits.load() == seen) std::this_thread::yield();
        return edits.load();
    };
    std::thread editor([&] {
        for (int i = 0; i < 300; ++i) {
            a.engine->edits().applyPatch((i % 2) ? first : second, {});
            a.engine->edits().setModulationDepth(0, 0.1f);
            edits.fetch_add(1);
        }
        stop.store(true);
    });
    std::thread reader([&] {
        int seen = 0;
        while (!stop.load()) {
            const Patch p = a.engine->edits().currentPatch();
            if (p.modRoutings.empty()) ADD_FAILURE() << "a patch without its routing";
            seen = nextEdit(seen);
        }
    });
    int torn = 0;
    int blocks = 0;
    const auto holds = [&](const Patch& p) {
        const auto& synth = a.synth();
        for (std::size_t i = 0; i < std::size(kRows); ++i)
            if (synth.paramValue(kRows[i]) != clampParamValue(kRows[i], p.parameters[i].value)) return false;
        return synth.modMatrix().routings.size() == p.modRoutings.size();
    };
    int seen = 0;
    while (!stop.load() || blocks < 4) {
        a.block([&] {
            if (!holds(first) && !holds(second)) ++torn;
            for (int row : kRows)
                if (a.store.get(row) != a.synth().paramValue(row)) ++torn;
        });
        ++blocks;
        seen = nextEdit(seen);
    }
    editor.join();
    reader.join();
    EXPECT_EQ(torn, 0);
}

// Picking a factory wavetable builds the table and its grain rendering on the
// picking thread before the engine mutex is taken: with the mutex held here,
// the pick reaches the lock with both built, and the swap under the lock
// installs that very rendering.
TEST(PatchEditsThreads, WavetablePickBuildsBeforeTakingTheLock) {
    Audio a;
    a.block();
    const char* reference = "factory:physical";
    std::function<void()>& beforeLock = LiveEngineTestAccess::beforeWavetableLock(*a.engine);
    // At the lock: the table the pick holds (the catalogue keeps one
    // reference, the pick another, the look-up here a third), and a rendering
    // of it at the engine's rate. Renderings of one table and rate are shared
    // while anyone holds one: a probe finds the pick's own (two holders)
    // where none was built yet it would make a new one (one holder).
    std::promise<void> atLock;
    long tableHolders = 0;
    long renderingHolders = 0;
    lumo::dsp::WavetableGrainSource probe;
    beforeLock = [&] {
        const auto table = sharedFactoryWavetable(reference);
        tableHolders = table.use_count();
        probe.build(table, 48000.0);
        renderingHolders = probe.owner.use_count();
        atLock.set_value();
    };
    std::unique_lock lock(LiveEngineTestAccess::mutex(*a.engine));
    std::atomic<bool> done{false};
    std::thread picker([&] {
        a.engine->edits().chooseWavetable(0, reference);
        done.store(true);
    });
    const bool reached = atLock.get_future().wait_for(std::chrono::seconds(120)) == std::future_status::ready;
    EXPECT_TRUE(reached) << "the pick never came to the lock";
    EXPECT_FALSE(done.load()) << "the pick finished while the mutex was held here";
    lock.unlock();
    picker.join();
    beforeLock = nullptr;
    EXPECT_GE(tableHolders, 3) << "the pick held no table at the lock";
    EXPECT_GE(renderingHolders, 2) << "the rendering was not built before the lock";
    EXPECT_EQ(lumo::dsp::SynthEngineTestAccess::grainSource(a.synth(), 0).owner, probe.owner);
    EXPECT_EQ(a.synth().wavetable(0), sharedFactoryWavetable(reference));
}

// The audio thread renders blocks with notes sounding while the editor picks
// wavetables: its longest block, waiting for the mutex included, is printed
// (it depends on the machine, so nothing is asserted on it).
TEST(PatchEditsThreads, WavetablePicksWhileRendering) {
    Audio a;
    for (std::uint32_t note : {48u, 55u, 60u, 64u}) a.engine->playNote(note, 0.8f, true);
    a.block();
    const char* picks[] = {"factory:vocal", "factory:fm_bell", "factory:spectral_formant", "factory:physical"};
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    // The same blocks without picks first: what the machine gives anyway.
    Clock::duration alone{};
    for (int i = 0; i < 500; ++i) {
        const auto start = Clock::now();
        a.block();
        alone = std::max(alone, Clock::now() - start);
    }
    std::atomic<bool> stop{false};
    // Picks that reached the engine's lock, and picks done.
    std::atomic<int> atLock{0};
    std::atomic<int> picked{0};
    std::function<void()>& beforeLock = LiveEngineTestAccess::beforeWavetableLock(*a.engine);
    beforeLock = [&] { atLock.fetch_add(1); };
    std::thread editor([&] {
        for (int i = 0; i < 4; ++i) {
            a.engine->edits().chooseWavetable(static_cast<std::uint32_t>(i % 2), picks[i]);
            picked.fetch_add(1);
        }
        stop.store(true);
    });
    Clock::duration longest{};
    Clock::duration total{};
    // At least one block, however quickly the editor's picks end: how many
    // blocks overlap them is up to the scheduler. A pick at the lock meets
    // one more block, which may wait for it; then the loop leaves it the
    // mutex until it is in, as a host's pause between blocks does. Blocks
    // back to back could take the mutex again before the pick wakes, for as
    // long as they run (the lock is not fair).
    int blocks = 0;
    int met = 0;
    do {
        const auto start = Clock::now();
        a.block();
        const auto took = Clock::now() - start;
        longest = std::max(longest, took);
        total += took;
        ++blocks;
        const int reached = atLock.load();
        if (reached > met)
            met = reached;
        else
            while (!stop.load() && picked.load() < reached) std::this_thread::yield();
    } while (!stop.load());
    editor.join();
    beforeLock = nullptr;
    std::printf("wavetable picks while rendering: %d blocks of %u frames at 48 kHz (%.3f ms of audio each), "
                "longest %.3f ms, mean %.3f ms; longest of 500 blocks without picks %.3f ms\n",
                blocks, kFrames, 1000.0 * kFrames / 48000.0, ms(longest), blocks > 0 ? ms(total) / blocks : 0.0,
                ms(alone));
    RecordProperty("longest_block_ms", std::to_string(ms(longest)));
    EXPECT_EQ(a.synth().wavetable(1)->levels[0].frames, factoryWavetable(picks[3])->levels[0].frames);
}

// setScript takes no lock: it returns while the audio thread is inside a block.
TEST(PatchEditsThreads, SetScriptReturnsDuringABlock) {
    Audio a;
    std::promise<void> release;
    std::promise<void> holding;
    // A block held open until the edit has had its chance.
    std::thread audio([&] {
        a.block([&] {
            holding.set_value();
            release.get_future().wait();
        });
    });
    holding.get_future().wait();
    auto done = std::async(std::launch::async, [&] { a.engine->edits().setScript("on note\nend\n"); });
    const bool returned = done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    release.set_value();
    audio.join();
    done.wait();
    EXPECT_TRUE(returned);
    a.block();
    EXPECT_EQ(a.synth().scriptSource(), "on note\nend\n");
}
