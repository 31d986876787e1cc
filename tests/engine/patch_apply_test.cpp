/*
 * Checks how a patch is written into a synth engine and read back out of it. applyPatch does the
 * whole job in one call; preparePatch and installPreparedPatch split it so that the second step
 * allocates nothing, and capturePatch turns an engine back into a patch. The patch's scope decides
 * what is touched: covered rows go to their defaults first, then the stored values are set, and
 * parts outside the scope stay. Many tests start from busyEngine, where a part wrongly kept or
 * wrongly reset shows up, and compare with a snapshot or a second engine.
 */
#include "engine/patch_apply.h"

#include "engine/param_address.h"
#include "engine/params.h"
#include "engine/dsp/voice/sample_buffer.h"
#include "engine_fixture.h"
#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {
namespace patch_apply_test {

using namespace lumo::instrument;
using lumo::dsp::SynthEngine;
using lumo::dsp::SynthEngineTestAccess;
using orvanta::test::makeEngine;

namespace {

const ParamDef& def(int row) { return paramDefs[static_cast<std::size_t>(row)]; }

// A value of the row that is not its default: its lowest value, or its
// highest when the default is the lowest.
float offDefault(int row) { return def(row).defaultValue != def(row).min ? def(row).min : def(row).max; }

// An engine with every part of a patch away from its default: every row, two
// routings, a drawn LFO shape, an MSEG, a step sequence, a knob motion, macro
// names, MPE, a script and a volume shape.
std::unique_ptr<SynthEngine> busyEngine() {
    auto engine = makeEngine();
    // Macro rows are included, so the macro values are off their defaults too.
    for (int row = 0; row < kParamCount; ++row) engine->setParameter(static_cast<std::uint32_t>(row), offDefault(row));
    // The arguments are source index, target row, depth, scope, audio rate and slew in
    // milliseconds. Scope 0 is global and 1 is per voice. Tests count on exactly two routings, in
    // this order.
    engine->addRouting(0, ParamRow::filt_cutoff, 0.5f, 0, false, 0.0f);
    engine->addRouting(4, ParamRow::osc2_level, -0.25f, 1, false, 12.0f);
    // Only one slot of each kind is changed: LFO shape 2, MSEG 1 and step sequence 0. A capture
    // that skips defaults therefore holds one entry of each, and a test that wants to see a
    // difference must look at the changed slot.
    const float sine[4] = {0.0f, 1.0f, 0.0f, -1.0f};
    engine->setLfoShape(2, sine, 4);
    lumo::dsp::Mseg shape;
    shape.points = {{0.0f, 0.0f, 0.0f}, {0.2f, 1.0f, 0.5f}, {0.9f, -0.5f, 0.0f}, {1.4f, 0.0f, 0.0f}};
    shape.sustain = 2;
    shape.loopStart = 0;
    shape.loopEnd = 2;
    engine->setMseg(1, shape);
    lumo::dsp::StepSequenceRecord steps;
    steps.values[3] = 0.75f;
    steps.length = 8;
    engine->setStepSequence(0, steps);
    engine->setKnobMotion({ParamRow::osc1_wt_pos, 2.0f, 0.8f, {{0.0f, -1.0f, 0.0f}, {1.0f, 1.0f, 0.3f}}});
    // Names 1 and 2 stay empty, so both named and unnamed macros take part in the comparisons.
    SynthEngineTestAccess::setMacroName(*engine, 0, "Bite");
    SynthEngineTestAccess::setMacroName(*engine, 3, "Air");
    engine->setMpeEnabled(true);
    engine->setScript("on note { }");
    const float vol[2] = {0.5f, -0.5f};
    engine->setVolumeShape(vol, 2);
    return engine;
}

// Copies the values in row order, so an index into the result is a row. Taken before a patch is
// applied, it keeps the old values to compare with.
std::vector<float> values(const SynthEngine& engine) {
    std::vector<float> v(kParamCount);
    for (int row = 0; row < kParamCount; ++row) v[static_cast<std::size_t>(row)] = engine.paramValue(row);
    return v;
}

// Copies the whole table, so a test can hold on to the contents from before a patch rather than a
// pointer into the engine. The pointer must lead to at least kDrawnShapeSize floats.
std::vector<float> shape(const float* table) { return std::vector<float>(table, table + lumo::dsp::kDrawnShapeSize); }

// Order counts: the same routings in another order are not the same. The sizes are compared first
// because the loop indexes both lists by the length of the first. Depth and slew must match
// exactly, without a tolerance.
bool sameRoutings(const SynthEngine& a, const SynthEngine& b) {
    const auto& x = a.modMatrix().routings;
    const auto& y = b.modMatrix().routings;
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (x[i].source != y[i].source || x[i].target != y[i].target || x[i].depth != y[i].depth ||
            x[i].scope != y[i].scope || x[i].audioRate != y[i].audioRate || x[i].slewMs != y[i].slewMs)
            return false;
    }
    return true;
}

bool sameMseg(const lumo::dsp::Mseg& a, const lumo::dsp::Mseg& b) {
    // The size test also guards the loop below, which reads both point lists up to the length of
    // the first.
    if (a.points.size() != b.points.size() || a.sustain != b.sustain || a.loopStart != b.loopStart ||
        a.loopEnd != b.loopEnd)
        return false;
    for (std::size_t i = 0; i < a.points.size(); ++i)
        if (a.points[i].time != b.points[i].time || a.points[i].value != b.points[i].value ||
            a.points[i].curve != b.points[i].curve)
            return false;
    return true;
}

// Compares the whole values array, including steps beyond length, so a leftover value in a step
// that does not play still counts as a difference.
bool sameSteps(const lumo::dsp::StepSequencer& a, const lumo::dsp::StepSequencer& b) {
    return a.length == b.length && std::equal(std::begin(a.values), std::end(a.values), std::begin(b.values));
}

bool sameMotions(const SynthEngine& a, const SynthEngine& b) {
    if (a.knobMotions().size() != b.knobMotions().size()) return false;
    for (std::size_t i = 0; i < a.knobMotions().size(); ++i) {
        const auto& x = a.knobMotions()[i];
        const auto& y = b.knobMotions()[i];
        // The point counts must be equal before the inner loop may index both lists.
        if (x.param != y.param || x.lengthSeconds != y.lengthSeconds || x.amount != y.amount ||
            x.points.size() != y.points.size())
            return false;
        for (std::size_t j = 0; j < x.points.size(); ++j)
            if (x.points[j].t != y.points[j].t || x.points[j].value != y.points[j].value ||
                x.points[j].curve != y.points[j].curve)
                return false;
    }
    return true;
}

// Everything a complete patch carries besides the parameter values, engine
// against engine.
void expectSameExtras(const SynthEngine& a, const SynthEngine& b) {
    // The sample and the random seed are not compared here; a test that sets them has to check
    // them itself.
    EXPECT_TRUE(sameRoutings(a, b));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(shape(a.lfoShapeTable(i)), shape(b.lfoShapeTable(i))) << "lfo " << i;
    for (int i = 0; i < 2; ++i) {
        // The slots are dereferenced without a null check, so these loop bounds must not go past
        // the slots the engine has.
        EXPECT_TRUE(sameMseg(*a.mseg(i), *b.mseg(i))) << "mseg " << i;
        EXPECT_TRUE(sameSteps(*a.stepSequence(i), *b.stepSequence(i))) << "steps " << i;
    }
    EXPECT_TRUE(sameMotions(a, b));
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(a.macroName(i), b.macroName(i));
    EXPECT_EQ(a.mpeEnabled(), b.mpeEnabled());
    EXPECT_EQ(a.scriptSource(), b.scriptSource());
    EXPECT_EQ(shape(a.volumeShape()), shape(b.volumeShape()));
}

// Uses expectations that do not stop the test, so one run reports every part that differs.
void expectSameSound(const SynthEngine& a, const SynthEngine& b) {
    EXPECT_EQ(values(a), values(b));
    expectSameExtras(a, b);
}

std::vector<float> risingRamp() {
    // The vector gets its full size first because the fill writes through a bare pointer.
    std::vector<float> r(lumo::dsp::kDrawnShapeSize);
    lumo::dsp::fillRisingRamp(r.data());
    return r;
}

// A patch with a scope and no stored values: applying it shows what the scope alone resets.
Patch sectionPatch(PatchScope scope) {
    Patch p;
    p.scope = scope;
    return p;
}

} // namespace

