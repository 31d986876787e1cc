// Patch edits: the direct edits on an engine, the live engine's locked edits,
// and the parameter store kept equal to the engine through them.
#include "plugin/core/live_engine.h"
#include "plugin/core/patch_edits.h"

#include "engine/param_address.h"
#include "engine/params.h"
#include "presets/assets/factory_audio.h"
#include "script/script_runtime.h"
#include "engine/dsp/voice/sample_buffer.h"
#include "engine/dsp/voice/wavetable.h"
#include "engine/dsp/voice/grain_source.h"
#include "tests/support/live_engine_access.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {
namespace patch_edits_test {

using namespace lumo::instrument;
using lumo::dsp::KnobMotionPoint;
using lumo::dsp::KnobMotionTrack;
using lumo::dsp::SynthEngineTestAccess;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A live engine with its store and buffers, run from one thread. The store is declared before the
// engine that refers to it, so it is built first and destroyed last.
struct Live {
    ParamStore store;
    std::unique_ptr<LiveEngine> engine = std::make_unique<LiveEngine>(store);
    std::vector<float> left = std::vector<float>(256), right = std::vector<float>(256);
    Live() {
        // One block is run after prepare, so each test starts from an engine that has already
        // taken up the store's values.
        engine->prepare(48000.0, 256);
        block();
    }
    // The frame count equals both the buffer length and the maximum given to prepare. The callback
    // is where a test can schedule host events; here it does nothing.
    void block() { engine->processBlock(left.data(), right.data(), 256, [] {}); }
    lumo::dsp::SynthEngine& synth() { return LiveEngineTestAccess::synth(*engine); }
    PatchEdits& edits() { return engine->edits(); }
};

// The points are passed on as given, unsorted and unchecked, because putting them in order is the
// work under test.
KnobMotionTrack track(std::uint32_t row, float amount, std::vector<KnobMotionPoint> points) {
    KnobMotionTrack t;
    t.param = row;
    t.lengthSeconds = 2.0f;
    t.amount = amount;
    t.points = std::move(points);
    return t;
}

// Fields other than scope and parameters keep their defaults, so a test sets just what it is
// about.
Patch patchOf(PatchScope scope, std::vector<PatchParam> params) {
    Patch p;
    p.scope = scope;
    p.parameters = std::move(params);
    return p;
}

std::string idOf(int row) { return paramDefs[static_cast<std::size_t>(row)].id; }

// Store row == engine row for every row the host's music context does not pin.
int rowsApart(Live& t) {
    // A NaN on either side counts as apart, since it equals nothing, not even another NaN.
    int apart = 0;
    for (int row = 0; row < kParamCount; ++row)
        if (!(t.store.get(row) == t.synth().paramValue(row))) ++apart;
    return apart;
}

// 70 points, last first, and the 64 a track keeps of them, first first.
std::vector<KnobMotionPoint> tooMany() {
    // Running backwards shows whether the limit is applied before or after sorting. Cutting first
    // would keep the times 0.69 down to 0.06; sorting first keeps 0.00 to 0.63.
    std::vector<KnobMotionPoint> points;
    for (int i = 69; i >= 0; --i) points.push_back({static_cast<float>(i) / 100.0f, 0.5f, 0.0f});
    return points;
}
std::vector<KnobMotionPoint> firstOfTooMany() {
    // The times come from the same division as in tooMany, so they can be compared exactly.
    std::vector<KnobMotionPoint> points;
    for (std::size_t i = 0; i < lumo::dsp::kKnobMotionMaxPoints; ++i)
        points.push_back({static_cast<float>(i) / 100.0f, 0.5f, 0.0f});
    return points;
}

} // namespace

