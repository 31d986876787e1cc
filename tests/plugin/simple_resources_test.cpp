// The simple mode's built-in knowledge: the character maps and the timbre
// index read from their embedded texts, and the effect catalogue.
#include "plugin/core/simple/simple_resources.h"

#include "engine/param_address.h"
#include "engine/param_table.h"
#include "presets/assets/factory_audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {
namespace simple_resources_test {

using namespace lumo::instrument;

namespace {

// The cast gives the unsigned type that ParamValue rows and routing targets are compared in, so
// the expectations below never mix signed and unsigned operands.
std::uint32_t row(const char* id) { return static_cast<std::uint32_t>(paramIndexForId(id)); }

// Searches the loaded maps by key and hands back a reference into that list. ADD_FAILURE does not
// stop the caller, so a missing key still needs something to return: the empty map, whose zero
// steps then trip the caller's size assertion before a step is indexed.
const CharacterMap& mapOf(const char* key) {
    for (const CharacterMapEntry& e : characterMaps())
        if (e.key == key) return e.map;
    // Static, so that the returned reference stays valid after the function ends.
    static const CharacterMap kNone;
    ADD_FAILURE() << "no map " << key;
    return kNone;
}

// Keeps order and duplicates, so comparing two results checks the sequence of the rows as well as
// which rows are there.
std::vector<std::uint32_t> rowsOf(const std::vector<ParamValue>& values) {
    std::vector<std::uint32_t> rows;
    for (const ParamValue& v : values) rows.push_back(v.row);
    return rows;
}

// A missing row is recorded as a failure here, and the test carries on with -1, so one missing row
// does not hide the results for the others.
float valueIn(const std::vector<ParamValue>& values, std::uint32_t r) {
    for (const ParamValue& v : values)
        if (v.row == r) return v.value;
    ADD_FAILURE() << "row " << r << " missing";
    return -1.0f;
}

} // namespace

// Pins the built-in maps to literal values. The order of the two keys is part of the expectation,
// and the size is asserted first because the next lines index both entries.
TEST(SimpleResources, CharacterMapsReadWithTheirStepsInOrder) {
    ASSERT_EQ(characterMaps().size(), 2u);
    EXPECT_EQ(characterMaps()[0].key, "tone");
    EXPECT_EQ(characterMaps()[1].key, "density");
    struct Case {
        const char* key;
        const char* name;
        std::vector<const char*> labels;
        std::vector<const char*> ids;
        std::vector<std::vector<float>> values;  // per step, in the order of ids
    };
    // Values follow the order of the ids beside them, not the row order of the parameter table.
    // Tone's third step, for example, reads as filt_type 2, filt_cutoff 5000 and filt_reso 0.15.
    const Case cases[] = {
        {"tone", "Tone", {"Glass", "Clear", "Warm", "Dark", "Murky"}, {"filt_type", "filt_cutoff", "filt_reso"},
         {{1, 16000, 0.3f}, {1, 10000, 0.1f}, {2, 5000, 0.15f}, {2, 2000, 0.2f}, {2, 800, 0.35f}}},
        {"density", "Density", {"Mono", "Thin", "Warm", "Thick", "Wall"}, {"osc1_unison", "osc1_detune"},
         {{1, 0}, {2, 8}, {4, 15}, {8, 25}, {16, 50}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const CharacterMap& map = mapOf(c.key);
        EXPECT_EQ(map.name, c.name);
        // Fatal on a mismatch, because the loop uses the map's step number to index the labels and
        // values of the case.
        ASSERT_EQ(map.steps.size(), c.labels.size());
        for (std::size_t s = 0; s < map.steps.size(); ++s) {
            EXPECT_EQ(map.steps[s].label, c.labels[s]);
            EXPECT_TRUE(map.steps[s].routings.empty());
            ASSERT_EQ(map.steps[s].values.size(), c.ids.size());
            // The text names parameters by id, but a loaded step must list them by ascending row.
            // The values are therefore looked up by row below instead of being compared by
            // position.
            EXPECT_TRUE(std::is_sorted(map.steps[s].values.begin(), map.steps[s].values.end(),
                                       [](const ParamValue& a, const ParamValue& b) { return a.row < b.row; }));
            for (std::size_t k = 0; k < c.ids.size(); ++k)
                EXPECT_FLOAT_EQ(valueIn(map.steps[s].values, row(c.ids[k])), c.values[s][k]) << c.ids[k];
        }
    }
}

// Checks the index in three passes: names and order against a literal list, references against the
// wavetable catalogue and the parameter table, then a few exact values.
TEST(SimpleResources, TimbreIndexNamesFactoryWavetablesAndRealRows) {
    const TimbreIndex& index = timbreIndex();
    const std::vector<std::pair<const char*, std::vector<const char*>>> expected = {
        {"Analog", {"Stack", "Saw", "Square"}},
        {"Digital", {"Morph"}},
        {"Bass", {"Sub Bass", "Saw Bass"}},
        {"Texture", {"Noise Wash", "Shimmer"}},
        {"FM Bass", {"Kick Bass", "Bell Stab", "Metallic Pluck", "DX Growl"}},
    };
    ASSERT_EQ(index.categories.size(), expected.size());
    // Collects the known wavetable ids so that a timbre naming a table outside the factory set
    // fails by name, rather than only when someone picks it.
    std::set<std::string_view> catalogue;
    for (const FactoryWavetable& w : factoryWavetables()) catalogue.insert(w.id);
    for (std::size_t c = 0; c < expected.size(); ++c) {
        const TimbreCategory& category = index.categories[c];
        EXPECT_EQ(category.name, expected[c].first);
        ASSERT_EQ(category.timbres.size(), expected[c].second.size());
        for (std::size_t t = 0; t < category.timbres.size(); ++t) {
            const Timbre& timbre = category.timbres[t];
            SCOPED_TRACE(timbre.name);
            EXPECT_EQ(timbre.name, expected[c].second[t]);
            EXPECT_TRUE(catalogue.count(timbre.wavetable)) << timbre.wavetable;
            // An empty brightness map passes, since the loop then has nothing to check; Sub Bass
            // below is such a timbre.
            for (const float v : timbre.brightnessMap) EXPECT_TRUE(v >= 0.0f && v <= 1.0f);
            for (const ParamValue& v : timbre.extraParams) {
                // Must come before the range check and be fatal: the next line uses the row as an
                // index into paramDefs.
                ASSERT_LT(v.row, static_cast<std::uint32_t>(kParamCount));
                EXPECT_TRUE(v.value >= paramDefs[v.row].min && v.value <= paramDefs[v.row].max) << paramDefs[v.row].id;
            }
        }
    }
    // Spot values, including the empty lists of a sine bass.
    const Timbre& sub = index.categories[2].timbres[0];
    EXPECT_EQ(sub.wavetable, "factory:sine");
    EXPECT_FLOAT_EQ(sub.subLevel, 0.8f);
    EXPECT_TRUE(sub.brightnessMap.empty());
    EXPECT_TRUE(sub.harshnessMap.empty());
    EXPECT_TRUE(sub.extraParams.empty());
    // Digital / Morph, the counterpart of the plain sine: a second oscillator, a start position in
    // the middle of the table and a full five-point brightness map.
    const Timbre& morph = index.categories[1].timbres[0];
    EXPECT_TRUE(morph.osc2Enabled);
    EXPECT_FLOAT_EQ(morph.defaultWtPosition, 0.5f);
    EXPECT_EQ(morph.brightnessMap, (std::vector<float>{0.1f, 0.3f, 0.5f, 0.8f, 1.0f}));
    const Timbre& kick = index.categories[4].timbres[0];
    // Sorted by id: amp_attack, amp_decay, amp_release, amp_sustain, fm_depth, fm_mode.
    ASSERT_EQ(kick.extraParams.size(), 6u);
    // Looked up by row, so these two checks do not depend on where the entries sit in the list.
    EXPECT_FLOAT_EQ(valueIn(kick.extraParams, row("fm_depth")), 0.6f);
    EXPECT_FLOAT_EQ(valueIn(kick.extraParams, row("amp_release")), 0.15f);
    EXPECT_EQ(index.categories[4].timbres[1].extraParams.size(), 8u);
}

// Holds the catalogue to the shape its users index by: a fixed order of ids, a bypass row of the
// right kind, a mix row where there is one, and variants that can be compared entry by entry.
TEST(SimpleResources, EffectCatalogueRowsExistAndVariantsShareTheirRows) {
    const std::vector<SimpleEffectEntry>& effects = simpleEffects();
    const std::vector<std::string> ids = {"space", "echo", "width", "sweep", "jet", "wobble_filter",
                                          "warmth", "grit", "glue", "pump", "tone_shape"};
    ASSERT_EQ(effects.size(), ids.size());
    for (std::size_t i = 0; i < effects.size(); ++i) {
        const SimpleEffectEntry& e = effects[i];
        SCOPED_TRACE(e.id);
        EXPECT_EQ(e.id, ids[i]);
        ASSERT_LT(e.bypassRow, static_cast<std::uint32_t>(kParamCount));
        EXPECT_EQ(paramDefs[e.bypassRow].kind, ParamKind::OnBypass);
        // Tone shape has no dry/wet mix, so its mix row must be kNoParam. Code that writes mix
        // rows has to test for that value before using it as an index.
        if (e.id == std::string("tone_shape")) {
            EXPECT_EQ(e.mixRow, static_cast<std::uint32_t>(kNoParam));
        } else {
            ASSERT_LT(e.mixRow, static_cast<std::uint32_t>(kParamCount));
            EXPECT_NE(std::string(paramDefs[e.mixRow].id).find("_mix"), std::string::npos);
        }
        // The lower bound also guarantees that variants[0], the reference for the comparison
        // below, exists.
        ASSERT_GE(e.variants.size(), 3u);
        ASSERT_LE(e.variants.size(), 5u);
        for (const SimpleEffectVariant& v : e.variants) {
            // Every variant must list the same rows in the same order as the first. A variant that
            // left one out would have no value of its own for that row, and entries could no
            // longer be paired by position.
            EXPECT_EQ(rowsOf(v.values), rowsOf(e.variants[0].values)) << v.name;
            for (const ParamValue& p : v.values)
                EXPECT_TRUE(p.value >= paramDefs[p.row].min && p.value <= paramDefs[p.row].max)
                    << v.name << " " << paramDefs[p.row].id << " " << p.value;
        }
    }
}

// Both lookups run while stderr is captured, so the messages can be compared whole. The second
// name is a real one cut short by a letter, which shows that a name must match in full and not
// merely as a prefix.
TEST(SimpleResources, MissingResourceIsReportedAndEmpty) {
    testing::internal::CaptureStderr();
    const std::string_view text = findSimpleResource("character_maps/movement.json");
    const std::string_view prefix = findSimpleResource("character_maps/tone.jso");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(text.empty());
    EXPECT_TRUE(prefix.empty());
    // An exact comparison: one line per failed lookup, in call order, and nothing else.
    EXPECT_EQ(err, "orvanta: R1IVIZ resource character_maps/movement.json is missing\n"
                   "orvanta: R1IVIZ resource character_maps/tone.jso is missing\n");
    EXPECT_FALSE(findSimpleResource("timbres/index.json").empty());
}

// The map text breaks off inside its steps array, after a complete name. The name must come back
// empty all the same, so a text that fails to parse leaves no partial result behind.
TEST(SimpleResources, TextsThatAreNotJsonGiveNothingAndSayWhy) {
    testing::internal::CaptureStderr();
    const CharacterMap map = parseCharacterMap("{\"name\": \"Tone\", \"steps\": [");
    const TimbreIndex index = parseTimbreIndex("");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(map.name.empty());
    EXPECT_TRUE(map.steps.empty());
    EXPECT_TRUE(index.categories.empty());
    EXPECT_EQ(err, "orvanta: a character map does not parse\norvanta: the timbre index does not parse\n");
}

TEST(SimpleResources, MapStepsTakeWhatTheyCanAndResolveMissingRows) {
    // Step A keeps only filt_reso: one id is unknown and the cutoff is a string. Step B loses
    // osc1_detune, because 1e300 is valid JSON but far beyond the range of a float. In step C the
    // routings from LFO9 and to "cutoff" are dropped, which leaves three of five. A bad entry
    // never costs its step.
    CharacterMap map = parseCharacterMap(R"({"name": "M", "steps": [
        {"label": "A", "params": {"filt_reso": 0.5, "no_such_param": 1, "filt_cutoff": "loud"}},
        {"label": "B", "params": {"filt_cutoff": 3000, "osc1_detune": 1e300}},
        {"label": "C", "params": {"filt_reso": 0.9}, "routings": [
            {"source": "ModEnv1", "target": "osc1_octave", "depth": 0.25, "scope": "PerVoice"},
            {"source": "LFO4", "target": "filt_cutoff", "scope": "PerNoteCapture"},
            {"source": "Macro3", "target": "filt_reso", "depth": -1, "scope": "perVoice"},
            {"source": "LFO9", "target": "filt_cutoff"},
            {"source": "LFO1", "target": "cutoff"}]}]})");
    ASSERT_EQ(map.steps.size(), 3u);
    EXPECT_EQ(rowsOf(map.steps[0].values), std::vector<std::uint32_t>{row("filt_reso")});
    EXPECT_EQ(rowsOf(map.steps[1].values), std::vector<std::uint32_t>{row("filt_cutoff")});
    const std::vector<MapRouting>& r = map.steps[2].routings;
    ASSERT_EQ(r.size(), 3u);
    // ModEnv1 is source 4, the same number the source name test expects.
    EXPECT_EQ(r[0].source, 4u);
    EXPECT_EQ(r[0].target, row("osc1_octave"));
    EXPECT_FLOAT_EQ(r[0].depth, 0.25f);
    EXPECT_EQ(r[0].scope, 1u);
    EXPECT_EQ(r[1].source, 3u);
    // The LFO4 routing gives no depth, and a missing depth reads as 0.
    EXPECT_EQ(r[1].depth, 0.0f);
    EXPECT_EQ(r[1].scope, 2u);
    EXPECT_EQ(r[2].source, 24u);
    // "perVoice" differs from "PerVoice" only in case, yet it yields scope 0 instead of 1: scope
    // names are matched exactly, and an unknown one falls back without dropping the routing.
    EXPECT_EQ(r[2].scope, 0u);

    // Works in place and gives each step the union of the rows used anywhere in the map, sorted by
    // row. Afterwards entry k means the same parameter in every step, so neighbouring steps can be
    // blended pairwise.
    resolveCharacterSteps(map);
    const std::vector<std::uint32_t> rows = {row("filt_cutoff"), row("filt_reso")};
    const float cutoffDefault = paramDefs[row("filt_cutoff")].defaultValue;
    const std::vector<std::vector<float>> expected = {
        {cutoffDefault, 0.5f},  // cutoff first set by a later step: the table default
        {3000.0f, 0.5f},        // reso carried from the step before
        {3000.0f, 0.9f},
    };
    for (std::size_t s = 0; s < 3; ++s) {
        EXPECT_EQ(rowsOf(map.steps[s].values), rows) << s;
        for (std::size_t k = 0; k < rows.size(); ++k)
            EXPECT_FLOAT_EQ(map.steps[s].values[k].value, expected[s][k]) << s << " " << k;
    }
}

TEST(SimpleResources, SourceNamesAreExact) {
    // The source numbers are not consecutive: Macro2 is 7 but Macro3 is 24, so they cannot be
    // computed from the digit in the name. 29 is the answer for a name that is not a source;
    // neither case nor a trailing space is forgiven.
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"LFO1", 0}, {"LFO4", 3}, {"ModEnv1", 4}, {"ModEnv2", 5}, {"Macro1", 6}, {"Macro2", 7},
        {"Macro3", 24}, {"Macro4", 25}, {"lfo1", 29}, {"LFO1 ", 29}, {"", 29}, {"Velocity", 29},
    };
    for (const auto& [name, source] : cases) EXPECT_EQ(characterMapSource(name), source) << name;
}