TEST(ApplyPatch, FilterPatchResetsExactlyTheFilterRows) {
    auto engine = busyEngine();
    const auto before = values(*engine);
    // A second, untouched engine built the same way stands for the state before the patch, because
    // expectSameExtras compares two engines.
    auto reference = busyEngine();
    // The last argument asks for the script to be loaded as well. Passing true shows that a
    // section patch leaves the script alone even then.
    applyPatch(*engine, sectionPatch(PatchScope::Filter), true);

    int reset = 0;
    for (int row = 0; row < kParamCount; ++row) {
        if (paramScope(row) == PatchScope::Filter) {
            EXPECT_EQ(engine->paramValue(row), def(row).defaultValue) << def(row).id;
            ++reset;
        } else {
            EXPECT_EQ(engine->paramValue(row), before[static_cast<std::size_t>(row)]) << def(row).id;
        }
    }
    // The count keeps the loop from passing when no row belongs to the filter section, and it
    // changes when a filter row is added or removed.
    EXPECT_EQ(reset, 22);
    // Routings, shapes, knob motions, the script and everything else stay.
    expectSameExtras(*engine, *reference);
}

TEST(ApplyPatch, ModulationPatchClearsRoutingsAndResetsEveryShape) {
    auto engine = busyEngine();
    const auto before = values(*engine);
    const auto volume = shape(engine->volumeShape());
    applyPatch(*engine, sectionPatch(PatchScope::Modulation), true);

    EXPECT_TRUE(engine->modMatrix().routings.empty());
    // The default of a drawn LFO shape is the rising ramp, not an empty or silent table.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(shape(engine->lfoShapeTable(i)), risingRamp()) << i;
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(lumo::dsp::Mseg::isDefault(*engine->mseg(i))) << i;
        EXPECT_TRUE(engine->stepSequence(i)->isDefault()) << i;
    }
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(engine->macroName(i), "");
    for (int row = 0; row < kParamCount; ++row) {
        // Splits the rows by their own section: modulation rows must be at their defaults, the
        // others exactly where they were before.
        const float want = paramScope(row) == PatchScope::Modulation ? def(row).defaultValue
                                                                      : before[static_cast<std::size_t>(row)];
        EXPECT_EQ(engine->paramValue(row), want) << def(row).id;
    }
    // What only a complete patch carries stays.
    EXPECT_EQ(engine->knobMotions().size(), 1u);
    EXPECT_TRUE(engine->mpeEnabled());
    EXPECT_EQ(engine->scriptSource(), "on note { }");
    EXPECT_EQ(shape(engine->volumeShape()), volume);
}