TEST(RebuildKnobMotion, PointsSortedHeldInRangeAndStartingAtZero) {
    struct Case {
        const char* name;
        std::vector<KnobMotionPoint> in;
        std::vector<KnobMotionPoint> out;  // empty: the track is left unchanged
    };
    // Time is held in 0 to 1, value and curve in -1 to 1. The earliest point is then moved to time
    // 0 with its value and curve kept: {0.2, -0.5, 0.3} becomes {0, -0.5, 0.3}. NaN has to be
    // replaced before sorting, as it has no order against other times. Fewer than two points give
    // no motion, so the old track stays.
    const std::vector<Case> cases = {
        {"sorted by x", {{0.7f, 0.5f, 0.0f}, {0.2f, -0.5f, 0.3f}}, {{0.0f, -0.5f, 0.3f}, {0.7f, 0.5f, 0.0f}}},
        {"held in range", {{-2.0f, 3.0f, -5.0f}, {4.0f, -3.0f, 5.0f}}, {{0.0f, 1.0f, -1.0f}, {1.0f, -1.0f, 1.0f}}},
        {"not a number becomes 0", {{kNaN, kNaN, kNaN}, {0.5f, 0.25f, 0.0f}},
         {{0.0f, 0.0f, 0.0f}, {0.5f, 0.25f, 0.0f}}},
        {"one point", {{0.3f, 0.3f, 0.0f}}, {}},
        {"the first points up to the limit", tooMany(), firstOfTooMany()},
        {"no points", {}, {}},
    };
    for (const Case& c : cases) {
        // The value 0.9 appears in none of the inputs, so points left over from before are easy to
        // tell from rebuilt ones.
        KnobMotionTrack t = track(ParamRow::filt_cutoff, 1.0f, {{0.0f, 0.9f, 0.0f}, {1.0f, 0.9f, 0.0f}});
        const auto before = t.points;
        rebuildKnobMotion(t, c.in);
        const auto& expected = c.out.empty() ? before : c.out;
        // The sizes must agree before the loop indexes both lists.
        ASSERT_EQ(t.points.size(), expected.size()) << c.name;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(t.points[i].t, expected[i].t) << c.name << " " << i;
            EXPECT_EQ(t.points[i].value, expected[i].value) << c.name << " " << i;
            EXPECT_EQ(t.points[i].curve, expected[i].curve) << c.name << " " << i;
        }
    }
}

TEST(PatchEdits, KnobMotionReplacedInPlaceAppendedOrRemoved) {
    Live t;
    const auto cutoff = static_cast<std::uint32_t>(ParamRow::filt_cutoff);
    const auto reso = static_cast<std::uint32_t>(ParamRow::filt_reso);
    PatchEdits& e = t.edits();
    e.drawKnobMotion(track(cutoff, 0.5f, {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}}));
    e.drawKnobMotion(track(reso, 0.25f, {{0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}}));
    // A second motion for the cutoff replaces the first where it stands.
    e.drawKnobMotion(track(cutoff, -1.0f, {{0.5f, -1.0f, 0.0f}, {0.9f, 1.0f, 0.0f}, {0.1f, 0.0f, 0.0f}}));
    // This refers to the engine's own list, so the checks further down see each later edit without
    // fetching it again.
    const auto& motions = t.synth().knobMotions();
    // Three drawings leave two motions, because a row has at most one. The cutoff keeps index 0
    // and the resonance stays at 1.
    ASSERT_EQ(motions.size(), 2u);
    EXPECT_EQ(motions[0].param, cutoff);
    EXPECT_EQ(motions[0].amount, -1.0f);
    ASSERT_EQ(motions[0].points.size(), 3u);
    EXPECT_EQ(motions[0].points[0].t, 0.0f);  // the earliest point, moved to the start
    EXPECT_EQ(motions[0].points[0].value, 0.0f);
    EXPECT_EQ(motions[1].param, reso);

    // Fewer than two points, or a row without motion: nothing changes.
    e.drawKnobMotion(track(reso, 1.0f, {{0.0f, -1.0f, 0.0f}}));
    e.removeKnobMotion(static_cast<std::uint32_t>(ParamRow::filt_drive));
    ASSERT_EQ(motions.size(), 2u);
    // The refused drawing asked for an amount of 1. Still finding 0.25 shows that the whole track
    // was turned down, not just its points.
    EXPECT_EQ(motions[1].amount, 0.25f);

    // An amount that is not finite would put NaN into the row on every note.
    e.drawKnobMotion(track(reso, std::numeric_limits<float>::infinity(), {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}}));
    // An infinite amount does not refuse the drawing: it is stored as 0, where 0.25 stood before.
    EXPECT_EQ(motions[1].amount, 0.0f);

    // Taking out the first motion moves the resonance from index 1 to 0.
    e.removeKnobMotion(cutoff);
    ASSERT_EQ(motions.size(), 1u);
    EXPECT_EQ(motions[0].param, reso);
}

