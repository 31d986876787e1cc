// Also built with clang and ThreadSanitizer (clang-checks preset): the live
// engine's patch edits, loads and saves made on a main thread while an audio
// thread renders blocks. The audio thread never waits for them: every change
// reaches it as a prepared object it adopts at a block's start.
#include "plugin/core/live_engine.h"

#include "../presets/presets_test_support.h"
#include "engine/params.h"
#include "plugin/core/preset_session.h"
#include "presets/assets/factory_audio.h"
#include "presets/library/preset_library.h"
#include "engine/dsp/voice/grain_source.h"
#include "engine/dsp/voice/wavetable.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/live_engine_access.h"
#include "tests/support/synth_engine_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace patch_edits_threads_test {

using namespace lumo::instrument;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint32_t kFrames = 256;

struct Audio {
    ParamStore store;
    std::unique_ptr<LiveEngine> engine = std::make_unique<LiveEngine>(store);
    std::vector<float> left = std::vector<float>(kFrames), right = std::vector<float>(kFrames);
    Audio() {
        engine->prepare(48000.0, kFrames);
        engine->setActive(true);
    }
    // One block as the plug-in's process renders it; `check` runs inside it,
    // where the host's events go, after the block adopted what was handed over.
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

// Stops the main thread at the engine's hand-over pause named `where` (the
// first time it passes there) until the audio side lets it go on.
class Stop {
public:
    Stop(LiveEngine& engine, std::string where) : pause_(LiveEngineTestAccess::handOverPause(engine)) {
        pause_ = [this, where = std::move(where)](const char* at) {
            if (where != at) return;
            std::unique_lock lock(mutex_);
            if (stopped_) return;  // only the first time
            stopped_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
        };
    }
    ~Stop() { pause_ = nullptr; }
    Stop(const Stop&) = delete;
    Stop& operator=(const Stop&) = delete;

    void waitUntilStopped() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stopped_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::function<void(const char*)>& pause_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopped_ = false;
    bool released_ = false;
};

// One instance as the plug-in builds it: engine, store and preset session,
// the start sound loaded, prepared again as the host's activation does, and
// (for the instance under test) active, so that its audio thread alone
// adopts what the main thread hands over.
struct Instance {
    presetstest::ScratchFolder folder;
    ParamStore store;
    std::unique_ptr<LiveEngine> engine = std::make_unique<LiveEngine>(store);
    PresetSession session{buildPresetLibrary({}), store, engine->edits(), folder.path()};
    std::vector<float> left = std::vector<float>(kFrames), right = std::vector<float>(kFrames);

    explicit Instance(bool active) {
        engine->prepare(48000.0, kFrames);
        session.loadPreset(presetIndex("Electropad Glue"));
        engine->prepare(48000.0, kFrames);
        if (active) engine->setActive(true);
        for (std::uint32_t note : {48u, 55u, 60u}) engine->playNote(note, 0.8f, true);
    }
    std::uint64_t presetIndex(std::string_view name) const {
        const auto found = findPresetByName(session.library().presets, std::string(name));
        EXPECT_TRUE(found.has_value()) << name;
        return found.value_or(0);
    }
    // One block into left and right; allocates nothing.
    void block() { engine->processBlock(left.data(), right.data(), kFrames, [] {}); }
    bool sounds(const Instance& other) const { return left == other.left && right == other.right; }
};

} // namespace