TEST(SimpleResources, MapWithoutStepsOrWrongKindsLoadsNothing) {
    EXPECT_TRUE(parseCharacterMap(R"({"name": "Empty", "steps": []})").steps.empty());
    EXPECT_TRUE(parseCharacterMap(R"({"name": "Odd", "steps": {"a": 1}})").steps.empty());
    // A step whose label and params have the wrong kinds still counts as a step; only the unusable
    // parts stay empty.
    const CharacterMap odd = parseCharacterMap(R"({"steps": [{"label": 3, "params": [1, 2]}]})");
    ASSERT_EQ(odd.steps.size(), 1u);
    EXPECT_TRUE(odd.steps[0].label.empty());
    EXPECT_TRUE(odd.steps[0].values.empty());
    // The same leniency for timbres: a category without a list has none, and an empty object still
    // makes a timbre, one with no wavetable name. Code using parsed entries must expect empty
    // fields.
    const TimbreIndex index = parseTimbreIndex(R"({"categories": [{"name": "Empty"}, {"timbres": [{}]}]})");
    ASSERT_EQ(index.categories.size(), 2u);
    EXPECT_TRUE(index.categories[0].timbres.empty());
    ASSERT_EQ(index.categories[1].timbres.size(), 1u);
    EXPECT_TRUE(index.categories[1].timbres[0].wavetable.empty());
}

} // namespace simple_resources_test
} // namespace