TEST(PatchEdits, RoutingEditsReachTheMatrix) {
    Live t;
    PatchEdits& e = t.edits();
    const auto lfo1 = static_cast<std::uint32_t>(lumo::dsp::ModSource::Lfo1);
    // New routings go to the end of the list, so these two get the indices 0 and 1 that the edits
    // below use.
    e.addModulation(lfo1, ParamRow::filt_cutoff, 0.5f, 0);
    e.addModulation(lfo1, ParamRow::osc1_tune, 0.25f, 1);
    const auto& routings = t.synth().modMatrix().routings;
    ASSERT_EQ(routings.size(), 2u);
    // A fresh routing starts without audio rate and without lag; both are switched on by edits of
    // their own.
    EXPECT_FALSE(routings[0].audioRate);
    EXPECT_EQ(routings[0].slewMs, 0.0f);
    e.setModulationDepth(1, -0.75f);
    e.setModulationLag(1, 30.0f);
    e.setModulationAudioRate(1, true);  // an LFO onto an audio-rate row
    e.setModulationDepth(7, 1.0f);      // no such routing: ignored
    EXPECT_EQ(routings[1].depth, -0.75f);
    EXPECT_EQ(routings[1].slewMs, 30.0f);
    EXPECT_TRUE(routings[1].audioRate);
    // Later routings move down by one, so an index held from before the removal now names a
    // different routing.
    e.removeModulation(0);
    ASSERT_EQ(routings.size(), 1u);
    EXPECT_EQ(routings[0].target, static_cast<std::uint32_t>(ParamRow::osc1_tune));
}

TEST(PatchEdits, ShapesAndMsegReachTheEngine) {
    Live t;
    DrawnShape shape{};
    // Neighbouring entries have opposite signs, so a table that was smoothed or shifted by one
    // would not match the entries read back below.
    for (std::size_t i = 0; i < shape.size(); ++i) shape[i] = (i % 2) ? 0.5f : -0.5f;
    t.edits().setLfoShape(2, shape);
    t.edits().setLfoShape(4, shape);  // no such LFO: ignored by the engine
    t.edits().setVolumeShape(shape);
    EXPECT_EQ(t.synth().lfoShapeTable(2)[1], 0.5f);
    EXPECT_EQ(t.synth().lfoShapeTable(2)[2], -0.5f);
    EXPECT_EQ(t.synth().volumeShape()[3], 0.5f);
    EXPECT_FALSE(t.synth().isDefaultVolumeShape());
    const Patch p = t.edits().currentPatch();
    // Only LFOs with a drawn shape are written to the patch. The single entry is LFO 2, and the
    // attempt on LFO 4 has left no trace.
    ASSERT_EQ(p.lfoShapes.size(), 1u);
    EXPECT_EQ(p.lfoShapes[0].lfo, 2u);
    EXPECT_FALSE(p.volumeShaper.empty());
}