// The editor thread applies two patches in turn while the audio thread renders:
// inside every block the engine holds one patch whole, never a mix, and once
// the edits end the store and the engine agree. The editor reads the patch
// back after every edit: it reads its own model, which always holds the
// routing the patches carry.
TEST(PatchEditsThreads, PatchesNeverTearAgainstBlocks) {
    Audio a;
    const Patch first = patchWith(0.25f, 1);
    const Patch second = patchWith(0.75f, 3);
    a.engine->edits().applyPatch(first, {});
    a.engine->playNote(60, 0.8f, true);
    std::atomic<bool> stop{false};
    int unread = 0;
    std::thread editor([&] {
        for (int i = 0; i < 300; ++i) {
            a.engine->edits().applyPatch((i % 2) ? first : second, {});
            a.engine->edits().setModulationDepth(0, 0.1f);
            if (a.engine->edits().currentPatch().modRoutings.empty()) ++unread;
            if (i % 16 == 0) std::this_thread::yield();
        }
        stop.store(true);
    });
    int torn = 0;
    const auto holds = [&](const Patch& p) {
        const auto& synth = a.synth();
        for (std::size_t i = 0; i < std::size(kRows); ++i)
            if (synth.paramValue(kRows[i]) != clampParamValue(kRows[i], p.parameters[i].value)) return false;
        return synth.modMatrix().routings.size() == p.modRoutings.size();
    };
    int blocks = 0;
    while (!stop.load() || blocks < 4) {
        a.block([&] {
            if (!holds(first) && !holds(second)) ++torn;
        });
        ++blocks;
    }
    editor.join();
    // The plug-in's main-thread calls, which the audio thread asks for once
    // it adopted a patch while others waited: what waited goes on.
    for (int i = 0; i < 3; ++i) {
        a.engine->provideMissedBuffers();
        a.block();
    }
    a.block([&] {
        for (int row : kRows)
            if (a.store.get(row) != a.synth().paramValue(row)) ++torn;
        EXPECT_TRUE(holds(first));
    });
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(unread, 0);
}