TEST(ApplyPatch, EffectsScopeAgainstSingleEffectScopes) {
    // A patch shape of the single value 0.5 is spread over the whole table, so the expected table
    // is constant.
    const std::vector<float> half(lumo::dsp::kDrawnShapeSize, 0.5f);
    const struct {
        PatchScope scope;
        std::vector<PatchScope> sections;  // sections whose rows go back to their defaults
        bool volumeShape;                  // the patch's volume shape is taken
    } cases[] = {
        {PatchScope::Effects,
         {PatchScope::Effects, PatchScope::AutoFilter, PatchScope::Distortion, PatchScope::Chorus, PatchScope::Delay,
          PatchScope::Reverb, PatchScope::Eq, PatchScope::VolumeShaper, PatchScope::Tape, PatchScope::Phaser,
          PatchScope::Flanger, PatchScope::Disperser, PatchScope::Texture, PatchScope::Stutter},
         true},
        {PatchScope::VolumeShaper, {PatchScope::VolumeShaper}, true},
        {PatchScope::Chorus, {PatchScope::Chorus}, false},
        {PatchScope::Distortion, {PatchScope::Distortion}, false},
        {PatchScope::Stutter, {PatchScope::Stutter}, false},
    };
    for (const auto& c : cases) {
        auto engine = busyEngine();
        const auto before = values(*engine);
        const auto volume = shape(engine->volumeShape());
        Patch patch = sectionPatch(c.scope);
        // Each case carries a shape, including Chorus, Distortion and Stutter, so the scope alone
        // decides whether it is taken.
        patch.volumeShaper = {0.5f};
        applyPatch(*engine, patch, true);
        for (int row = 0; row < kParamCount; ++row) {
            // paramScope names the one section a row belongs to. Effects has to list the
            // single-effect sections one by one because their rows do not report Effects itself.
            const bool covered = std::find(c.sections.begin(), c.sections.end(), paramScope(row)) != c.sections.end();
            EXPECT_EQ(engine->paramValue(row), covered ? def(row).defaultValue : before[static_cast<std::size_t>(row)])
                << "scope " << static_cast<int>(c.scope) << ", " << def(row).id;
        }
        EXPECT_EQ(shape(engine->volumeShape()), c.volumeShape ? half : volume) << static_cast<int>(c.scope);
        EXPECT_EQ(engine->modMatrix().routings.size(), 2u);

        // Without a shape of its own, a patch that carries the volume shaper
        // puts the falling ramp back.
        auto plain = busyEngine();
        // This needs a fresh busy engine, since the first one may already have taken the patch's
        // shape. For a scope that does not carry the volume shaper, the drawn shape stays and the
        // default check is false.
        applyPatch(*plain, sectionPatch(c.scope), true);
        EXPECT_EQ(plain->isDefaultVolumeShape(), c.volumeShape) << static_cast<int>(c.scope);
    }
}

TEST(ApplyPatch, StoredValuesAreRoundedAsTheParameterStoreRoundsThem) {
    const struct { const char* id; float value; } cases[] = {
        {"osc1_unison", 2.5f},        // stepped: half away from zero, 3
        {"osc1_semi", -2.5f},         // -3
        {"filt_type", 3.4f},          // a choice: 3
        {"osc1_wt_pos", 0.25f},       // continuous: as stored
        {"filt_cutoff", 99999.0f},    // beyond the range: its maximum
        {"osc1_octave", -1.0e30f},    // its minimum
    };
    auto engine = makeEngine();
    Patch patch;
    for (const auto& c : cases) patch.parameters.push_back({c.id, c.value});
    applyPatch(*engine, patch, false);
    for (const auto& c : cases) {
        const int row = paramIndexForId(c.id);
        // Compares with clampParamValue rather than a literal, so applying a patch and setting a
        // parameter cannot drift apart in how they round.
        EXPECT_EQ(engine->paramValue(row), clampParamValue(row, c.value)) << c.id;
    }
    // Pins one result to a plain number, because the comparison above would also pass if
    // clampParamValue itself rounded wrongly.
    EXPECT_EQ(engine->paramValue(ParamRow::osc1_unison), 3.0f);

    // A value that is no number leaves the row at its default; an unknown id is skipped.
    auto busy = busyEngine();
    // The engine is busy on purpose: its cutoff starts away from the default, so finding the
    // default afterwards shows that the row was reset and the NaN was not stored. On a fresh
    // engine the check would prove nothing.
    Patch odd;
    odd.parameters = {{"filt_cutoff", std::numeric_limits<float>::quiet_NaN()}, {"no_such_row", 1.0f}};
    applyPatch(*busy, odd, false);
    EXPECT_EQ(busy->paramValue(ParamRow::filt_cutoff), def(ParamRow::filt_cutoff).defaultValue);
}

