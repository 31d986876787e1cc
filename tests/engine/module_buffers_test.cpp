// The long buffers of units a patch may leave off, and the voices' modal
// banks and grain engines beside them: a made engine holds them
// all; an engine with buffers on demand holds only those installed, renders
// the same samples as one holding everything once it holds what its patch
// wants, and plays a unit switched on without its buffers as switched off,
// noting it, without allocating.
#include "engine_fixture.h"

#include "engine/param_table.h"
#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>

#include <functional>

namespace {
namespace module_buffers_test {

using namespace orvanta::test;
using lumo::dsp::ModuleBufferSet;
using lumo::dsp::SynthEngine;
using lumo::dsp::SynthEngineTestAccess;
using lumo::instrument::ParamRow;
namespace dsp = lumo::dsp;

namespace {

constexpr std::uint32_t kModules[] = {dsp::kDelayBuffers, dsp::kStutterBuffers, dsp::kTextureBuffers,
                                      dsp::kCombBuffers, dsp::kStringBuffers, dsp::kGeneratorBuffers};

std::unique_ptr<SynthEngine> onDemandEngine(double rate = 48000.0) {
    auto engine = std::make_unique<SynthEngine>();
    engine->setModuleBuffersOnDemand(true);
    engine->prepare(rate, 512);
    return engine;
}

void install(SynthEngine& engine, std::uint32_t modules) {
    ModuleBufferSet set = engine.planModuleBuffers(modules);
    set.allocate();
    engine.installModuleBuffers(set);
}

void set(SynthEngine& e, int row, float value) { e.setParameter(static_cast<std::uint32_t>(row), value); }

// Every module switched on and audible: delay, stutter on a free grid, the
// texture, a comb as filter 2, a modal bank as oscillator 1, a plucked string
// as oscillator 2 and a granular engine as oscillator 3.
void everyModule(SynthEngine& e) {
    set(e, ParamRow::delay_bypass, 0.0f);
    set(e, ParamRow::delay_mix, 0.5f);
    set(e, ParamRow::delay_time_l, 0.05f);
    set(e, ParamRow::delay_time_r, 0.07f);
    set(e, ParamRow::stutter_bypass, 0.0f);
    set(e, ParamRow::texture_amount, 0.8f);
    set(e, ParamRow::texture_delay, 20.0f);
    set(e, ParamRow::filt2_type, 7.0f);
    set(e, ParamRow::osc2_mode, 2.0f);
    set(e, ParamRow::osc2_level, 1.0f);
    set(e, ParamRow::osc1_mode, 3.0f);
    set(e, ParamRow::osc3_mode, 4.0f);
    set(e, ParamRow::osc3_enabled, 1.0f);
    set(e, ParamRow::osc3_level, 0.8f);
}

bool sameSamples(const Rendered& a, const Rendered& b) { return a.left == b.left && a.right == b.right; }

} // namespace

TEST(ModuleBuffers, MadeEngineHoldsEveryModuleAndOnDemandOnlyWhatIsInstalled) {
    const auto all = makeEngine();
    EXPECT_EQ(all->moduleBuffers(), dsp::kAllModuleBuffers);
    const std::size_t total = SynthEngineTestAccess::moduleBufferBytes(*all);
    // Lines of seconds at 48 kHz: most of an engine's memory.
    EXPECT_GT(total, 7'000'000u);

    const auto engine = onDemandEngine();
    EXPECT_EQ(engine->moduleBuffers(), 0u);
    EXPECT_EQ(SynthEngineTestAccess::moduleBufferBytes(*engine), 0u);
    std::size_t before = 0;
    for (const std::uint32_t module : kModules) {
        install(*engine, module);
        EXPECT_NE(engine->moduleBuffers() & module, 0u) << module;
        const std::size_t now = SynthEngineTestAccess::moduleBufferBytes(*engine);
        EXPECT_GT(now, before) << module;
        before = now;
        // Installing again plans nothing.
        EXPECT_EQ(engine->planModuleBuffers(module).modules, 0u) << module;
    }
    EXPECT_EQ(engine->moduleBuffers(), dsp::kAllModuleBuffers);
    EXPECT_EQ(before, total);

    // Installed buffers stay through a reset (no allocation there) and go
    // only when the engine starts over on demand.
    AllocationCounter counter;
    engine->reset();
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(SynthEngineTestAccess::moduleBufferBytes(*engine), total);
    engine->setModuleBuffersOnDemand(true);
    engine->prepare(48000.0, 512);
    EXPECT_EQ(SynthEngineTestAccess::moduleBufferBytes(*engine), 0u);
}

TEST(ModuleBuffers, PlanForAnotherRateInstallsNothing) {
    const auto engine = onDemandEngine(44100.0);
    ModuleBufferSet set = engine->planModuleBuffers(dsp::kDelayBuffers | dsp::kTextureBuffers);
    set.allocate();
    engine->prepare(96000.0, 512);
    engine->installModuleBuffers(set);
    EXPECT_EQ(engine->moduleBuffers(), 0u);
    EXPECT_EQ(SynthEngineTestAccess::moduleBufferBytes(*engine), 0u);
}

TEST(ModuleBuffers, PatchWantsTheModulesItCanSwitchOn) {
    struct Case {
        const char* what;
        std::function<void(SynthEngine&)> setUp;
        std::uint32_t wanted;
    };
    const Case cases[] = {
        {"table defaults: the delay is on", [](SynthEngine&) {}, dsp::kDelayBuffers},
        {"everything off", [](SynthEngine&) {}, 0u},
        {"stutter on", [](SynthEngine& e) { set(e, ParamRow::stutter_bypass, 0.0f); }, dsp::kStutterBuffers},
        {"texture heard", [](SynthEngine& e) { set(e, ParamRow::texture_amount, 0.3f); }, dsp::kTextureBuffers},
        {"texture heard but bypassed",
         [](SynthEngine& e) {
             set(e, ParamRow::texture_amount, 0.3f);
             set(e, ParamRow::texture_bypass, 1.0f);
         },
         0u},
        {"texture amount routed",
         [](SynthEngine& e) { e.addRouting(0, ParamRow::texture_amount, 0.5f, 0, false, 0.0f); },
         dsp::kTextureBuffers},
        {"delay bypass routed",
         [](SynthEngine& e) {
             set(e, ParamRow::delay_bypass, 1.0f);
             e.addRouting(0, ParamRow::delay_bypass, -1.0f, 0, false, 0.0f);
         },
         dsp::kDelayBuffers},
        {"comb as filter 1", [](SynthEngine& e) { set(e, ParamRow::filt_type, 7.0f); }, dsp::kCombBuffers},
        {"comb as filter 2", [](SynthEngine& e) { set(e, ParamRow::filt2_type, 7.0f); }, dsp::kCombBuffers},
        {"formant is no comb", [](SynthEngine& e) { set(e, ParamRow::filt_type, 8.0f); }, 0u},
        {"string as oscillator 3", [](SynthEngine& e) { set(e, ParamRow::osc3_mode, 2.0f); }, dsp::kStringBuffers},
        {"modal bank as oscillator 1", [](SynthEngine& e) { set(e, ParamRow::osc1_mode, 3.0f); },
         dsp::kGeneratorBuffers},
        {"granular as oscillator 2", [](SynthEngine& e) { set(e, ParamRow::osc2_mode, 4.0f); },
         dsp::kGeneratorBuffers},
        {"supersaw is neither", [](SynthEngine& e) { set(e, ParamRow::osc2_mode, 1.0f); }, 0u},
        {"oscillator mode routed",
         [](SynthEngine& e) { e.addRouting(0, ParamRow::osc3_mode, 0.5f, 0, false, 0.0f); },
         dsp::kStringBuffers | dsp::kGeneratorBuffers},
    };
    bool first = true;
    for (const Case& c : cases) {
        auto engine = onDemandEngine();
        if (!first) set(*engine, ParamRow::delay_bypass, 1.0f);
        first = false;
        c.setUp(*engine);
        EXPECT_EQ(engine->wantedModuleBuffers(), c.wanted) << c.what;
    }
    // A script can set any row: it wants everything.
    auto engine = onDemandEngine();
    EXPECT_EQ(engine->wantedModuleBuffers(nullptr, {}, true), dsp::kAllModuleBuffers);
}

TEST(ModuleBuffers, OnDemandWithTheWantedModulesRendersLikeHoldingEverything) {
    const auto all = makeEngine();
    const auto engine = onDemandEngine();
    everyModule(*all);
    everyModule(*engine);
    install(*engine, engine->wantedModuleBuffers());
    EXPECT_EQ(engine->moduleBuffers(), dsp::kAllModuleBuffers);
    for (SynthEngine* e : {all.get(), engine.get()})
        for (const std::uint32_t key : {40u, 52u, 59u}) e->hostNoteOn(1, key, 0.9f);
    const Rendered a = renderFrames(*all, 48000);
    const Rendered b = renderFrames(*engine, 48000);
    EXPECT_TRUE(sameSamples(a, b));
}

TEST(ModuleBuffers, UnitSwitchedOnWithoutItsBuffersPlaysAsOffUntilInstalled) {
    // The engine lacks the delay's, the stutter's and the texture's buffers;
    // the reference has those units switched off.
    const auto engine = onDemandEngine();
    const auto off = makeEngine();
    for (SynthEngine* e : {engine.get(), off.get()}) {
        set(*e, ParamRow::delay_mix, 0.5f);
        set(*e, ParamRow::delay_time_l, 0.05f);
        set(*e, ParamRow::delay_time_r, 0.07f);
        set(*e, ParamRow::texture_amount, 0.8f);
        set(*e, ParamRow::texture_delay, 20.0f);
        set(*e, ParamRow::stutter_bypass, 0.0f);
        e->hostNoteOn(1, 57, 0.9f);
    }
    set(*off, ParamRow::delay_bypass, 1.0f);
    set(*off, ParamRow::texture_bypass, 1.0f);
    set(*off, ParamRow::stutter_bypass, 1.0f);
    Rendered a, b;
    {
        AllocationCounter counter;
        a = renderFrames(*engine, 9600);
        b = renderFrames(*off, 9600);
        // Rendered's own two vectors are the only allocations.
        EXPECT_EQ(counter.count(), 4u);
    }
    EXPECT_TRUE(sameSamples(a, b));
    const std::uint32_t missed = engine->takeMissedModuleBuffers();
    EXPECT_EQ(missed, dsp::kDelayBuffers | dsp::kTextureBuffers | dsp::kStutterBuffers);
    EXPECT_EQ(engine->takeMissedModuleBuffers(), 0u);

    install(*engine, missed);
    a = renderFrames(*engine, 9600);
    b = renderFrames(*off, 9600);
    EXPECT_FALSE(sameSamples(a, b));
    EXPECT_EQ(engine->takeMissedModuleBuffers(), 0u);
}

TEST(ModuleBuffers, CombAndStringWithoutBuffersAreNotedAndAllocateNothing) {
    const auto engine = onDemandEngine();
    set(*engine, ParamRow::filt_type, 7.0f);
    set(*engine, ParamRow::osc1_mode, 2.0f);
    AllocationCounter counter;
    engine->hostNoteOn(1, 45, 0.9f);
    float left[64], right[64];
    float* outs[2] = {left, right};
    for (int i = 0; i < 20; ++i) engine->render(outs, 2, 64);
    EXPECT_EQ(counter.count(), 0u);
    // The voice plays as off, so the chain rests on silence; the default
    // sound's echo, switched on without its lines, is noted meanwhile as a
    // running chain notes it.
    EXPECT_EQ(engine->takeMissedModuleBuffers(), dsp::kCombBuffers | dsp::kStringBuffers | dsp::kDelayBuffers);
}

namespace {

// Oscillator 1 a modal bank, oscillator 2 granular, oscillator 3 a plain
// wavetable at half level; the delay off.
void modalAndGranular(SynthEngine& e) {
    set(e, ParamRow::delay_bypass, 1.0f);
    set(e, ParamRow::osc1_mode, 3.0f);
    set(e, ParamRow::osc2_mode, 4.0f);
    set(e, ParamRow::osc2_enabled, 1.0f);
    set(e, ParamRow::osc2_level, 1.0f);
    set(e, ParamRow::osc3_enabled, 1.0f);
    set(e, ParamRow::osc3_level, 0.5f);
}

} // namespace

TEST(ModuleBuffers, ModalAndGranularWithoutGeneratorsPlayAsOffUntilInstalled) {
    // Without the generators the engine sounds as the reference with
    // oscillators 1 and 2 switched off, without allocating.
    const auto engine = onDemandEngine();
    const auto off = makeEngine();
    modalAndGranular(*engine);
    modalAndGranular(*off);
    set(*off, ParamRow::osc1_enabled, 0.0f);
    set(*off, ParamRow::osc2_enabled, 0.0f);
    EXPECT_EQ(engine->wantedModuleBuffers(), dsp::kGeneratorBuffers);
    Rendered a, b;
    {
        AllocationCounter counter;
        for (SynthEngine* e : {engine.get(), off.get()}) e->hostNoteOn(1, 50, 0.9f);
        a = renderFrames(*engine, 9600);
        b = renderFrames(*off, 9600);
        // Rendered's own two vectors are the only allocations.
        EXPECT_EQ(counter.count(), 4u);
    }
    EXPECT_TRUE(sameSamples(a, b));
    EXPECT_EQ(engine->takeMissedModuleBuffers(), dsp::kGeneratorBuffers);

    // Installed, the next notes play both oscillators as an engine holding
    // them from the start does; released, they go silent again.
    const auto all = makeEngine();
    modalAndGranular(*all);
    engine->reset();
    install(*engine, dsp::kGeneratorBuffers);
    EXPECT_EQ(engine->moduleBuffers(), dsp::kGeneratorBuffers);
    for (SynthEngine* e : {engine.get(), all.get()}) e->hostNoteOn(1, 50, 0.9f);
    a = renderFrames(*engine, 9600);
    b = renderFrames(*all, 9600);
    EXPECT_TRUE(sameSamples(a, b));
    EXPECT_FALSE(sameSamples(a, renderFrames(*off, 9600)));
    EXPECT_EQ(engine->takeMissedModuleBuffers(), 0u);

    engine->reset();
    const ModuleBufferSet released = engine->releaseModuleBuffers(dsp::kGeneratorBuffers);
    EXPECT_EQ(released.modules, dsp::kGeneratorBuffers);
    EXPECT_NE(released.generators, nullptr);
    EXPECT_EQ(SynthEngineTestAccess::moduleBufferBytes(*engine), 0u);
    engine->hostNoteOn(1, 50, 0.9f);
    renderFrames(*engine, 960);
    EXPECT_EQ(engine->takeMissedModuleBuffers(), dsp::kGeneratorBuffers);
}

} // namespace module_buffers_test
} // namespace