// The main thread stopped in the middle of a hand-over (a preset load, a
// host state load, a save, a drawn knob motion) while the audio thread goes
// on: its blocks play the old sound, sample for sample as an instance that
// was never touched, and from the first block after the hand-over the new
// one, as an instance that made the same change between the same two blocks
// on one thread. Nothing is allocated on the audio thread meanwhile.
TEST(PatchEditsThreads, BlocksGoOnWhileTheMainThreadStopsInAHandOver) {
    struct Case {
        const char* name;
        const char* pause;  // where the main thread stops
        bool changesSound;
        std::function<void(Instance&)> act;
    };
    lumo::dsp::KnobMotionTrack motion;
    motion.param = ParamRow::filt_cutoff;
    motion.lengthSeconds = 0.05f;
    motion.amount = 1.0f;
    motion.points = {{0.0f, -1.0f, 0.0f}, {1.0f, 1.0f, 0.0f}};
    const Case cases[] = {
        {"preset load", "hand-over", true, [](Instance& i) { i.session.loadPreset(i.presetIndex("FM Pluck")); }},
        {"state load", "hand-over", true,
         [](Instance& i) {
             PatchBundle bundle;
             bundle.patch = i.session.library().presets[i.presetIndex("Warm Pad")].patch();
             i.session.applyLoadedPreset(bundle, true, "factory:pad/warm-pad");
         }},
        {"save", "read", false,
         [](Instance& i) { EXPECT_EQ(i.session.saveUserPresetAs("Kept", "Pads").status, 0u); }},
        {"knob motion", "hand-over", true, [&](Instance& i) { i.session.tracked().drawKnobMotion(motion); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Instance live(true), same(false), untouched(false);
        for (int b = 0; b < 4; ++b) {
            live.block();
            same.block();
            untouched.block();
            ASSERT_TRUE(live.sounds(same));
        }
        Stop stop(*live.engine, c.pause);
        std::thread main([&] { c.act(live); });
        stop.waitUntilStopped();
        {
            orvanta::test::AllocationCounter audioThread;
            for (int b = 0; b < 6; ++b) {
                live.block();
                same.block();
                untouched.block();
                EXPECT_TRUE(live.sounds(same)) << "block " << b << " while the main thread was stopped";
            }
            // Counted in the native build only (not under ThreadSanitizer).
            if (orvanta::test::AllocationCounter::counts()) {
                EXPECT_EQ(audioThread.count(), 0u);
            }
        }
        // The same change, made between the same two blocks.
        c.act(same);
        stop.release();
        main.join();
        // A note after the change, so that a knob motion plays.
        for (Instance* i : {&live, &same, &untouched}) i->engine->playNote(67, 0.9f, true);
        bool differs = false;
        {
            orvanta::test::AllocationCounter audioThread;
            for (int b = 0; b < 24; ++b) {
                live.block();
                same.block();
                untouched.block();
                EXPECT_TRUE(live.sounds(same)) << "block " << b << " after the hand-over";
                differs = differs || !same.sounds(untouched);
            }
            if (orvanta::test::AllocationCounter::counts()) {
                EXPECT_EQ(audioThread.count(), 0u);
            }
        }
        EXPECT_EQ(differs, c.changesSound) << "the change was not heard (or a save changed the sound)";
        if (std::string_view(c.name) == "save") {
            // What was saved is the sound the main thread knows.
            const auto saved = findPresetByName(live.session.library().presets, "Kept");
            ASSERT_TRUE(saved.has_value());
            const Patch& patch = live.session.library().presets[*saved].patch();
            const Patch expected = same.session.livePatch();
            ASSERT_EQ(patch.parameters.size(), expected.parameters.size());
            for (std::size_t k = 0; k < patch.parameters.size(); ++k) {
                EXPECT_EQ(patch.parameters[k].id, expected.parameters[k].id);
                EXPECT_EQ(patch.parameters[k].value, expected.parameters[k].value);
            }
            EXPECT_EQ(patch.modRoutings.size(), expected.modRoutings.size());
            EXPECT_EQ(patch.knobMotions.size(), expected.knobMotions.size());
        }
    }
}

// Loads, edits and saves on the main thread against a rendering audio thread,
// for ThreadSanitizer: every sound plays whole, nothing sounds NaN, and the
// audio thread allocates nothing.
TEST(PatchEditsThreads, LoadsEditsAndSavesAgainstRendering) {
    Instance live(true);
    std::atomic<bool> stop{false};
    std::thread main([&] {
        const auto& presets = live.session.library().presets;
        for (std::size_t i = 0; i < 6; ++i) {
            live.session.loadPreset((i * 7) % presets.size());
            live.session.tracked().addModulation(0, ParamRow::filt_cutoff, 0.3f, 0);
            live.session.tracked().setModulationDepth(0, 0.2f);
            DrawnShape shape;
            for (std::size_t k = 0; k < shape.size(); ++k) shape[k] = std::sin(0.05f * float(k + i));
            live.session.tracked().setLfoShape(1, shape);
            live.session.tracked().chooseWavetable(static_cast<std::uint32_t>(i % 2), i % 2 ? "factory:saw" : "factory:sine");
            live.store.set(ParamRow::filt_cutoff, 400.0f + 100.0f * float(i));
            if (i % 3 == 0) {
                EXPECT_EQ(live.session.saveUserPresetAs("Saved " + std::to_string(i), "Pads").status, 0u);
            }
            PatchBundle state = live.session.instanceSnapshot();
            live.session.applyLoadedPreset(state, false);
        }
        stop.store(true);
    });
    int blocks = 0;
    int notFinite = 0;
    std::size_t allocations = 0;
    while (!stop.load() || blocks < 4) {
        orvanta::test::AllocationCounter audioThread;
        live.block();
        allocations += audioThread.count();
        for (const std::vector<float>* channel : {&live.left, &live.right})
            notFinite += static_cast<int>(
                std::count_if(channel->begin(), channel->end(), [](float x) { return !std::isfinite(x); }));
        if (++blocks % 8 == 0) {
            for (std::uint32_t note : {50u, 57u}) live.engine->playNote(note, 0.7f, blocks % 16 == 0);
        }
    }
    main.join();
    EXPECT_EQ(notFinite, 0);
    // The native build counts the audio thread's allocations; under
    // ThreadSanitizer, which brings its own operator new, nothing counts them.
    if (orvanta::test::AllocationCounter::counts()) {
        EXPECT_EQ(allocations, 0u);
    }
}

// Picking a factory wavetable builds the table and its grain rendering on the
// picking thread: stopped at the hand-over, the pick holds both built, the
// audio thread goes on playing the old table, and the block after the
// hand-over installs that very rendering.
TEST(PatchEditsThreads, WavetablePickBuildsBeforeTheHandOver) {
    Audio a;
    a.block();
    const char* reference = "factory:physical";
    const auto before = a.synth().wavetable(0);
    // At the hand-over: the table the pick holds (the catalogue keeps one
    // reference, the pick another, the look-up here a third), and a rendering
    // of it at the engine's rate. Renderings of one table and rate are shared
    // while anyone holds one: a probe finds the pick's own (two holders)
    // where none was built yet it would make a new one (one holder).
    long tableHolders = 0;
    long renderingHolders = 0;
    lumo::dsp::WavetableGrainSource probe;
    std::promise<void> atHandOver;
    std::promise<void> goOn;
    LiveEngineTestAccess::handOverPause(*a.engine) = [&](const char*) {
        const auto table = sharedFactoryWavetable(reference);
        tableHolders = table.use_count();
        probe.build(table, 48000.0);
        renderingHolders = probe.owner.use_count();
        atHandOver.set_value();
        goOn.get_future().wait();
    };
    std::thread picker([&] { a.engine->edits().chooseWavetable(0, reference); });
    atHandOver.get_future().wait();
    int oldTable = 0;
    for (int i = 0; i < 4; ++i) a.block([&] { oldTable += a.synth().wavetable(0) == before ? 1 : 0; });
    goOn.set_value();
    picker.join();
    LiveEngineTestAccess::handOverPause(*a.engine) = nullptr;
    EXPECT_EQ(oldTable, 4) << "blocks waited for the pick or played its table early";
    EXPECT_GE(tableHolders, 3) << "the pick held no table at the hand-over";
    EXPECT_GE(renderingHolders, 2) << "the rendering was not built before the hand-over";
    a.block([&] {
        EXPECT_EQ(lumo::dsp::SynthEngineTestAccess::grainSource(a.synth(), 0).owner, probe.owner);
        EXPECT_EQ(a.synth().wavetable(0), sharedFactoryWavetable(reference));
    });
}

// The audio thread renders blocks with notes sounding while the editor picks
// wavetables, and never waits for a pick. Whatever the threads' timing,
// blocks run during and between the picks: each pick stops at its hand-over
// until the audio thread has rendered two more blocks, and after each pick
// the editor waits for two more before the next. Every block plays, in each
// slot, the table of the picks made when it started (or of the one on its
// way), so each pick is heard from the first block after it returned. The
// longest block is printed (it depends on the machine, so nothing is
// asserted on it).
TEST(PatchEditsThreads, WavetablePicksWhileRendering) {
    Audio a;
    for (std::uint32_t note : {48u, 55u, 60u, 64u}) a.engine->playNote(note, 0.8f, true);
    a.block();
    constexpr int kPicks = 4;
    const char* picks[kPicks] = {"factory:vocal", "factory:fm_bell", "factory:spectral_formant", "factory:physical"};
    const lumo::dsp::Wavetable* initial[2] = {a.synth().wavetable(0).get(), a.synth().wavetable(1).get()};
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    // The same blocks without picks first: what the machine gives anyway.
    Clock::duration alone{};
    for (int i = 0; i < 500; ++i) {
        const auto start = Clock::now();
        a.block();
        alone = std::max(alone, Clock::now() - start);
    }

    // How far each thread has come, and the editor's wait for the audio
    // thread's progress.
    std::atomic<int> blocksRendered{0};
    std::atomic<int> picksStarted{0};
    std::atomic<int> picksMade{0};
    std::atomic<bool> editorDone{false};
    std::mutex progress;
    std::condition_variable rendered;
    const auto waitForBlocks = [&](int count) {
        std::unique_lock lock(progress);
        rendered.wait(lock, [&] { return blocksRendered.load() >= count; });
    };
    int blocksDuringPick[kPicks] = {};
    LiveEngineTestAccess::handOverPause(*a.engine) = [&](const char* where) {
        if (std::string_view(where) == "hand-over") waitForBlocks(blocksRendered.load() + 2);
    };
    std::thread editor([&] {
        for (int i = 0; i < kPicks; ++i) {
            picksStarted.store(i + 1);
            const int before = blocksRendered.load();
            a.engine->edits().chooseWavetable(static_cast<std::uint32_t>(i % 2), picks[i]);
            blocksDuringPick[i] = blocksRendered.load() - before;
            picksMade.store(i + 1);
            waitForBlocks(blocksRendered.load() + 2);
        }
        editorDone.store(true);
    });

    // Per block: the picks made before it started, those started by its end,
    // and the tables it played.
    struct Heard {
        int madeBefore;
        int startedAfter;
        const lumo::dsp::Wavetable* slots[2];
    };
    std::vector<Heard> heard;
    heard.reserve(std::size_t{1} << 16);
    Clock::duration longest{};
    Clock::duration total{};
    while (!editorDone.load()) {
        Heard h{picksMade.load(), 0, {}};
        const auto start = Clock::now();
        a.block([&] {
            h.slots[0] = a.synth().wavetable(0).get();
            h.slots[1] = a.synth().wavetable(1).get();
        });
        const auto took = Clock::now() - start;
        longest = std::max(longest, took);
        total += took;
        h.startedAfter = picksStarted.load();
        heard.push_back(h);
        {
            const std::lock_guard lock(progress);
            blocksRendered.fetch_add(1);
        }
        rendered.notify_all();
    }
    editor.join();
    LiveEngineTestAccess::handOverPause(*a.engine) = nullptr;

    const lumo::dsp::Wavetable* tables[kPicks];
    for (int i = 0; i < kPicks; ++i) tables[i] = sharedFactoryWavetable(picks[i]).get();
    // What `slot` plays once the first `made` picks are in.
    const auto tableAfter = [&](int slot, int made) {
        const lumo::dsp::Wavetable* t = initial[slot];
        for (int i = 0; i < made; ++i)
            if (i % 2 == slot) t = tables[i];
        return t;
    };
    int wrong = 0;
    int heardPick[kPicks] = {};
    for (const Heard& h : heard) {
        for (int slot : {0, 1}) {
            bool handed = false;
            for (int made = h.madeBefore; made <= h.startedAfter; ++made)
                handed = handed || h.slots[slot] == tableAfter(slot, made);
            if (!handed) ++wrong;
        }
        if (h.madeBefore > 0 && h.slots[(h.madeBefore - 1) % 2] == tables[h.madeBefore - 1])
            ++heardPick[h.madeBefore - 1];
    }
    EXPECT_EQ(wrong, 0) << "a block played a table it was not handed, or missed one handed before it started";
    for (int i = 0; i < kPicks; ++i) {
        EXPECT_GE(blocksDuringPick[i], 2) << "no blocks were rendered while " << picks[i] << " was picked";
        EXPECT_GE(heardPick[i], 1) << picks[i] << " was not heard after its pick returned";
    }

    const int blocks = static_cast<int>(heard.size());
    std::printf("wavetable picks while rendering: %d blocks of %u frames at 48 kHz (%.3f ms of audio each), "
                "longest %.3f ms, mean %.3f ms; longest of 500 blocks without picks %.3f ms\n",
                blocks, kFrames, 1000.0 * kFrames / 48000.0, ms(longest), blocks > 0 ? ms(total) / blocks : 0.0,
                ms(alone));
    RecordProperty("longest_block_ms", std::to_string(ms(longest)));
    a.block([&] { EXPECT_EQ(a.synth().wavetable(1)->levels[0].frames, factoryWavetable(picks[3])->levels[0].frames); });
}

// setScript returns while the audio thread is inside a block.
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

} // namespace patch_edits_threads_test
} // namespace