TEST(ApplyPatch, SectionPatchSetsStoredValuesOfOtherSections) {
    auto engine = busyEngine();
    Patch patch = sectionPatch(PatchScope::Chorus);
    // The scope limits what is reset, not which stored values are set. The cutoff lies outside the
    // chorus section, yet 700 reaches the engine.
    patch.parameters = {{"chorus_mix", 0.3f}, {"filt_cutoff", 700.0f}};
    applyPatch(*engine, patch, false);
    EXPECT_EQ(engine->paramValue(paramIndexForId("chorus_mix")), 0.3f);
    EXPECT_EQ(engine->paramValue(ParamRow::filt_cutoff), 700.0f);
}

TEST(ApplyPatch, MacroValuesWinOverStoredMacroRows) {
    auto engine = makeEngine();
    Patch patch;
    // The row says 0.9 while the macro list says 0.2 for the same macro. The engine must end at
    // 0.2, so the macro list has to be written after the stored rows.
    patch.parameters = {{"macro2", 0.9f}};
    patch.macros = {0.1f, 0.2f, 0.3f, 0.4f};
    patch.macroNames = {"A", "", "C", ""};
    applyPatch(*engine, patch, false);
    EXPECT_EQ(engine->paramValue(ParamRow::macro1), 0.1f);
    EXPECT_EQ(engine->paramValue(ParamRow::macro2), 0.2f);
    EXPECT_EQ(engine->paramValue(ParamRow::macro4), 0.4f);
    EXPECT_EQ(engine->macroName(0), "A");
    EXPECT_EQ(engine->macroName(2), "C");
}

TEST(ApplyPatch, RoutingsWithoutASourceOrTargetAreDropped) {
    auto engine = makeEngine();
    Patch patch;
    patch.modRoutings = {
        {"lfo1", "filt_cutoff", 0.5f, "global", false, 0.0f},
        {"unknown", "filt_cutoff", 0.5f, "global", false, 0.0f},
        {"LFO1", "filt_cutoff", 0.5f, "global", false, 0.0f},   // names are exact
        {"modenv1", "no_such_row", 0.5f, "per_voice", false, 0.0f},
        {"modenv1", "osc2_level", -2.0f, "per_voice", false, -3.0f},  // depth and slew clamped by the matrix
        {"velocity", "filt_reso", 0.3f, "per_note_capture", false, 5.0f},
        {"lfo2", "osc1_tune", 0.2f, "sideways", true, 0.0f},    // unknown scope text is global
    };
    applyPatch(*engine, patch, false);
    const auto& routings = engine->modMatrix().routings;
    // Entries 1, 2 and 3 of the seven are dropped, so entries 0, 4, 5 and 6 become routings 0 to
    // 3. The second one shows the clamping: depth -2 becomes -1 and slew -3 becomes 0.
    ASSERT_EQ(routings.size(), 4u);
    EXPECT_EQ(routings[0].source, 0u);
    EXPECT_EQ(routings[1].scope, 1u);
    EXPECT_EQ(routings[1].depth, -1.0f);
    EXPECT_EQ(routings[1].slewMs, 0.0f);
    EXPECT_EQ(routings[2].scope, 2u);
    EXPECT_EQ(routings[3].scope, 0u);
    EXPECT_TRUE(routings[3].audioRate);

    // Capturing turns the scope numbers back into text. The unknown "sideways" was stored as
    // global, so it comes back as "global" and the original word is gone.
    const Patch captured = capturePatch(*engine, PatchScope::Complete, true);
    ASSERT_EQ(captured.modRoutings.size(), 4u);
    const char* scopes[4] = {"global", "per_voice", "per_note_capture", "global"};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(captured.modRoutings[i].scope, scopes[i]);
    EXPECT_EQ(captured.modRoutings[1].source, "modenv1");
    EXPECT_EQ(captured.modRoutings[1].target, "osc2_level");
}