TEST(PatchEdits, ChosenWavetableIsTheCatalogueTableOrTheFallback) {
    Live t;
    // The cases below hold plain pointers, so these two must stay in scope to keep the tables
    // alive.
    const auto sine = factoryWavetable("factory:sine");
    const auto fallback = factoryWavetable("");
    struct Case {
        std::uint32_t osc;
        const char* reference;
        const lumo::dsp::Wavetable* expected;
    };
    // Oscillator 1 first gets the fallback for an unknown name and then the sine, so replacing a
    // table that an earlier edit put there is covered as well.
    for (const Case& c : {Case{0, "factory:sine", sine.get()}, Case{1, "no such table", fallback.get()},
                          Case{1, "factory:sine", sine.get()}}) {
        t.edits().chooseWavetable(c.osc, c.reference);
        const lumo::dsp::Wavetable& got = *t.synth().wavetable(c.osc);
        // Tables are compared by content, not by address, and the level counts are checked before
        // level 0 is read.
        ASSERT_EQ(got.frameCount, c.expected->frameCount) << c.reference;
        ASSERT_EQ(got.levels.size(), c.expected->levels.size()) << c.reference;
        EXPECT_EQ(got.levels[0].frames, c.expected->levels[0].frames) << c.reference;
        // The grain rendering belongs to the table now installed, at the engine's rate.
        std::vector<float> rendering(lumo::dsp::kGrainSourceLength);
        // Renders the expected grain source from the installed table, so a rendering left over
        // from the previous table would differ.
        lumo::dsp::renderGrainSource(got, t.synth().sampleRate(), rendering.data());
        const auto shown = SynthEngineTestAccess::grainSource(t.synth(), c.osc).samples;
        EXPECT_EQ(std::vector<float>(shown.begin(), shown.end()), rendering) << c.reference;
        EXPECT_EQ(SynthEngineTestAccess::grainSource(t.synth(), c.osc).rate, 48000.0);
    }
    // Oscillators are numbered 0 and 1. Index 2 must be dropped without landing on another
    // oscillator.
    const auto before = t.synth().wavetable(0);
    t.edits().chooseWavetable(2, "factory:saw");  // no oscillator 3
    EXPECT_EQ(t.synth().wavetable(0), before);
}

TEST(PatchEdits, ImportedAudioReachesItsSlot) {
    Live t;
    // Filled in by hand in place of a decoded file; ok marks the import as having succeeded.
    ImportedAudio table;
    table.wavetable = factoryWavetable("factory:square");
    table.ok = true;
    t.edits().importWavetable(1, table);
    // Equal pointers show that the engine took over the imported table itself and made no copy.
    EXPECT_EQ(t.synth().wavetable(1), table.wavetable);

    ImportedAudio sample;
    sample.sample = factorySample("factory_sample:vinyl");
    sample.ok = true;
    t.edits().importSample(2, sample);
    t.edits().importSample(3, sample);  // no such slot
    EXPECT_EQ(t.synth().sample(2), sample.sample);
    // The caller's, the engine's and the main thread's model of the patch:
    // the one buffer, never a copy.
    EXPECT_EQ(sample.sample.use_count(), 3);
}

// The host pins the scale through its music context; any preset applied
// afterwards leaves the engine on the host's scale.
TEST(PatchEdits, PinnedScaleSurvivesPatches) {
    Live t;
    // The value is scheduled from inside the block callback at offset 0, the way a host event
    // arrives. This is what pins the scale to 3; a value set through the store would not.
    t.engine->processBlock(t.left.data(), t.right.data(), 256,
                           [&] { t.engine->scheduleParameter(0, ParamRow::scale_type, 3.0f); });
    for (PatchScope scope : {PatchScope::Complete, PatchScope::Modulation}) {
        t.edits().applyPatch(patchOf(scope, {{idOf(ParamRow::scale_type), 7.0f}}), {});
        // Checked right after the patch and again after a block, because a block carries store
        // values into the engine and could bring in the patch's 7 late.
        EXPECT_EQ(t.synth().paramValue(ParamRow::scale_type), 3.0f);
        t.block();
        EXPECT_EQ(t.synth().paramValue(ParamRow::scale_type), 3.0f);
    }
}