TEST(ApplyPatch, RoutingsPastTheLimitAreLeftOut) {
    // Unknown routings do not count towards the limit; the first
    // kMaxRoutings that name a source and a row play, in order.
    const std::size_t limit = lumo::dsp::ModMatrix::kMaxRoutings;
    Patch patch;
    patch.modRoutings.push_back({"unknown", "filt_cutoff", 0.5f, "global", false, 0.0f});
    // The depth marks each routing's place in the list, repeating every 100 entries, so a skipped
    // or reordered routing shows up as a wrong depth.
    for (std::size_t i = 0; i < limit + 300; ++i)
        patch.modRoutings.push_back({"macro1", "filt_cutoff", static_cast<float>(i % 100) / 100.0f, "global", false, 0.0f});
    auto engine = makeEngine();
    // A routing set beforehand must be replaced. If the patch's list were appended instead, the
    // first depth would be 0.5 rather than 0.
    engine->addRouting(0, ParamRow::filt_reso, 0.5f, 0, false, 0.0f);
    applyPatch(*engine, patch, false);
    const auto& routings = engine->modMatrix().routings;
    ASSERT_EQ(routings.size(), limit);
    for (std::size_t i = 0; i < limit; ++i)
        ASSERT_EQ(routings[i].depth, static_cast<float>(i % 100) / 100.0f) << i;
    // Only routings that name a source and a row are counted: limit + 300 of them minus the limit
    // leaves 300. Counting the unknown one as well would give 301.
    EXPECT_EQ(preparePatch(patch).routings.beyondLimit, 300u);
}

// Preparing does the work that grows with the patch; installing then sets
// values and swaps buffers only: it allocates nothing, however many
// routings, knob motions, points or long names the patch carries, and it
// leaves the engine as applying the patch does.
TEST(ApplyPatch, InstallingAPreparedPatchAllocatesNothing) {
    // Captured without skipping defaults, so the patch lists every row as well as the busy
    // engine's other parts.
    Patch patch = capturePatch(*busyEngine(), PatchScope::Complete, false);
    patch.script.clear();
    for (std::size_t i = 0; i < 10000; ++i)
        patch.modRoutings.push_back({i % 2 ? "lfo3" : "modenv2", "filt_cutoff", 0.01f, "per_voice", false, 3.0f});
    // The same row is listed many times over, also after its captured value. Both ways of applying
    // have to settle on the same one, which the comparison of all values below checks.
    for (std::size_t i = 0; i < 2000; ++i) patch.parameters.push_back({"filt_reso", 0.001f * static_cast<float>(i % 500)});
    patch.msegs.push_back({0, {}});
    patch.msegs.back().shape.points.assign(5000, lumo::dsp::MsegPoint{0.5f, 0.25f, 0.0f});
    patch.knobMotions.push_back({"filt_cutoff", 1.5f, 0.5f, {{0.0f, -1.0f, 0.0f}, {1.0f, 1.0f, 0.0f}}});
    // The name is too long for a string to keep inline, so copying it during the install would
    // allocate and be counted.
    patch.macroNames[1] = std::string(300, 'n');

    auto applied = makeEngine();
    applyPatch(*applied, patch, false);

    // The target already holds routings and names of its own, so the install has old contents to
    // hand back.
    auto installed = busyEngine();
    PreparedPatch prepared = preparePatch(patch);
    {
        // The counter lives only around the install, because preparing before it and comparing
        // after it do allocate.
        orvanta::test::AllocationCounter counter;
        installPreparedPatch(*installed, prepared);
        EXPECT_EQ(counter.count(), 0u);
    }
    EXPECT_EQ(values(*installed), values(*applied));
    EXPECT_TRUE(sameRoutings(*installed, *applied));
    EXPECT_EQ(installed->modMatrix().routings.size(), lumo::dsp::ModMatrix::kMaxRoutings);
    // Of the 5000 points put on MSEG 0 only 64 are kept.
    EXPECT_EQ(installed->mseg(0)->points.size(), 64u);
    EXPECT_EQ(installed->macroName(1), patch.macroNames[1]);
    // What the engine held before comes back for freeing after the lock.
    EXPECT_EQ(prepared.routings.routings.size(), 2u);
    // The exchange goes both ways: after the install, prepared holds the busy engine's two
    // routings and its old macro names. It no longer describes the patch, so it must not be taken
    // for it afterwards.
    EXPECT_EQ(prepared.macroNames[0], "Bite");
    const Patch a = capturePatch(*installed, PatchScope::Complete, false);
    const Patch b = capturePatch(*applied, PatchScope::Complete, false);
    EXPECT_EQ(a.knobMotions.size(), b.knobMotions.size());
    EXPECT_EQ(a.msegs.size(), b.msegs.size());
    EXPECT_EQ(a.lfoShapes.size(), b.lfoShapes.size());
    EXPECT_EQ(a.stepSeqs.size(), b.stepSeqs.size());
    EXPECT_EQ(a.volumeShaper, b.volumeShaper);
}