TEST(PatchEdits, OnlyCompletePatchesReplaceTheScript) {
    Live t;
    const std::string first = "on note\n  play(note + 12)\nend\n";
    t.edits().setScript(first);
    EXPECT_EQ(t.synth().scriptSource(), first);
    Patch osc = patchOf(PatchScope::Oscillators, {});
    // The section patch does carry a script, so keeping the first one comes from the patch's scope
    // and not from an empty field.
    osc.script = "on note\nend\n";
    t.edits().applyPatch(osc, {});
    EXPECT_EQ(t.synth().scriptSource(), first);
    Patch complete = patchOf(PatchScope::Complete, {});
    complete.script = "on note\n  play(note)\nend\n";
    t.edits().applyPatch(complete, {});
    EXPECT_EQ(t.synth().scriptSource(), complete.script);
}

// An effects section patch resets the rows of every effect unit, in the store
// as in the engine, and leaves the other sections alone.
TEST(PatchEdits, EffectsPatchResetsTheSameRowsInStoreAndEngine) {
    Live t;
    // Moves every row off its default: to its maximum, or to its minimum where the default already
    // is the maximum. A reset can then be told from a row that was never touched.
    for (int row = 0; row < kParamCount; ++row) {
        const ParamDef& d = paramDefs[static_cast<std::size_t>(row)];
        t.store.set(row, d.defaultValue == d.max ? d.min : d.max);
    }
    t.block();
    // Makes sure both sides start equal, so a difference after the patch comes from the patch.
    ASSERT_EQ(rowsApart(t), 0);
    t.edits().applyPatch(patchOf(PatchScope::Effects, {}), {});
    EXPECT_EQ(rowsApart(t), 0);
    for (int row = 0; row < kParamCount; ++row) {
        const ParamDef& d = paramDefs[static_cast<std::size_t>(row)];
        // The scope's own rule decides which rows to expect at their default; the others must
        // still hold the value set above.
        const bool covered = patchScopeCovers(PatchScope::Effects, row);
        if (covered) EXPECT_EQ(t.store.get(row), d.defaultValue) << d.id;
        else EXPECT_NE(t.store.get(row), d.defaultValue) << d.id;
    }
    // The next block carries nothing back: the engine keeps the patch's values.
    t.block();
    EXPECT_EQ(rowsApart(t), 0);
}

// A random run of edits of every kind, host values and blocks: after each
// edit the store and the engine agree on every row, and an engine driven by
// the direct edits with the same edits ends with the same sound.
TEST(PatchEdits, StoreEqualsEngineAfterEveryEditOfARandomRun) {
    Live t;
    // This second engine has no store and takes no locked edits. It shows what the edits alone
    // should lead to, so it is prepared with the same rate and block size.
    auto directEngine = std::make_unique<lumo::dsp::SynthEngine>(makeScriptRuntime);
    lumo::dsp::SynthEngine& direct = *directEngine;
    direct.prepare(48000.0, 256);
    DirectPatchEdits directEdits(&direct);
    // The direct engine starts with the live engine's values.
    for (int row = 0; row < kParamCount; ++row)
        direct.setParameter(static_cast<std::uint32_t>(row), t.synth().paramValue(row));

    // A fixed seed repeats the same run each time. Numbers are drawn with a plain remainder
    // because the standard distributions may differ between libraries, while this generator's
    // output is set by the standard. pick(n) gives 0 to n - 1 and needs n above 0.
    std::mt19937 rng(20261212);
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // On average one value in eight is NaN, one is aimed above the range and one below it; the
    // rest fall on 1001 even steps from minimum to maximum. With a range of 0 to 1 the outliers
    // are 5 and -3.
    const auto value = [&](int row) {
        const ParamDef& d = paramDefs[static_cast<std::size_t>(row)];
        switch (pick(8)) {
        case 0: return kNaN;
        case 1: return d.max * 4.0f + 1.0f;
        case 2: return d.min - 3.0f;
        default: return d.min + (d.max - d.min) * static_cast<float>(pick(1001)) / 1000.0f;
        }
    };
    for (int step = 0; step < 1000; ++step) {
        // Kinds 0 to 3 apply a patch, so about four steps in ten do; the other six kinds get one
        // step in ten each.
        const int kind = pick(10);
        // Random numbers must be drawn before this is called. Drawing inside f would give the two
        // engines different edits, as f runs twice.
        const auto both = [&](auto&& f) {
            f(t.edits());
            f(static_cast<PatchEdits&>(directEdits));
        };
        if (kind < 4) {
            Patch p;
            p.scope = static_cast<PatchScope>(pick(static_cast<int>(kPatchScopeCount)));
            // Draws 0 to 11 parameters. A row can come up twice in one patch, and both engines
            // must then settle on the same value.
            for (int n = pick(12); n > 0; --n) {
                const int row = pick(kParamCount);
                p.parameters.push_back({idOf(row), value(row)});
            }
            // About one patch in four ends with an id the table does not have, which must not
            // disturb the known rows.
            if (pick(4) == 0) p.parameters.push_back({"no_such_row", 1.0f});
            for (float& m : p.macros) m = static_cast<float>(pick(11)) / 10.0f;
            p.modRoutings.push_back({"lfo1", idOf(ParamRow::filt_cutoff), 0.5f, "global", false, 0.0f});
            both([&](PatchEdits& e) { e.applyPatch(p, {}); });
        } else if (kind == 4) {
            const int row = pick(kParamCount);
            const float v = value(row);
            t.store.set(row, v);
            // The store clamps what it is given, but the direct engine has no store in front of
            // it, so the same clamp is applied here. Only the live side needs a block to take up
            // the value.
            direct.setParameter(static_cast<std::uint32_t>(row), clampParamValue(row, v));
            t.block();
        } else if (kind == 5) {
            const auto source = static_cast<std::uint32_t>(pick(30));
            // Reaches two past the last row, so targets that do not exist occur too.
            const auto target = static_cast<std::uint32_t>(pick(kParamCount + 2));
            // Can be NaN, as value() yields it. A NaN kept as a depth would fail the comparison at
            // the end, since it does not equal itself.
            const float depth = value(ParamRow::filt_cutoff) / 10000.0f;
            both([&](PatchEdits& e) { e.addModulation(source, target, depth, 0); });
        } else if (kind == 6) {
            // Indices 0 to 3 are drawn whatever the list holds, so some edits name a routing that
            // is not there.
            const auto index = static_cast<std::uint32_t>(pick(4));
            // Runs from -1 to 1 in hundredths. The lag edit multiplies it by 100 and so also tries
            // negative lags.
            const float x = static_cast<float>(pick(201) - 100) / 100.0f;
            switch (pick(4)) {
            case 0: both([&](PatchEdits& e) { e.removeModulation(index); }); break;
            case 1: both([&](PatchEdits& e) { e.setModulationDepth(index, x); }); break;
            case 2: both([&](PatchEdits& e) { e.setModulationLag(index, x * 100.0f); }); break;
            default: both([&](PatchEdits& e) { e.setModulationAudioRate(index, x > 0.0f); }); break;
            }
        } else if (kind == 7) {
            // Three draws in four take the cutoff, so one row is often drawn again or removed
            // while it has a motion.
            const auto row = static_cast<std::uint32_t>(pick(4) == 0 ? ParamRow::filt_reso : ParamRow::filt_cutoff);
            if (pick(3) == 0) {
                both([&](PatchEdits& e) { e.removeKnobMotion(row); });
            } else {
                std::vector<KnobMotionPoint> pts;
                // Gives 0 to 4 points in any order, with equal times possible. With 0 or 1 the
                // drawing changes nothing on either side.
                for (int n = pick(5); n > 0; --n)
                    pts.push_back({static_cast<float>(pick(11)) / 10.0f, static_cast<float>(pick(21) - 10) / 10.0f, 0.0f});
                const auto k = track(row, 0.5f, pts);
                both([&](PatchEdits& e) { e.drawKnobMotion(k); });
            }
        } else if (kind == 8) {
            DrawnShape shape{};
            shape.fill(static_cast<float>(pick(21) - 10) / 10.0f);
            // 0 to 4, where 4 is past the last LFO and is ignored by both engines.
            const auto lfo = static_cast<std::uint32_t>(pick(5));
            both([&](PatchEdits& e) { e.setLfoShape(lfo, shape); });
        } else {
            lumo::dsp::Mseg shape;
            const auto index = static_cast<std::uint32_t>(pick(3));
            both([&](PatchEdits& e) { e.setMseg(index, shape); });
        }
        // Stops at the first step that differs and names its kind; later steps would only build on
        // that difference.
        ASSERT_EQ(rowsApart(t), 0) << "step " << step << " kind " << kind;
        for (int row = 0; row < kParamCount; ++row)
            ASSERT_EQ(t.synth().paramValue(row), direct.paramValue(row)) << "step " << step << " " << idOf(row);
    }
    // Routings are not parameter rows, so the check after each step does not see them. They are
    // compared here once, and the size must match before both lists are indexed.
    const auto& live = t.synth().modMatrix().routings;
    const auto& mirror = direct.modMatrix().routings;
    ASSERT_EQ(live.size(), mirror.size());
    for (std::size_t i = 0; i < live.size(); ++i) {
        EXPECT_EQ(live[i].target, mirror[i].target);
        EXPECT_EQ(live[i].depth, mirror[i].depth);
        EXPECT_EQ(live[i].slewMs, mirror[i].slewMs);
        EXPECT_EQ(live[i].audioRate, mirror[i].audioRate);
    }
    ASSERT_EQ(t.synth().knobMotions().size(), direct.knobMotions().size());
}