// Applied motions hold their points in increasing time, the first of them up
// to the engine's limit, whatever order the patch lists them in.
TEST(ApplyPatch, KnobMotionPointsGoInTimeOrderUpToTheLimit) {
    // Ten points more than the limit, so some have to be left out.
    const std::size_t count = lumo::dsp::kKnobMotionMaxPoints + 10;
    Patch patch;
    patch.knobMotions.push_back({"filt_cutoff", 1.0f, 1.0f, {}});
    // Counts down from count - 1 to 0; testing before the decrement lets an unsigned index stop at
    // 0 without wrapping. The points therefore enter the patch latest first.
    for (std::size_t i = count; i-- > 0;)
        patch.knobMotions[0].points.push_back({static_cast<float>(i) / 100.0f, static_cast<float>(i % 3) - 1.0f, 0.0f});
    auto engine = makeEngine();
    applyPatch(*engine, patch, false);
    ASSERT_EQ(engine->knobMotions().size(), 1u);
    const auto& points = engine->knobMotions()[0].points;
    ASSERT_EQ(points.size(), lumo::dsp::kKnobMotionMaxPoints);
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Sorting has to come before cutting. If the list were cut first, the ten earliest points
        // would be lost and the first time would be 0.10 instead of 0. The time and the value both
        // follow from i, so a point whose fields got mixed up is caught as well.
        EXPECT_EQ(points[i].t, static_cast<float>(i) / 100.0f) << i;
        EXPECT_EQ(points[i].value, static_cast<float>(i % 3) - 1.0f) << i;
    }
}

TEST(ApplyPatch, KnobMotionsKeepOnlyKnobMotionRowsAndPlayableValues) {
    auto engine = makeEngine();
    Patch patch;
    patch.knobMotions = {
        {"filt_cutoff", 0.0f, 0.5f, {{0.0f, -1.0f, 0.0f}, {1.0f, 1.0f, 0.0f}}},  // length 0 plays over 1 s
        {"filt_type", 2.0f, 1.0f, {{0.0f, 0.0f, 0.0f}}},                         // not a knob-motion row
        {"no_such_row", 2.0f, 1.0f, {}},
        {"osc2_level", std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
         {{-0.5f, 3.0f, std::numeric_limits<float>::quiet_NaN()}, {2.0f, -7.0f, 9.0f}}},
    };
    applyPatch(*engine, patch, false);
    // The second and third entries name no usable row and are dropped, so the fourth becomes
    // motion 1.
    ASSERT_EQ(engine->knobMotions().size(), 2u);
    EXPECT_EQ(engine->knobMotions()[0].param, static_cast<std::uint32_t>(ParamRow::filt_cutoff));
    EXPECT_EQ(engine->knobMotions()[0].lengthSeconds, 1.0f);
    EXPECT_EQ(engine->knobMotions()[0].amount, 0.5f);
    const auto& odd = engine->knobMotions()[1];
    // Numbers that are not finite are replaced: a NaN length becomes 1 second, an infinite amount
    // 0 and a NaN curve 0. Finite ones are limited: times to 0..1, so -0.5 becomes 0 and 2 becomes
    // 1, and values to -1..1, so 3 becomes 1 and -7 becomes -1. A curve of 9 becomes 1.
    EXPECT_EQ(odd.lengthSeconds, 1.0f);
    EXPECT_EQ(odd.amount, 0.0f);
    ASSERT_EQ(odd.points.size(), 2u);
    EXPECT_EQ(odd.points[0].t, 0.0f);
    EXPECT_EQ(odd.points[0].value, 1.0f);
    EXPECT_EQ(odd.points[0].curve, 0.0f);
    EXPECT_EQ(odd.points[1].t, 1.0f);
    EXPECT_EQ(odd.points[1].value, -1.0f);
    EXPECT_EQ(odd.points[1].curve, 1.0f);

    // Applying again replaces the list rather than adding to it.
    applyPatch(*engine, patch, false);
    EXPECT_EQ(engine->knobMotions().size(), 2u);
}

TEST(ApplyPatch, ScriptLoadsOnlyForCompletePatchesAndCanComeAfterTheLock) {
    auto engine = busyEngine();
    Patch patch;
    patch.script = "on block { }";
    // The live engine's form: everything but the script under the lock...
    applyPatch(*engine, patch, false);
    // With false as its last argument, applyPatch leaves the old script in place even though the
    // patch carries another one.
    EXPECT_EQ(engine->scriptSource(), "on note { }");
    // ...and the script after it.
    applyPatchScript(*engine, patch);
    EXPECT_EQ(engine->scriptSource(), "on block { }");

    // An empty text loads the empty script.
    applyPatch(*engine, Patch{}, true);
    EXPECT_EQ(engine->scriptSource(), "");

    // Section patches never touch the script.
    engine->setScript("kept");
    for (PatchScope s : {PatchScope::Oscillators, PatchScope::Modulation, PatchScope::Effects, PatchScope::Tape}) {
        Patch section = sectionPatch(s);
        // The section patch has a text of its own, so an unchanged script is due to the scope and
        // not to an empty text. Both ways of loading a script are tried, the flag and the separate
        // call.
        section.script = "replaced";
        applyPatch(*engine, section, true);
        applyPatchScript(*engine, section);
        EXPECT_EQ(engine->scriptSource(), "kept") << static_cast<int>(s);
    }
}