// An oscillator patch brings its tables (with their grain renderings) and
// samples into the live engine; a filter patch leaves them alone.
TEST(PatchEdits, PatchAudioReachesTheLiveEngine) {
    Live t;
    Patch osc = patchOf(PatchScope::Oscillators, {});
    // The patch counts from 1 and the engine from 0: wavetable2 goes to oscillator 1 and sample1
    // to slot 0.
    osc.wavetable2 = "factory:square";
    osc.sample1 = "factory_sample:breath";
    t.edits().applyPatch(osc, {});
    const auto square = factoryWavetable("factory:square");
    const auto& table = *t.synth().wavetable(1);
    EXPECT_EQ(table.levels[0].frames, square->levels[0].frames);
    std::vector<float> rendering(lumo::dsp::kGrainSourceLength);
    lumo::dsp::renderGrainSource(table, 48000.0, rendering.data());
    const auto shown = SynthEngineTestAccess::grainSource(t.synth(), 1).samples;
    EXPECT_EQ(std::vector<float>(shown.begin(), shown.end()), rendering);
    // Has to stop the test when the slot is empty, because the next line reads through the
    // pointer.
    ASSERT_TRUE(t.synth().sample(0));
    EXPECT_EQ(t.synth().sample(0)->left, factorySample("factory_sample:breath")->left);
    // The patch names no second sample, so slot 1 stays empty.
    EXPECT_FALSE(t.synth().sample(1));

    // Holding these pointers keeps the old objects alive, so a newly loaded one cannot turn up at
    // the same address and pass for the old.
    const auto tableBefore = t.synth().wavetable(1);
    const auto sampleBefore = t.synth().sample(0);
    Patch filter = patchOf(PatchScope::Filter, {});
    // The filter patch names a table as well, so the unchanged pointers below show that its scope
    // keeps it from being loaded.
    filter.wavetable2 = "factory:sine";
    t.edits().applyPatch(filter, {});
    EXPECT_EQ(t.synth().wavetable(1), tableBefore);
    EXPECT_EQ(t.synth().sample(0), sampleBefore);
}

} // namespace patch_edits_test
} // namespace