TEST(CapturePatch, DefaultPatchCapturesToNothing) {
    // Starting from a busy engine makes this a test of applying too: anything the empty patch
    // failed to reset would turn up in the capture.
    auto engine = busyEngine();
    applyPatch(*engine, Patch{}, true);
    const Patch p = capturePatch(*engine, PatchScope::Complete, true);
    EXPECT_EQ(p.version, 6u);
    EXPECT_EQ(p.scope, PatchScope::Complete);
    EXPECT_TRUE(p.parameters.empty());
    EXPECT_TRUE(p.modRoutings.empty());
    EXPECT_TRUE(p.lfoShapes.empty());
    EXPECT_TRUE(p.msegs.empty());
    EXPECT_TRUE(p.stepSeqs.empty());
    EXPECT_TRUE(p.knobMotions.empty());
    EXPECT_TRUE(p.volumeShaper.empty());
    // Macro values have their own list besides the parameter rows, and it is filled even when
    // defaults are skipped, so it is checked for zeros rather than for being empty.
    for (float m : p.macros) EXPECT_EQ(m, 0.0f);
    for (const auto& n : p.macroNames) EXPECT_EQ(n, "");
    EXPECT_FALSE(p.mpeEnabled);
    EXPECT_EQ(p.script, "");

    // Without skipping, every row is there in row order.
    const Patch full = capturePatch(*engine, PatchScope::Complete, false);
    ASSERT_EQ(full.parameters.size(), static_cast<std::size_t>(kParamCount));
    // With nothing skipped, the position in the list equals the row index.
    for (int row = 0; row < kParamCount; ++row) {
        EXPECT_EQ(full.parameters[static_cast<std::size_t>(row)].id, def(row).id);
        EXPECT_EQ(full.parameters[static_cast<std::size_t>(row)].value, def(row).defaultValue);
    }
}

TEST(CapturePatch, ApplyingACaptureReproducesTheEngine) {
    auto source = busyEngine();
    // A few rows back at their defaults: capture skips them, and apply must
    // still put them back on an engine that had them elsewhere.
    for (int row : {ParamRow::filt_cutoff, ParamRow::osc1_unison, ParamRow::macro3})
        source->setParameter(static_cast<std::uint32_t>(row), def(row).defaultValue);

    const Patch captured = capturePatch(*source, PatchScope::Complete, true);
    EXPECT_EQ(captured.modRoutings.size(), 2u);
    EXPECT_EQ(captured.lfoShapes.size(), 1u);
    EXPECT_EQ(captured.msegs.size(), 1u);
    EXPECT_EQ(captured.stepSeqs.size(), 1u);
    EXPECT_EQ(captured.knobMotions.size(), 1u);
    // The engine was given two values, but the capture holds the full table of 256, not the points
    // that were drawn.
    EXPECT_EQ(captured.volumeShaper.size(), 256u);
    EXPECT_EQ(captured.macroNames[0], "Bite");
    EXPECT_TRUE(captured.mpeEnabled);
    EXPECT_EQ(captured.script, "on note { }");

    // On the fresh engine the rows skipped by the capture are already at their defaults; on the
    // busy one applying has to put them back.
    for (bool busyTarget : {false, true}) {
        auto target = busyTarget ? busyEngine() : makeEngine();
        // Without this, the busy target would already hold the same script as the source, and a
        // script that was never loaded would go unnoticed.
        target->setScript("other");
        applyPatch(*target, captured, true);
        expectSameSound(*source, *target);
    }

    // The same for each section onto an engine that differs everywhere: the
    // section's rows come across, what the section does not carry stays.
    for (std::uint32_t s = 1; s < kPatchScopeCount; ++s) {
        const auto scope = static_cast<PatchScope>(s);
        auto target = makeEngine();
        applyPatch(*target, capturePatch(*source, scope, true), true);
        for (int row = 0; row < kParamCount; ++row) {
            // patchScopeCovers answers for a whole patch scope, so Effects also covers the rows of
            // the single effects, where paramScope would name only each row's own section.
            const float want = patchScopeCovers(scope, row) ? source->paramValue(row) : def(row).defaultValue;
            EXPECT_EQ(target->paramValue(row), want) << "scope " << s << ", " << def(row).id;
        }
        const bool modulation = scope == PatchScope::Modulation;
        EXPECT_EQ(target->modMatrix().routings.size(), modulation ? 2u : 0u) << s;
        // Slot 1 is the one that differs from the default in the source. Slot 0 would be equal for
        // every scope and show nothing.
        EXPECT_EQ(sameMseg(*target->mseg(1), *source->mseg(1)), modulation) << s;
        const bool volume = scope == PatchScope::Effects || scope == PatchScope::VolumeShaper;
        // The target starts with the default shape and the source has a drawn one, so the two are
        // equal only if the capture carried it across.
        EXPECT_EQ(shape(target->volumeShape()) == shape(source->volumeShape()), volume) << s;
        EXPECT_TRUE(target->knobMotions().empty());
        EXPECT_EQ(target->scriptSource(), "");
    }
}

// The live engine's model of the patch is a patch model: no voices, never
// prepared. Loaded, edited and captured, it answers every reader as the
// rendering engine that holds the same patch.
TEST(CapturePatch, APatchModelHoldsWhatARenderingEngineHolds) {
    auto source = busyEngine();
    auto model = std::make_unique<SynthEngine>(nullptr, lumo::dsp::EngineRole::PatchModel);
    EXPECT_EQ(source->role(), lumo::dsp::EngineRole::Renders);
    EXPECT_EQ(model->role(), lumo::dsp::EngineRole::PatchModel);
    EXPECT_TRUE(model->voicePool().empty());

    applyPatch(*model, capturePatch(*source, PatchScope::Complete, true), true);
    // The patch goes from the source through a capture into the model, so this covers both
    // directions at once.
    expectSameSound(*source, *model);
    EXPECT_FALSE(model->isDefaultVolumeShape());
    EXPECT_EQ(model->tailSeconds(), source->tailSeconds());
    for (const bool scripted : {false, true})
        EXPECT_EQ(model->wantedModuleBuffers(nullptr, lumo::dsp::RowMask{}, scripted),
                  source->wantedModuleBuffers(nullptr, lumo::dsp::RowMask{}, scripted));
    EXPECT_EQ(model->voicesInUseNow(), 0u);
    EXPECT_EQ(model->activeVoiceCount(), 0);

    // The edits the main thread makes in place, made on both.
    auto sample = std::make_shared<lumo::dsp::SampleBuffer>();
    // Both channels have as many values as length says; keep the three in step when changing the
    // size.
    sample->left.assign(16, 0.5f);
    sample->right = sample->left;
    sample->length = 16;
    for (SynthEngine* engine : {source.get(), model.get()}) {
        // Removing routing 0 moves the other one to index 0, so the depth set next applies to the
        // former second routing. The added routing brings the count back to two.
        engine->removeRouting(0);
        engine->setRoutingDepth(0, 0.125f);
        engine->addRouting(2, ParamRow::osc1_level, 0.75f, 0, false, 3.0f);
        engine->setKnobMotion({ParamRow::osc1_wt_pos, 1.0f, 0.5f, {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}}});
        // Resets the one LFO shape that had been drawn, so the later captures carry none.
        engine->resetLfoShape(2);
        engine->setSample(1, sample);
        engine->setRandomSeed(99);
    }
    expectSameSound(*source, *model);
    // Compares the shared pointers, not the audio: the model must hold the very buffer it was
    // given.
    EXPECT_EQ(model->sample(1), sample);
    EXPECT_EQ(model->randomSeed(), 99u);

    // What a save reads from the model brings the source's patch back.
    auto target = makeEngine();
    // The capture is taken from the model and the comparison made with the source, so an edit the
    // model had lost would show here.
    applyPatch(*target, capturePatch(*model, PatchScope::Complete, true), true);
    expectSameSound(*source, *target);
}

TEST(CapturePatch, SectionCapturesCarryOnlyTheirPart) {
    auto engine = busyEngine();
    // Runs from 0, so the complete scope is checked by the same rules as the sections.
    for (std::uint32_t s = 0; s < kPatchScopeCount; ++s) {
        const auto scope = static_cast<PatchScope>(s);
        const Patch p = capturePatch(*engine, scope, false);
        EXPECT_EQ(p.scope, scope);
        std::size_t covered = 0;
        // With defaults not skipped, the capture must list each covered row, and this counts how
        // many there are.
        for (int row = 0; row < kParamCount; ++row) covered += patchScopeCovers(scope, row) ? 1 : 0;
        EXPECT_EQ(p.parameters.size(), covered) << s;
        const bool modulation = scope == PatchScope::Complete || scope == PatchScope::Modulation;
        EXPECT_EQ(p.modRoutings.size(), modulation ? 2u : 0u) << s;
        EXPECT_EQ(p.macroNames[0], modulation ? "Bite" : "") << s;
        EXPECT_EQ(p.mpeEnabled, scope == PatchScope::Complete) << s;
        // Three scopes carry the volume shape, while MPE, knob motions and the script belong to
        // the complete patch alone.
        const bool volume =
            scope == PatchScope::Complete || scope == PatchScope::Effects || scope == PatchScope::VolumeShaper;
        EXPECT_EQ(p.volumeShaper.empty(), !volume) << s;
        EXPECT_EQ(p.knobMotions.size(), scope == PatchScope::Complete ? 1u : 0u) << s;
        EXPECT_EQ(p.script, scope == PatchScope::Complete ? "on note { }" : "") << s;
    }
}

} // namespace patch_apply_test
} // namespace
