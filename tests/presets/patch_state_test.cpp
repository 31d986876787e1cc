/*
 * Checks that patches survive being written to preset and session bytes and read back, and pins
 * the exact text, diagnostics and fallback values on the way. Small helpers wrap the two
 * directions: presetBytes turns a record and a bundle into bytes, readText feeds text to one of
 * two readers. A PresetRecord goes along with the patch through these calls and holds the
 * document, which is how members the build does not know reach the next write. Comparing whole
 * texts makes member order, number spelling and layout part of what is fixed here.
 */
#include "patch_state_support.h"
#include "presets_test_support.h"
#include "../documents/doc_test_support.h"

#include "documents/instance.h"
#include "documents/json_writer.h"
#include "documents/package.h"
#include "presets/patch_state.h"
#include "presets/patch_state_kept.h"
#include "presets/assets/asset_blobs.h"
#include "tests/documents/zip_builder.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/comma_locale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {
namespace patch_state_test {

namespace {

using namespace lumo::instrument;
using lumo::doc::Diagnostics;
using lumo::doc::Severity;
using lumo::json::Value;
using doctest::codes;
using doctest::compact;
using doctest::parseOrFail;
using Bytes = std::vector<std::uint8_t>;
using Codes = std::vector<std::string>;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A failed write is recorded as a test failure and comes back as empty bytes, so the caller can go
// on without dereferencing an empty optional.
Bytes packageBytes(const lumo::doc::Package& package) {
    Diagnostics diags;
    auto bytes = lumo::doc::writePackage(package, diags);
    EXPECT_TRUE(bytes.has_value());
    EXPECT_TRUE(diags.empty());
    return bytes ? *bytes : Bytes{};
}

// The record is both input and output: its document supplies what the bundle does not hold, and
// afterwards it describes what was written. A fresh record therefore tests the bundle alone, while
// a record that was just read tests saving again.
Bytes presetBytes(PresetRecord& record, const PatchBundle& bundle, std::string_view id = "my-preset") {
    Diagnostics diags;
    const lumo::doc::Package package = writePresetDocument(record, bundle, id, diags);
    // The message is built only when the check fails, and then diags has at least one entry for
    // front() to return.
    EXPECT_TRUE(diags.empty()) << codes(diags).front();
    return packageBytes(package);
}

// The readers differ in the scopes they take: with factory set, a section scope such as filter
// loads; without it, only a whole instrument does.
std::optional<PatchBundle> readText(PresetRecord& record, const std::string& text, Diagnostics& diags,
                                    bool factory = false) {
    const Bytes bytes = bytesOf(text);
    return factory ? readFactoryPatchBytes(record, bytes.data(), bytes.size(), diags)
                   : readPatchBytes(record, bytes.data(), bytes.size(), diags);
}

// Takes JSON members without the outer braces. The joining comma is added only when there are
// some, because a trailing comma would make the bare document invalid JSON.
std::string instance(const std::string& members) {
    return R"({"kind":"instance","spec":"1.0","plugin":"orvanta","scope":"complete")" +
           (members.empty() ? std::string() : "," + members) + "}";
}

// Refers into the record, so it shows what the last read or write left there and must not outlive
// the record.
const Value& stateOf(const PresetRecord& record) { return record.document.state; }

// ---- round trips ---------------------------------------------------------------

TEST(PatchStateRoundTrip, DefaultPatchReadsBackAsInit) {
    // Name and mode are set to what the reader gives for a document with nothing else in it, so
    // that the bundle can equal the one read back.
    PatchBundle bundle;
    bundle.patch.name = "Init";
    bundle.patch.savedFromMode = "advanced";
    PresetRecord record;
    const Bytes first = presetBytes(record, bundle);
    // The whole text is compared, so member order, indentation and the closing newline are fixed.
    // The empty params and state show that values at their defaults are not written. A new member
    // or another pluginVersion changes this string.
    EXPECT_EQ(std::string(first.begin(), first.end()), R"({
  "kind": "instance",
  "spec": "1.0",
  "id": "my-preset",
  "plugin": "orvanta",
  "formatVersion": 1,
  "pluginVersion": "0.7.4",
  "scope": "complete",
  "meta": {
    "name": "Init",
    "category": "",
    "tags": []
  },
  "params": {},
  "state": {},
  "hints": {
    "savedFromMode": "advanced"
  }
}
)");
    PresetRecord again;
    Diagnostics diags;
    const auto read = readPatchBytes(again, first.data(), first.size(), diags);
    ASSERT_TRUE(read);
    EXPECT_TRUE(diags.empty());
    statetest::expectSamePatch(bundle, *read);
    // Writes through the record that did the reading; equal bytes mean that the read neither lost
    // nor added anything in the document.
    EXPECT_EQ(presetBytes(again, *read), first);
}

// read(write(p)) == p field by field, and writing what was read gives the
// same bytes, for patches that use every field a document carries.
TEST(PatchStateRoundTrip, RandomPatchesThroughPresetFiles) {
    statetest::PatchGenerator generator(20261212);
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE("patch " + std::to_string(i));
        const PatchBundle bundle = generator.next();
        // One record for writing and another for reading: with a shared one, something missing
        // from the bytes could still be there from the write.
        PresetRecord record;
        const Bytes first = presetBytes(record, bundle, "p" + std::to_string(i));
        PresetRecord reread;
        Diagnostics diags;
        // The generator also draws section scopes, which readPatchBytes refuses, so this goes
        // through the factory reader.
        const auto read = readFactoryPatchBytes(reread, first.data(), first.size(), diags);
        ASSERT_TRUE(read);
        EXPECT_EQ(codes(diags), Codes{});
        statetest::expectSamePatch(bundle, *read);
        EXPECT_EQ(reread.presetName, bundle.patch.name);
        EXPECT_EQ(presetBytes(reread, *read, "p" + std::to_string(i)), first);
        // A failed check inside expectSamePatch does not leave this loop, so it is ended here, at
        // the first bad patch, instead of repeating similar failures up to 200 times.
        if (::testing::Test::HasFailure()) break;
    }
}

// A host that set a decimal-comma locale changes no byte of a preset, and
// what is written under it reads back.
TEST(PatchStateRoundTrip, PresetBytesIgnoreTheProcessLocale) {
    // The plain bytes have to be written before the comma locale is set up below; the same bundles
    // are then written again and compared with them. A number formatted through the locale would
    // come out as 0,5 instead of 0.5 and break the JSON.
    statetest::PatchGenerator generator(31);
    std::vector<PatchBundle> bundles;
    std::vector<Bytes> plain;
    for (int i = 0; i < 20; ++i) {
        bundles.push_back(generator.next());
        PresetRecord record;
        plain.push_back(presetBytes(record, bundles.back()));
    }
    const orvanta::test::CommaLocale comma;
    ORVANTA_REQUIRE_COMMA_LOCALE(comma);
    for (std::size_t i = 0; i < bundles.size(); ++i) {
        SCOPED_TRACE("patch " + std::to_string(i));
        PresetRecord record;
        const Bytes bytes = presetBytes(record, bundles[i]);
        EXPECT_EQ(bytes, plain[i]);
        PresetRecord reread;
        Diagnostics diags;
        const auto read = readFactoryPatchBytes(reread, bytes.data(), bytes.size(), diags);
        ASSERT_TRUE(read);
        EXPECT_EQ(codes(diags), Codes{});
        statetest::expectSamePatch(bundles[i], *read);
    }
}

// Sends generated patches through the session form after taking out what a session does not carry,
// and also checks what travels beside the patch: preset key, edited flag, seed and recorded motif.
TEST(PatchStateRoundTrip, RandomPatchesThroughSessionState) {
    statetest::PatchGenerator generator(7);
    for (int i = 0; i < 60; ++i) {
        SCOPED_TRACE("patch " + std::to_string(i));
        PatchBundle bundle = generator.next();
        // Overwrites the drawn scope, because readPatchBytes loads nothing but a whole instrument.
        bundle.patch.scope = PatchScope::Complete;
        // A session carries no preset motif and no meta: the name travels as
        // the preset name of the provenance.
        bundle.patch.auditionMotif.reset();
        bundle.patch.category.clear();
        bundle.patch.complexity.clear();
        bundle.patch.tags.clear();
        // The index spreads the combinations: odd patches have a preset key and a recorded motif,
        // and every third one is marked as edited. Patch 3 has all of these and patch 2 has none.
        const SessionProvenance provenance{i % 2 ? "user:pads/" + std::to_string(i) : "", bundle.patch.name, i % 3 == 0};
        std::optional<AuditionMotif> recorded;
        if (i % 2) recorded = AuditionMotif{4.0, {{0.0, 1.0, 60, 0.8f}, {1.5, 0.5, 64, 1.0f}}};
        PresetRecord record;
        Diagnostics diags;
        const auto first = writeSessionState(record, bundle, provenance, 0x0123456789abcdefULL, diags, recorded);
        ASSERT_TRUE(first);
        PresetRecord reread;
        const auto read = readPatchBytes(reread, first->data(), first->size(), diags);
        ASSERT_TRUE(read);
        // The same list was handed to the write and the read, so this covers the diagnostics of
        // both.
        EXPECT_EQ(codes(diags), Codes{});
        statetest::expectSamePatch(bundle, *read);
        EXPECT_EQ(reread.presetKey, provenance.presetKey);
        EXPECT_EQ(reread.edited, provenance.edited);
        EXPECT_EQ(reread.document.seed, 0x0123456789abcdefULL);
        // Compares presence alone; the notes of the motif are covered by the byte comparison after
        // the second write.
        ASSERT_EQ(reread.recordedMotif.has_value(), recorded.has_value());
        // No seed is passed, so the writer uses the one in the record. The bytes can match the
        // first write only if the seed and the recorded motif were read into reread.
        const auto second = writeSessionState(reread, *read, provenance, std::nullopt, diags, reread.recordedMotif);
        ASSERT_TRUE(second);
        EXPECT_EQ(*second, *first);
        if (::testing::Test::HasFailure()) break;
    }
}

// ---- what the reader reports -------------------------------------------------

struct ReadCase {
    const char* name;
    std::string text;
    // Chooses readFactoryPatchBytes instead of readPatchBytes.
    bool factory;
    // Whether a patch comes back. In this table the refused cases end with an error, while the
    // ones that read have warnings or nothing.
    bool reads;
    std::vector<lumo::doc::Diagnostic> expected;  // severity, code, file (empty), path, message
};

// The file stays empty here and in error(), since the cases read bare text and the loop expects no
// file name.
lumo::doc::Diagnostic warning(std::string code, std::string path, std::string message) {
    return {Severity::Warning, std::move(code), "", std::move(path), std::move(message)};
}
lumo::doc::Diagnostic error(std::string code, std::string path, std::string message) {
    return {Severity::Error, std::move(code), "", std::move(path), std::move(message)};
}

// Each case lists its diagnostics in full and in order, so a missing, extra or moved one fails. A
// parameter that is neither number nor text gives two: one for its type and one for being left at
// its default. With several such parameters, the type warnings all come first.
TEST(PatchStateRead, DiagnosticsTable) {
    // Sixty-four hex digits have the form of a SHA-256, so this reference is well formed and
    // merely names audio that is not there. References of the wrong form have a case of their own.
    const std::string hash(64, 'a');
    const std::vector<ReadCase> cases = {
        {"wrong plugin",
         R"({"kind":"instance","spec":"1.0","plugin":"Other Synth","scope":"complete"})", false, false,
         {error("wrong-plugin", "/plugin", "An instance of Other Synth, not Orvanta")}},
        {"scope with a capital",
         R"({"kind":"instance","spec":"1.0","plugin":"orvanta","scope":"Complete"})", false, false,
         {error("unsupported-scope", "/scope", "Not a scope this build knows: Complete")}},
        {"unknown scope even for factory presets",
         R"({"kind":"instance","spec":"1.0","plugin":"orvanta","scope":"effect_nothing"})", true, false,
         {error("unsupported-scope", "/scope", "Not a scope this build knows: effect_nothing")}},
        {"section scope where a whole instrument loads",
         R"({"kind":"instance","spec":"1.0","plugin":"orvanta","scope":"filter"})", false, false,
         {error("unsupported-scope", "/scope", "Only a whole instrument loads here, not filter")}},
        {"section scope for factory presets",
         R"({"kind":"instance","spec":"1.0","plugin":"orvanta","scope":"filter"})", true, true, {}},
        {"no plugin at all reads",
         R"({"kind":"instance","spec":"1.0","scope":"complete"})", false, true,
         {warning("instance-without-plugin", "/plugin", "An instance names its plugin")}},
        {"unknown parameter",
         instance(R"("params":{"osc9_level":0.5})"), false, true,
         {warning("unknown-param", "/params/osc9_level", "Not an Orvanta parameter in this build; kept")}},
        {"parameter ids compare exactly",
         instance(R"("params":{"FILT_TYPE":"mg-low24"})"), false, true,
         {warning("unknown-param", "/params/FILT_TYPE", "Not an Orvanta parameter in this build; kept")}},
        {"choice in the wrong case",
         instance(R"("params":{"filt_type":"MG-LOW24"})"), false, true,
         {warning("unknown-choice", "/params/filt_type", "\"MG-LOW24\" is not one of its choices; left at its default")}},
        {"text for a number row",
         instance(R"("params":{"filt_cutoff":"2200"})"), false, true,
         {warning("unknown-choice", "/params/filt_cutoff", "\"2200\" is not one of its choices; left at its default")}},
        {"bool value",
         instance(R"("params":{"filt_cutoff":true})"), false, true,
         {warning("wrong-type", "/params/filt_cutoff", "Expected a value or choice id; kept as written, not applied"),
          warning("bad-value", "/params/filt_cutoff", "Neither a number nor a choice; left at its default")}},
        {"null and object values",
         instance(R"("params":{"filt_cutoff":null,"filt_reso":{}})"), false, true,
         {warning("wrong-type", "/params/filt_cutoff", "Expected a value or choice id; kept as written, not applied"), warning("wrong-type", "/params/filt_reso", "Expected a value or choice id; kept as written, not applied"),
          warning("bad-value", "/params/filt_cutoff", "Neither a number nor a choice; left at its default"),
          warning("bad-value", "/params/filt_reso", "Neither a number nor a choice; left at its default")}},
        {"key with a slash kept as spelled",
         instance(R"("params":{"a/b~c":1})"), false, true,
         {warning("unknown-param", "/params/a/b~c", "Not an Orvanta parameter in this build; kept")}},
        {"routing from an unknown source",
         instance(R"("state":{"routings":{"lfo9>filt_cutoff":{"source":"lfo9","target":"filt_cutoff","depth":0.5}}})"),
         false, true,
         {warning("unknown-routing", "/state/routings/lfo9>filt_cutoff", "Its source or target is not in this build; skipped")}},
        {"routing to an unknown target, and one that is no object",
         instance(R"("state":{"routings":{"x":{"source":"lfo1","target":"nowhere"},"y":3}})"), false, true,
         {warning("unknown-routing", "/state/routings/x", "Its source or target is not in this build; skipped"),
          warning("unknown-routing", "/state/routings/y", "Its source or target is not in this build; skipped")}},
        {"missing asset",
         instance(R"("assets":{"osc1.table":"asset:)" + hash + R"("})"), false, true,
         {warning("asset-missing", "/assets/osc1.table", "The imported audio is missing or does not read; it plays the default")}},
        {"assets that are no references leave their slots empty",
         instance(R"("assets":{"osc1.table":"bundled:x","osc2.table":7,"osc1.sample":"factory:"})"), false, true,
         {warning("bad-asset-ref", "/assets/osc1.table", "Expected factory:<name> or asset:<sha256>; kept as written, not loaded"), warning("bad-asset-ref", "/assets/osc2.table", "Expected factory:<name> or asset:<sha256>; kept as written, not loaded"), warning("bad-asset-ref", "/assets/osc1.sample", "Expected factory:<name> or asset:<sha256>; kept as written, not loaded")}},
        {"numbers no float holds",
         instance(R"("state":{"routings":{"k":{"source":"lfo1","target":"filt_cutoff","depth":1e300}},"volumeShaper":[0.5,-1e39]})"),
         false, true,
         {warning("bad-number", "/state/routings/k/depth", "Not a number this value can hold; read as absent"),
          warning("bad-number", "/state/volumeShaper/1", "Not a number this value can hold; read as absent")}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        PresetRecord record;
        // A marker: a refused read must leave it, while a successful one may replace it.
        record.presetName = "before";
        Diagnostics diags;
        const auto read = readText(record, c.text, diags, c.factory);
        EXPECT_EQ(read.has_value(), c.reads);
        // The lengths must agree before the loop, which uses the same index for both lists.
        ASSERT_EQ(diags.size(), c.expected.size()) << (diags.empty() ? "" : codes(diags).front());
        for (std::size_t i = 0; i < diags.size(); ++i) {
            EXPECT_EQ(diags[i].severity, c.expected[i].severity);
            EXPECT_EQ(diags[i].code, c.expected[i].code);
            EXPECT_EQ(diags[i].path, c.expected[i].path);
            EXPECT_EQ(diags[i].message, c.expected[i].message);
            EXPECT_EQ(diags[i].file, "");
        }
        // A refused document leaves the record as it was.
        if (!c.reads) {
            EXPECT_EQ(record.presetName, "before");
        }
    }
}

// The record starts with a preset key, an edited flag and a motif, and the read has to clear them.
// Otherwise a record used for a second document would carry the provenance of the first one along.
TEST(PatchStateRead, BareDocumentIsTheDefaultPatchNamedInit) {
    PresetRecord record;
    record.presetKey = "user:x/y";
    record.edited = true;
    record.recordedMotif = AuditionMotif{4.0, {{0.0, 1.0, 60, 0.8f}}};
    Diagnostics diags;
    const auto read = readText(record, instance(""), diags);
    ASSERT_TRUE(read);
    EXPECT_TRUE(diags.empty());
    PatchBundle expected;
    expected.patch.name = "Init";
    expected.patch.savedFromMode = "advanced";
    statetest::expectSamePatch(expected, *read);
    EXPECT_EQ(record.presetName, "Init");
    EXPECT_EQ(record.presetKey, "");
    EXPECT_FALSE(record.edited);
    EXPECT_FALSE(record.recordedMotif);
}

float paramIn(const PatchBundle& bundle, std::string_view id) {
    for (const PatchParam& p : bundle.patch.parameters)
        if (p.id == id) return p.value;
    // NaN stands for an id that is not in the list. As NaN equals nothing, EXPECT_EQ on the result
    // fails for a missing parameter whatever value was expected.
    return std::numeric_limits<float>::quiet_NaN();
}

// Covers how a written value becomes a stored one: a choice id is looked up, a number for a choice
// row is rounded (2.6 becomes 3), and a number out of range is held at the nearer end. None of
// these gives a diagnostic.
TEST(PatchStateRead, ParameterValues) {
    struct Case {
        std::string params;
        std::string id;
        float expected;
    };
    const int cutoff = paramIndexForId("filt_cutoff");
    const float cutoffMax = paramDefs[static_cast<std::size_t>(cutoff)].max;
    const float cutoffMin = paramDefs[static_cast<std::size_t>(cutoff)].min;
    // The osc1_octave case takes its minimum from row 2 by number, while filt_cutoff is looked up
    // by id, so that case depends on the order of the table.
    const std::vector<Case> cases = {
        {R"({"filt_type":"mg-low24"})", "filt_type", *valueForChoiceId(paramIndexForId("filt_type"), "mg-low24")},
        {R"({"filt_type":3})", "filt_type", 3.0f},
        {R"({"filt_type":2.6})", "filt_type", 3.0f},
        {R"({"filt_cutoff":1e9})", "filt_cutoff", cutoffMax},
        // beyond the float range: held at the end of the row's range, never infinite
        {R"({"filt_cutoff":1e300})", "filt_cutoff", cutoffMax},
        {R"({"filt_cutoff":-1e300})", "filt_cutoff", cutoffMin},
        {R"({"osc1_octave":-1e300})", "osc1_octave", paramDefs[2].min},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        PresetRecord record;
        Diagnostics diags;
        const auto read = readText(record, instance(R"("params":)" + c.params), diags);
        ASSERT_TRUE(read);
        EXPECT_TRUE(diags.empty());
        EXPECT_EQ(paramIn(*read, c.id), c.expected);
    }
    // Macros stand among the params of a document but land in the macros array, counted from one
    // there and from zero here: macro2 sets macros[1]. The 7 for macro4 is held at the maximum of
    // its row.
    PresetRecord record;
    Diagnostics diags;
    const auto read = readText(record, instance(R"("params":{"macro2":0.5,"macro4":7})"), diags);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->patch.parameters.empty());
    EXPECT_EQ(read->patch.macros[1], 0.5f);
    EXPECT_EQ(read->patch.macros[3], paramDefs[static_cast<std::size_t>(macroParamRows[3])].max);
}

// Values built in memory (a host's or tool's document, a damaged file read by
// a lenient parser) may be NaN or infinite: none of them reaches the patch.
TEST(PatchStateRead, NonFiniteValuesKeepTheirDefaults) {
    // JSON has no spelling for these values, so the text is parsed with ordinary numbers in their
    // places, and the bad ones are put into the tree afterwards.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const double bad : {nan, inf, -inf}) {
        Value root = parseOrFail(instance(R"("params":{"filt_cutoff":0,"macro1":0},
            "state":{"routings":{"k":{"source":"lfo1","target":"filt_cutoff","depth":0,"slewMs":0}},
                     "lfoShapes":{"lfo1":[0,1]},
                     "msegs":{"mseg1":{"points":{"p1":{"time":0,"value":0,"curve":0}}}},
                     "stepSeqs":{"stepseq1":{"values":[0],"length":0}},
                     "knobMotions":{"filt_cutoff":{"lengthSeconds":0,"amount":0,"points":{"p1":{"time":0}}}},
                     "volumeShaper":[0]})"));
        // params, and state below, refer into root, so these edits change the tree that is copied
        // into the package further down.
        Value& params = *root.find("params");
        params.set("filt_cutoff", Value::makeNumber(bad));
        params.set("macro1", Value::makeNumber(bad));
        Value& state = *root.find("state");
        Value& routing = *state.find("routings")->find("k");
        routing.set("depth", Value::makeNumber(bad));
        routing.set("slewMs", Value::makeNumber(bad));
        // The second of two points, so the path of its diagnostic ends in 1: list positions in
        // paths count from zero.
        state.find("lfoShapes")->find("lfo1")->items()[1] = Value::makeNumber(bad);
        state.find("msegs")->find("mseg1")->find("points")->find("p1")->set("value", Value::makeNumber(bad));
        Value& seq = *state.find("stepSeqs")->find("stepseq1");
        seq.find("values")->items()[0] = Value::makeNumber(bad);
        seq.set("length", Value::makeNumber(bad));
        Value& motion = *state.find("knobMotions")->find("filt_cutoff");
        motion.set("lengthSeconds", Value::makeNumber(bad));
        motion.set("amount", Value::makeNumber(bad));
        motion.find("points")->find("p1")->set("time", Value::makeNumber(bad));
        state.find("volumeShaper")->items()[0] = Value::makeNumber(bad);

        // A package built around the tree goes straight to readPatchFromPackage, without the step
        // through bytes, which could not carry such values.
        lumo::doc::Package package;
        package.document = root;
        PresetRecord record;
        Diagnostics diags;
        const auto read = readPatchFromPackage(record, package, diags);
        ASSERT_TRUE(read);
        const Patch& p = read->patch;
        // A bad number is treated as absent, so each field falls back to its own default, and not
        // all of these are zero: a step sequence gets length 16, a knob motion 1 second and amount
        // 1. Bad list entries become 0 and keep their place, so the LFO shape still has two
        // points.
        EXPECT_TRUE(p.parameters.empty());
        EXPECT_EQ(p.macros[0], 0.0f);
        ASSERT_EQ(p.modRoutings.size(), 1u);
        EXPECT_EQ(p.modRoutings[0].depth, 0.0f);
        EXPECT_EQ(p.modRoutings[0].slewMs, 0.0f);
        EXPECT_EQ(p.lfoShapes.at(0).points, (std::vector<float>{0.0f, 0.0f}));
        EXPECT_EQ(p.msegs.at(0).shape.points.at(0).value, 0.0f);
        EXPECT_EQ(p.stepSeqs.at(0).values[0], 0.0f);
        EXPECT_EQ(p.stepSeqs.at(0).length, 16);
        EXPECT_EQ(p.knobMotions.at(0).lengthSeconds, 1.0f);
        EXPECT_EQ(p.knobMotions.at(0).amount, 1.0f);
        EXPECT_EQ(p.knobMotions.at(0).points.at(0).t, 0.0f);
        EXPECT_EQ(p.volumeShaper, std::vector<float>{0.0f});
        // Bad values under params are reported as bad-value, those under state as bad-number. The
        // params come first.
        EXPECT_EQ(codes(diags), (Codes{"bad-value@/params/filt_cutoff", "bad-value@/params/macro1",
                                       "bad-number@/state/routings/k/depth", "bad-number@/state/routings/k/slewMs",
                                       "bad-number@/state/lfoShapes/lfo1/1",
                                       "bad-number@/state/msegs/mseg1/points/p1/value",
                                       "bad-number@/state/stepSeqs/stepseq1/values/0",
                                       "bad-number@/state/stepSeqs/stepseq1/length",
                                       "bad-number@/state/knobMotions/filt_cutoff/lengthSeconds",
                                       "bad-number@/state/knobMotions/filt_cutoff/amount",
                                       "bad-number@/state/knobMotions/filt_cutoff/points/p1/time",
                                       "bad-number@/state/volumeShaper/0"}));
        EXPECT_EQ(diags[0].message, "Not a finite number; left at its default");
    }
}

// Feeds in state members that are incomplete, out of range or of the wrong kind, and expects each
// to be filled in, held in range or skipped without a diagnostic.
TEST(PatchStateRead, StateMembers) {
    PresetRecord record;
    Diagnostics diags;
    const auto read = readText(record, instance(R"("state":{
        "routings":{"a":{"source":"lfo1","target":"filt_cutoff"}},
        "lfoShapes":{"lfo5":[1],"lfo0":[1],"lfo01":[0.25],"lfo99999999999":[1],"lfo2":"x"},
        "msegs":{"mseg1":{"points":{"p2":{"time":0.5},"p1":{"time":0}},"sustain":"p2","loopStart":"p1"},
                 "mseg2":{"points":{}},"mseg3":{"points":{}}},
        "stepSeqs":{"stepseq1":{"values":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20],"length":0},
                    "stepseq2":{"length":1e300},"stepseq3":{}},
        "knobMotions":{"not_a_param":{"points":[]}},
        "macroNames":{"macro2":"Bright","macro3":7},
        "script":"x","mpe":true,"effectTarget":"reverb"})"), diags);
    ASSERT_TRUE(read);
    EXPECT_TRUE(diags.empty()) << codes(diags).front();
    const Patch& p = read->patch;
    // Source and target are enough for a routing: the missing scope reads as global and the
    // missing depth as 0.
    ASSERT_EQ(p.modRoutings.size(), 1u);
    EXPECT_EQ(p.modRoutings[0].scope, "global");
    EXPECT_EQ(p.modRoutings[0].depth, 0.0f);
    // Of five shapes only lfo01 is left, which counts as lfo1 and so gets index 0. lfo0, lfo5 and
    // the huge number lie outside 1 to 4, and lfo2 holds text instead of a list.
    ASSERT_EQ(p.lfoShapes.size(), 1u);
    EXPECT_EQ(p.lfoShapes[0].lfo, 0u);
    EXPECT_EQ(p.lfoShapes[0].points, std::vector<float>{0.25f});
    // mseg3 is past the two that are read. The points of mseg1 are sorted by time, p1 before p2,
    // and sustain names its point by key, so "p2" becomes index 1.
    ASSERT_EQ(p.msegs.size(), 2u);
    ASSERT_EQ(p.msegs[0].shape.points.size(), 2u);
    EXPECT_EQ(p.msegs[0].shape.points[1].time, 0.5f);
    EXPECT_EQ(p.msegs[0].shape.sustain, 1);
    // loopStart names a point that exists, but without a loopEnd there is no loop, and both read
    // as -1.
    EXPECT_EQ(p.msegs[0].shape.loopStart, -1);
    EXPECT_EQ(p.msegs[0].shape.loopEnd, -1);
    EXPECT_TRUE(p.msegs[1].shape.points.empty());  // an empty list replaces the default shape
    // stepseq3 is past the two sequences. Of the twenty values of stepseq1 the first sixteen are
    // taken, so values[15] is 16, and its length of 0 is raised to 1.
    ASSERT_EQ(p.stepSeqs.size(), 2u);
    EXPECT_EQ(p.stepSeqs[0].values[15], 16.0f);
    EXPECT_EQ(p.stepSeqs[0].length, 1);
    EXPECT_EQ(p.stepSeqs[1].length, 16);  // 1e300 saturates at the top of 1..16
    // A motion is kept even when the table has no such parameter id. Its points are a list here
    // where an object is expected, and read as none.
    ASSERT_EQ(p.knobMotions.size(), 1u);
    EXPECT_EQ(p.knobMotions[0].param, "not_a_param");
    EXPECT_TRUE(p.knobMotions[0].points.empty());
    // macro3 holds a number instead of text, so its name stays empty.
    EXPECT_EQ(p.macroNames, (std::array<std::string, 4>{"", "Bright", "", ""}));
    EXPECT_EQ(p.script, "x");
    EXPECT_TRUE(p.mpeEnabled);
    EXPECT_EQ(p.effectTarget, "reverb");
}

// A knob motion keeps the first points in time up to what the engine plays;
// the reader says how many it left out.
TEST(PatchStateRead, KnobMotionPointsBeyondTheLimitAreLeftOut) {
    // Six points more than the reader takes, written in falling order of time. The point at time 0
    // comes last in the text, so the test fails if the list is cut before it is sorted.
    const std::size_t count = kMaxReadMotionPoints + 6;
    std::string points;
    // Comparing before decrementing lets i run from count - 1 down to 0 without wrapping around in
    // its unsigned type. Index 7 writes "p8" at time 0.07.
    for (std::size_t i = count; i-- > 0;) {  // written last point first
        if (!points.empty()) points += ",";
        points += "\"p" + std::to_string(i + 1) + "\":{\"time\":" + std::to_string(static_cast<double>(i) / 100.0) +
                  "}";
    }
    PresetRecord record;
    Diagnostics diags;
    const auto read =
        readText(record, instance(R"("state":{"knobMotions":{"filt_cutoff":{"points":{)" + points + "}}}}"), diags);
    ASSERT_TRUE(read);
    // One diagnostic stands for the whole list, not one for each point left out.
    EXPECT_EQ(codes(diags), Codes{"too-many-motion-points@/state/knobMotions/filt_cutoff/points"});
    ASSERT_EQ(read->patch.knobMotions.size(), 1u);
    const auto& taken = read->patch.knobMotions[0].points;
    ASSERT_EQ(taken.size(), kMaxReadMotionPoints);
    // The expected times repeat the division in double and the cast to float, so they can be
    // compared exactly. The ones missing at the end are the six latest.
    for (std::size_t i = 0; i < taken.size(); ++i)
        EXPECT_EQ(taken[i].t, static_cast<float>(static_cast<double>(i) / 100.0)) << i;
}

// The name is the first non-empty one of hints.presetName, meta.name and "Init", and a meta that
// is no object counts as none. The mode is beginner when hints.simple is present; the text
// "simple" as savedFromMode is no mode and reads as advanced. The name in the record has to follow
// the one in the patch.
TEST(PatchStateRead, NamesFromMetaAndHints) {
    struct Case {
        std::string members;
        std::string name;
        std::string mode;
    };
    const std::vector<Case> cases = {
        {R"("meta":{"name":"A"},"hints":{"presetName":"B"})", "B", "advanced"},
        {R"("meta":{"name":"A"},"hints":{"presetName":""})", "A", "advanced"},
        {R"("meta":{"name":""},"hints":{"simple":{}})", "Init", "beginner"},
        {R"("meta":"A","hints":{"savedFromMode":"simple"})", "Init", "advanced"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        PresetRecord record;
        Diagnostics diags;
        const auto read = readText(record, instance(c.members), diags);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->patch.name, c.name);
        EXPECT_EQ(record.presetName, c.name);
        EXPECT_EQ(read->patch.savedFromMode, c.mode);
        EXPECT_EQ(read->patch.savedFromSimple, c.mode == "beginner");
    }
}

TEST(PatchStateRead, Helpers) {
    struct KeyCase {
        std::string key;
        std::int32_t expected;
    };
    // Keys count from one and results from zero, with -1 for no match. Leading zeros are accepted,
    // but a sign, a trailing space or another letter case is not. Numbers above the count give -1,
    // and so do those too large for 32 bits, which must not wrap into the valid range.
    for (const KeyCase& c : std::vector<KeyCase>{{"lfo1", 0}, {"lfo4", 3}, {"lfo01", 0}, {"lfo0", -1}, {"lfo5", -1},
                                                 {"lfo", -1}, {"lfo-1", -1}, {"lfo+1", -1}, {"lfo1 ", -1}, {"LFO1", -1},
                                                 {"lfo2147483647", -1}, {"lfo2147483648", -1},
                                                 {"lfo0000000000000000000001", 0}, {"lfo99999999999", -1}})
        EXPECT_EQ(parseIndexedKey(c.key, "lfo", 4), c.expected) << c.key;
    // With the largest count an int32 holds, the key 2147483647 is still valid and gives
    // 2147483646, so the range check must not overflow at its upper end.
    EXPECT_EQ(parseIndexedKey("x2147483647", "x", 0x7FFFFFFF), 0x7FFFFFFE);

    std::vector<std::string> keys;
    // Points come back sorted by time, with keys in the same order. Points with equal times stay
    // in document order: a and d are both at 0, since d is no object and reads as a point at time
    // 0, and b and c are both at 1.
    const auto points = readCurvePoints(parseOrFail(R"({"b":{"time":1},"a":{"time":0,"value":0.5},"c":{"time":1,"curve":-1},"d":3})"), keys);
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "d", "b", "c"}));
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[0].value, 0.5f);
    EXPECT_EQ(points[3].curve, -1.0f);
    const Value sustain = Value::makeString("c");
    // The result is the position after sorting, 3 for "c", and so it can be used as an index into
    // points.
    EXPECT_EQ(pointIndexOf(keys, &sustain), 3);
    const Value other = Value::makeString("z");
    const Value number = Value::makeNumber(1);
    // A key that is not in the list, a value that is no text and a null pointer all mean that
    // there is no such point.
    EXPECT_EQ(pointIndexOf(keys, &other), -1);
    EXPECT_EQ(pointIndexOf(keys, &number), -1);
    EXPECT_EQ(pointIndexOf(keys, nullptr), -1);
    // Entries that are not numbers become 0 instead of being dropped, so the values after them
    // keep their positions.
    EXPECT_EQ(readFloatArray(parseOrFail(R"([1, "x", null, 0.3, true])")),
              (std::vector<float>{1.0f, 0.0f, 0.0f, 0.3f, 0.0f}));
}

// ---- audio ---------------------------------------------------------------------

Bytes monoBlob(int frames) {
    // Builds a ramp that rises from 0 in steps of 1/frames, the same on both channels, which makes
    // it mono audio. Ten frames give 0, 0.1 and so on up to 0.9.
    lumo::dsp::SampleBuffer buffer;
    buffer.length = frames;
    buffer.sampleRate = 48000.0;
    for (int i = 0; i < frames; ++i) buffer.left.push_back(static_cast<float>(i) / static_cast<float>(frames));
    buffer.right = buffer.left;
    return sampleBlob(buffer);
}

TEST(PatchStateAudio, ReferencesAndImportsBothWays) {
    PatchBundle bundle;
    Patch& p = bundle.patch;
    p.name = "Audio";
    p.wavetable1 = "factory:saw";
    p.wavetable2 = "factory_sample:breath";  // a sample reference on a wavetable slot
    p.sample1 = "factory_sample:breath";
    p.sample2 = "bundled:samples/osc2.f32";
    p.sample3 = "bundled:samples/osc3.f32";
    // Two slots share these bytes under different keys, and only osc2 gets a record below. This
    // covers storing equal audio once as well as saving an import that has no name or file.
    const Bytes blob = monoBlob(10);
    bundle.imports["samples/osc2.f32"] = blob;
    bundle.imports["samples/osc3.f32"] = blob;
    p.bundledSamples.push_back({"samples/osc2.f32", "take.wav", "Take", 10, 1, 48000.0});

    PresetRecord record;
    Diagnostics diags;
    const lumo::doc::Package package = writePresetDocument(record, bundle, "audio", diags);
    // A sample reference does not fit a wavetable slot, so the slot is saved as its default, and
    // one warning says so.
    EXPECT_EQ(codes(diags), Codes{"asset-not-saved@/assets/osc2.table"});
    EXPECT_EQ(diags[0].message, "The imported audio behind factory_sample:breath is gone; saved as the default");
    ASSERT_EQ(package.assets.size(), 1u);  // the same bytes once
    const std::string ref = "asset:" + package.assets[0].name;
    // In the document both kinds of factory audio are spelled factory:<name>, so
    // factory_sample:breath is written as factory:breath; the slot's key tells tables and samples
    // apart. The two imports have the same asset reference.
    EXPECT_EQ(compact(lumo::doc::writeInstance(record.document).find("assets") ? *lumo::doc::writeInstance(record.document).find("assets") : Value()),
              R"({"osc1.table":"factory:saw","osc2.table":"factory:analog_stack","osc1.sample":"factory:breath","osc2.sample":")" + ref +
                  R"(","osc3.sample":")" + ref + R"("})");
    // Names and files of imports travel in the state, apart from the audio. osc3 had no record, so
    // its entry holds empty texts.
    EXPECT_EQ(compact(*stateOf(record).find("imports")),
              R"({"osc2.sample":{"name":"Take","file":"take.wav"},"osc3.sample":{"name":"","file":""}})");

    const Bytes bytes = packageBytes(package);
    // Imported audio turns the file into a ZIP package; the default patch earlier in these tests
    // is written as plain JSON.
    ASSERT_TRUE(lumo::doc::isZip(bytes.data(), bytes.size()));
    PresetRecord reread;
    // The list still holds the warning from writing, which would otherwise fail the check after
    // the read.
    diags.clear();
    const auto read = readPatchBytes(reread, bytes.data(), bytes.size(), diags);
    ASSERT_TRUE(read);
    EXPECT_TRUE(diags.empty());
    // The reader turns the references back into their in-memory spelling, with factory_sample: or
    // bundled: according to the slot. osc2.table comes back as the default that was saved for it.
    EXPECT_EQ(read->patch.wavetable1, "factory:saw");
    EXPECT_EQ(read->patch.wavetable2, "factory:analog_stack");
    EXPECT_EQ(read->patch.sample1, "factory_sample:breath");
    EXPECT_EQ(read->patch.sample2, "bundled:samples/osc2.f32");
    EXPECT_EQ(read->patch.sample3, "bundled:samples/osc3.f32");
    // There are two records now although the bundle had one: the reader makes one for each import,
    // with length and rate from the audio itself.
    ASSERT_EQ(read->patch.bundledSamples.size(), 2u);
    EXPECT_EQ(read->patch.bundledSamples[0].name, "Take");
    EXPECT_EQ(read->patch.bundledSamples[0].sourceFile, "take.wav");
    EXPECT_EQ(read->patch.bundledSamples[1].length, 10u);
    EXPECT_EQ(read->patch.bundledSamples[1].sourceRate, 48000.0);
    EXPECT_EQ(read->imports.at("samples/osc3.f32"), blob);
}

// The two losses show up at different times. The missing bytes of osc2 are noticed while writing,
// and the default goes into the document, so the read finds nothing wrong there. The damaged bytes
// of osc1 are written as they are and found by the read, which sets that slot to its default and
// keeps no import for it.
TEST(PatchStateAudio, LostAndDamagedAudio) {
    PatchBundle bundle;
    bundle.patch.sample2 = "bundled:samples/osc2.f32";  // not in the imports map
    bundle.patch.wavetable1 = "bundled:wavetables/osc1.f32";
    bundle.imports["wavetables/osc1.f32"] = Bytes(100, 0);  // not whole frames: written, but does not read
    PresetRecord record;
    Diagnostics diags;
    const lumo::doc::Package package = writePresetDocument(record, bundle, "x", diags);
    EXPECT_EQ(codes(diags), Codes{"asset-not-saved@/assets/osc2.sample"});
    EXPECT_EQ(record.document.assets.back().value.string(), "factory:bowed_metal");
    const Bytes bytes = packageBytes(package);
    PresetRecord reread;
    diags.clear();
    const auto read = readPatchBytes(reread, bytes.data(), bytes.size(), diags);
    ASSERT_TRUE(read);
    EXPECT_EQ(codes(diags), Codes{"asset-missing@/assets/osc1.table"});
    EXPECT_EQ(read->patch.wavetable1, "factory:analog_stack");
    EXPECT_EQ(read->patch.sample2, "factory_sample:bowed_metal");
    EXPECT_TRUE(read->imports.empty());
}

// ---- writing -------------------------------------------------------------------

TEST(PatchStateWrite, RoutingsCurvesAndParameters) {
    PatchBundle bundle;
    Patch& p = bundle.patch;
    // One pair three times: keys in a JSON object have to differ, so the second and third get #2
    // and #3. The empty scope is written as global; audioRate and slewMs appear only on the
    // routing where they are set.
    p.modRoutings = {{"lfo1", "filt_cutoff", 0.3f, "", false, 0.0f},
                     {"lfo1", "filt_cutoff", -0.5f, "per_voice", true, 12.5f},
                     {"lfo1", "filt_cutoff", 1.0f, "global", false, 0.0f}};
    PatchMseg mseg;
    // Index 1 becomes the key mseg2, and sustain 2 becomes the point key p3. As there is no loop
    // start, the loop end of 3 is not written either.
    mseg.mseg = 1;
    mseg.shape.points = {{0, 0, 0}, {0.1f, 1, 0}, {0.2f, 0, 0}, {0.3f, 0, 0}};
    mseg.shape.sustain = 2;
    mseg.shape.loopStart = -1;
    mseg.shape.loopEnd = 3;
    p.msegs.push_back(mseg);
    p.knobMotions.push_back({"filt_cutoff", 2.0f, 0.5f, {{0, 0.25f, 0}, {1, -1, 0.5f}}});
    // Sequence 0 with zero values and a length of 4. The sixteen values are written in full
    // whatever the length is.
    p.stepSeqs.push_back({0, {}, 4});
    const int type = paramIndexForId("filt_type");
    p.parameters = {{"filt_type", 1.0f}, {"filt_type", 1e6f}, {"nothing", 3.0f}, {"macro1", 0.7f},
                    {"filt_cutoff", std::numeric_limits<float>::quiet_NaN()}};
    // Macros are written from this array. Just macros[1] is off its default, so macro2 appears
    // among the params and macro1 does not.
    p.macros = {0.0f, 0.25f, 0.0f, 0.0f};

    PresetRecord record;
    Diagnostics diags;
    writePatchState(record, bundle, diags);
    EXPECT_TRUE(diags.empty());
    // The same row twice: the later value in the first place; an index past
    // the choice list as a number; unknown ids, the macro rows of the list and
    // values that are not numbers are not written.
    ASSERT_EQ(record.document.params.size(), 2u);
    EXPECT_EQ(record.document.params[0].key, "filt_type");
    EXPECT_EQ(lumo::json::numberText(record.document.params[0].value), "1e+06");
    EXPECT_EQ(record.document.params[1].key, "macro2");
    // The earlier value 1 does have a choice id and would have been written as text, so the number
    // above can only come from the later value.
    EXPECT_TRUE(choiceIdForValue(type, 1.0f));
    const Value& state = stateOf(record);
    // Depths are written as short decimals that stand for the float: 0.3f appears as 0.3, not as
    // the longer digits it has as a double.
    EXPECT_EQ(compact(*state.find("routings")),
              R"({"lfo1>filt_cutoff":{"source":"lfo1","target":"filt_cutoff","depth":0.3,"scope":"global"},)"
              R"("lfo1>filt_cutoff#2":{"source":"lfo1","target":"filt_cutoff","depth":-0.5,"scope":"per_voice","audioRate":true,"slewMs":12.5},)"
              R"("lfo1>filt_cutoff#3":{"source":"lfo1","target":"filt_cutoff","depth":1,"scope":"global"}})");
    EXPECT_EQ(compact(*state.find("msegs")),
              R"({"mseg2":{"points":{"p1":{"time":0,"value":0,"curve":0},"p2":{"time":0.1,"value":1,"curve":0},)"
              R"("p3":{"time":0.2,"value":0,"curve":0},"p4":{"time":0.3,"value":0,"curve":0}},"sustain":"p3"}})");
    EXPECT_EQ(compact(*state.find("knobMotions")),
              R"({"filt_cutoff":{"lengthSeconds":2,"amount":0.5,"points":{"p1":{"time":0,"value":0.25,"curve":0},"p2":{"time":1,"value":-1,"curve":0.5}}}})");
    EXPECT_EQ(compact(*state.find("stepSeqs")),
              R"({"stepseq1":{"values":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"length":4}})");
}

// Takes one record through two session writes and then a preset write, to show which members
// belong to which form, and that the seed set by one write is still there for the next.
TEST(PatchStateWrite, SessionAndPresetMembers) {
    PatchBundle bundle;
    bundle.patch.name = "Glass Keys";
    bundle.patch.auditionMotif = AuditionMotif{2.0, {{0.0, 0.5, 60, 0.8f}}};
    PresetRecord record;
    // Seeds are written as sixteen hex digits, so 42 comes out as 000000000000002a.
    record.document.seed = 42;
    record.document.meta = parseOrFail(R"({"name":"old","author":"kept"})");
    Diagnostics diags;

    // With no seed passed, the 42 in the record is written. The preset key is empty, so there is
    // no provenance member. The id is made from the patch name, in lower case and with a hyphen
    // for the space.
    auto session = writeSessionState(record, bundle, {"", "", false}, std::nullopt, diags, std::nullopt);
    ASSERT_TRUE(session);
    Value doc = parseOrFail(std::string(session->begin(), session->end()));
    EXPECT_EQ(doc.stringOr("id", ""), "glass-keys");
    EXPECT_EQ(doc.stringOr("seed", ""), "000000000000002a");
    // A session leaves out meta even though the record holds one, and the patch's own motif is not
    // written as audition.
    EXPECT_FALSE(doc.find("meta"));
    EXPECT_FALSE(doc.find("audition"));
    EXPECT_FALSE(doc.find("provenance"));
    EXPECT_EQ(compact(*doc.find("hints")), R"({"savedFromMode":"advanced","presetName":""})");

    // The seed 7 replaces the 42 of the record, and the preset written at the end still has it.
    // The motif passed here is the recorded one, which goes under state and is separate from the
    // patch's auditionMotif.
    session = writeSessionState(record, bundle, {"factory:pads/glass", "Glass", true}, 7, diags,
                                AuditionMotif{4.0, {{0.0, 1.0, 60, 0.8f}}});
    doc = parseOrFail(std::string(session->begin(), session->end()));
    EXPECT_EQ(doc.stringOr("id", ""), "glass-keys");  // a set id stays
    EXPECT_EQ(doc.stringOr("seed", ""), "0000000000000007");
    EXPECT_EQ(compact(*doc.find("provenance")), R"({"preset":"factory:pads/glass","edited":true})");
    ASSERT_TRUE(doc.find("state")->find("auditionMotif"));

    // Name, category, tags and complexity come from the patch, while author, which the patch does
    // not set, stays. The patch has an empty complexity, so the "x" put in here has to disappear
    // from the written meta.
    record.document.meta = parseOrFail(R"({"name":"old","author":"kept","complexity":"x"})");
    const lumo::doc::Package preset = writePresetDocument(record, bundle, "glass-keys-2", diags);
    EXPECT_TRUE(diags.empty());
    const Value& written = preset.document;
    EXPECT_EQ(written.stringOr("id", ""), "glass-keys-2");
    // Provenance, the recorded motif under state and the presetName hint came into the record with
    // the session write. They describe a session and must not pass into a preset.
    EXPECT_FALSE(written.find("provenance"));
    EXPECT_FALSE(written.find("state")->find("auditionMotif"));
    EXPECT_FALSE(written.find("hints")->find("presetName"));
    EXPECT_EQ(compact(*written.find("meta")), R"({"name":"Glass Keys","author":"kept","category":"","tags":[]})");
    // In a preset, the patch's own motif is what the audition member holds.
    ASSERT_TRUE(written.find("audition"));
    EXPECT_EQ(written.stringOr("seed", ""), "0000000000000007");
}

// A document from a newer version: members this build does not know survive
// a read, an edit and a write, in their places.
TEST(PatchStateWrite, NewerDocumentKeepsWhatItDoesNotKnow) {
    // Known and unknown members are mixed on several levels: parameters, routings, indexes past
    // the last LFO, MSEG, sequence and macro, a hint, an asset slot and top-level members.
    const std::string text = R"({
  "kind": "instance",
  "spec": "1.0",
  "id": "future",
  "plugin": "orvanta",
  "formatVersion": 3,
  "pluginVersion": "2.0.0",
  "scope": "complete",
  "extensions": ["com.quorvale.future/1"],
  "meta": {"name": "Future", "category": "Pad", "tags": [], "mood": "calm"},
  "params": {"osc4_level": 0.5, "filt_cutoff": 1200, "future_knob": "wide"},
  "state": {
    "hologram": {"depth": 3},
    "routings": {
      "lfo9>filt_cutoff": {"source": "lfo9", "target": "filt_cutoff", "depth": 0.5, "scope": "global"},
      "lfo1>filt_cutoff": {"source": "lfo1", "target": "filt_cutoff", "depth": 0.25, "scope": "global", "curve": "s"},
      "lfo1>osc4_level": {"source": "lfo1", "target": "osc4_level", "depth": 1, "scope": "global"}
    },
    "lfoShapes": {"lfo5": [1, 0], "lfo1": [0.5]},
    "msegs": {"mseg3": {"points": {}}},
    "stepSeqs": {"stepseq3": {"length": 4}},
    "macroNames": {"macro1": "Cut", "macro5": "Extra"},
    "imports": {"osc3.table": {"name": "Glass", "file": "glass.wav"}}
  },
  "hints": {"savedFromMode": "advanced", "layout": "wide"},
  "assets": {"osc3.table": "factory:glass", "osc1.table": "factory:saw"},
  "ext": {"com.quorvale.future": {"x": 1}},
  "newTopLevel": [1, 2]
}
)";
    PresetRecord record;
    Diagnostics diags;
    auto read = readText(record, text, diags);
    ASSERT_TRUE(read);
    // Only the unknown parameters and routings are reported. The other members the build does not
    // know, such as hologram, lfo5 and macro5, are kept without a diagnostic.
    EXPECT_EQ(codes(diags), (Codes{"unknown-param@/params/osc4_level", "unknown-param@/params/future_knob",
                                   "unknown-routing@/state/routings/lfo9>filt_cutoff",
                                   "unknown-routing@/state/routings/lfo1>osc4_level"}));
    read->patch.macros[0] = 0.5f;  // the edit
    const lumo::doc::Package package = writePresetDocument(record, *read, "future", diags);
    const std::string written = lumo::json::dump(package.document);
    // Kept parameters, routings and macro names come before those written from the patch, so
    // filt_cutoff now follows future_knob, and the edited macro1 is last. formatVersion and
    // pluginVersion become those of this build. The routing it knows is written from the patch's
    // own fields, so the output has no curve member there.
    EXPECT_EQ(written, R"({
  "kind": "instance",
  "spec": "1.0",
  "id": "future",
  "plugin": "orvanta",
  "formatVersion": 1,
  "pluginVersion": "0.7.4",
  "scope": "complete",
  "extensions": ["com.quorvale.future/1"],
  "meta": {
    "name": "Future",
    "category": "Pad",
    "tags": [],
    "mood": "calm"
  },
  "params": {
    "osc4_level": 0.5,
    "future_knob": "wide",
    "filt_cutoff": 1200,
    "macro1": 0.5
  },
  "state": {
    "hologram": {
      "depth": 3
    },
    "routings": {
      "lfo9>filt_cutoff": {
        "source": "lfo9",
        "target": "filt_cutoff",
        "depth": 0.5,
        "scope": "global"
      },
      "lfo1>osc4_level": {
        "source": "lfo1",
        "target": "osc4_level",
        "depth": 1,
        "scope": "global"
      },
      "lfo1>filt_cutoff": {
        "source": "lfo1",
        "target": "filt_cutoff",
        "depth": 0.25,
        "scope": "global"
      }
    },
    "lfoShapes": {
      "lfo5": [1,0],
      "lfo1": [0.5]
    },
    "msegs": {
      "mseg3": {
        "points": {}
      }
    },
    "stepSeqs": {
      "stepseq3": {
        "length": 4
      }
    },
    "macroNames": {
      "macro5": "Extra",
      "macro1": "Cut"
    },
    "imports": {
      "osc3.table": {
        "name": "Glass",
        "file": "glass.wav"
      }
    }
  },
  "hints": {
    "savedFromMode": "advanced",
    "layout": "wide"
  },
  "assets": {
    "osc3.table": "factory:glass",
    "osc1.table": "factory:saw"
  },
  "ext": {
    "com.quorvale.future": {
      "x": 1
    }
  },
  "newTopLevel": [1,2]
}
)");
    // And once more: nothing moves.
    PresetRecord again;
    // This read goes through packed bytes instead of text. After the first save the kept members
    // already stand before the known ones, so a second save has nothing left to reorder and must
    // give the same text.
    diags.clear();
    const Bytes bytes = packageBytes(package);
    read = readPatchBytes(again, bytes.data(), bytes.size(), diags);
    ASSERT_TRUE(read);
    EXPECT_EQ(lumo::json::dump(writePresetDocument(again, *read, "future", diags).document), written);
}

TEST(PatchStateWrite, KeptRoutingKeyThatAWrittenOneTakes) {
    // A hand-edited key that does not match its content names the same pair
    // as a routing this build writes: both stay.
    PresetRecord record;
    Diagnostics diags;
    // The first entry is filed under lfo1>filt_cutoff, but its source lfo9 is unknown, so it is
    // kept as written. The entry x is a known routing, and the key made from its source and target
    // is that same lfo1>filt_cutoff.
    auto read = readText(record, instance(R"("state":{"routings":{"lfo1>filt_cutoff":{"source":"lfo9","target":"filt_cutoff"},)"
                                          R"("x":{"source":"lfo1","target":"filt_cutoff"}}})"), diags);
    ASSERT_TRUE(read);
    writePatchState(record, *read, diags);
    Codes keys;
    for (const auto& m : stateOf(record).find("routings")->members()) keys.push_back(m.key + "=" + m.value.stringOr("source", ""));
    // The written routing gets its regular key. The kept one gives way with a #2 but stays in
    // front, and its content is unchanged.
    EXPECT_EQ(keys, (Codes{"lfo1>filt_cutoff#2=lfo9", "lfo1>filt_cutoff=lfo1"}));
}

TEST(PatchStateWrite, RoutingsPastTheLimitAreKeptBehindTheWrittenOnes) {
    // The reader takes as many routings as the engine plays; the others are
    // kept as written, behind the ones this build writes, so the same ones
    // play again after a save and nothing is lost.
    const std::size_t limit = kMaxReadRoutings;
    // One unknown routing comes first, followed by 1027 known ones, r0 to r1026. Each of these has
    // its own number as slewMs, which shows later which of them were taken.
    std::string routings = R"("u":{"source":"lfo9","target":"filt_cutoff"})";
    for (std::size_t i = 0; i < limit + 3; ++i)
        routings += ",\"r" + std::to_string(i) + R"(":{"source":"macro1","target":"filt_reso","depth":0.5,"slewMs":)" +
                    std::to_string(i) + "}";
    PresetRecord record;
    Diagnostics diags;
    auto read = readText(record, instance(R"("state":{"routings":{)" + routings + "}}"), diags);
    ASSERT_TRUE(read);
    // The unknown u does not count toward the limit, so r0 to r1023 are taken and the last slew is
    // 1023.
    ASSERT_EQ(read->patch.modRoutings.size(), limit);
    EXPECT_EQ(read->patch.modRoutings.back().slewMs, static_cast<float>(limit - 1));
    EXPECT_EQ(codes(diags), (Codes{"unknown-routing@/state/routings/u", "too-many-routings@/state/routings"}));
    EXPECT_EQ(diags.back().message, "Orvanta plays the first 1024 routings; the other 3 are kept as written, not applied");

    Diagnostics writing;
    read->patch.modRoutings.erase(read->patch.modRoutings.begin());  // one removed in the editor
    const lumo::doc::Package package = writePresetDocument(record, *read, "many", writing);
    const auto members = stateOf(record).find("routings")->members();
    // One unknown routing, 1023 left after the removal and three past the limit make 1027 members.
    // u is at index 0 and the written ones fill 1 to 1023, so the first one past the limit, r1024,
    // is at index 1024, which is limit.
    ASSERT_EQ(members.size(), 1 + (limit - 1) + 3);
    EXPECT_EQ(std::string_view(members.front().key), "u");
    EXPECT_EQ(std::string_view(members[limit].key), "r1024");
    EXPECT_EQ(std::string_view(members.back().key), "r1026");

    PresetRecord again;
    Diagnostics rereading;
    auto reread = readPatchFromPackage(again, package, rereading);
    ASSERT_TRUE(reread);
    // Removing r0 made room for one more, so this read takes r1 to r1024 and reaches the limit
    // again. The slews at the two ends show it.
    ASSERT_EQ(reread->patch.modRoutings.size(), limit);
    EXPECT_EQ(reread->patch.modRoutings.front().slewMs, 1.0f);
    EXPECT_EQ(reread->patch.modRoutings.back().slewMs, 1024.0f);  // the first kept one now plays
}

// A document with a problem in every one of thousands of members: the
// first 1,000 are reported, then one record counts the rest.
TEST(PatchStateRead, DiagnosticsOfOneReadAreCapped) {
    // Each of the 2500 routings has an unknown source and no target, so each is worth one
    // diagnostic. The read itself still succeeds.
    std::string routings;
    for (int i = 0; i < 2500; ++i) routings += (i ? ",\"x" : "\"x") + std::to_string(i) + R"(":{"source":"nope"})";
    PresetRecord record;
    Diagnostics diags;
    ASSERT_TRUE(readText(record, instance(R"("state":{"routings":{)" + routings + "}}"), diags));
    // The first 1000 and the closing record make 1001, and 2500 - 1000 leaves the 1500 named in
    // its message.
    ASSERT_EQ(diags.size(), 1001u);
    EXPECT_EQ(diags.back().code, "more-diagnostics");
    EXPECT_EQ(diags.back().message, "and 1500 more");
    EXPECT_EQ(diags.back().severity, Severity::Warning);
}

TEST(PatchStateRead, BytesBeyondTheLimitsAreRefusedWhole) {
    // Only the first bytes are looked at before the size is checked, so a
    // small buffer can stand for a huge file here.
    const std::string text = instance(R"("params":{"filt_cutoff":100})");
    const Bytes bytes = bytesOf(text);
    PresetRecord record;
    record.presetName = "before";
    Diagnostics diags;
    // The size passed in is far larger than the buffer. The reader has to refuse by size before it
    // looks past the start, because parsing first would run beyond the end of bytes.
    EXPECT_FALSE(readPatchBytes(record, bytes.data(), static_cast<std::size_t>(kMaxPlainDocumentBytes) + 1, diags));
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_EQ(diags[0].severity, Severity::Error);
    EXPECT_EQ(diags[0].code, "document-too-large");
    EXPECT_EQ(diags[0].message, "The document is larger than the 16 MiB a preset may hold; not read");
    EXPECT_EQ(record.presetName, "before");

    // Starts with the signature of a ZIP entry, PK followed by 3 and 4, so the reader applies the
    // limit for packages and not the one for plain documents.
    const Bytes zip = {0x50, 0x4B, 0x03, 0x04, 0};
    diags.clear();
    EXPECT_FALSE(readPatchBytes(record, zip.data(), static_cast<std::size_t>(kMaxPackageFileBytes) + 1, diags));
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_EQ(diags[0].message, "The package is larger than the 256 MiB a preset may hold; not read");

    diags.clear();
    // The same bytes with their true size are read, which shows that the size alone led to the
    // refusal above.
    EXPECT_TRUE(readPatchBytes(record, bytes.data(), bytes.size(), diags));
}

// A package of a few KB may declare an asset of any size: beyond what an
// asset may hold it is left out from the directory's sizes (the sound plays
// the default), beyond the package limit the package is refused; either way
// nothing is unpacked (the entry holds no deflate stream at all).
TEST(PatchStateRead, AnAssetBeyondItsLimitIsNeverUnpacked) {
    const auto [document, asset] = presetstest::documentNamingATable("Small", "small");
    // Packs a real document together with an entry that only declares a size for its asset, so the
    // file stays small whatever size is declared.
    const auto packageDeclaring = [&](std::uint32_t size) {
        return orvanta::test::buildZip(
            {orvanta::test::rawEntry("instance.json", document, true), orvanta::test::declaredEntry(asset, size)});
    };
    struct Case {
        std::uint32_t declared;
        bool reads;
        Codes codes;
    };
    const std::string tooLarge = "asset-too-large@/" + asset;
    // The first two cases exceed the limit for one asset, the first by a single byte. They still
    // read, with one diagnostic for the package entry and one for the slot that is left without
    // audio. The third exceeds the limit for the whole package and is refused.
    const Case cases[] = {
        {static_cast<std::uint32_t>(kMaxAudioBlobBytes) + 1, true, {tooLarge, "asset-missing@/assets/osc1.table"}},
        {100000000, true, {tooLarge, "asset-missing@/assets/osc1.table"}},
        {1073741824, false, {"zip-too-large@/" + asset}},  // 1 GiB: more than a package may unpack to
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declared);
        const Bytes zip = packageDeclaring(c.declared);
        // Makes sure that the package is small itself, so that a high memory peak during the read
        // would point to unpacking.
        ASSERT_LT(zip.size(), 64u << 10);
        PresetRecord record;
        Diagnostics d;
        // Created right before the read and after the package is built. The allowed peak of 1 MiB
        // is far below the 100,000,000 bytes that the second case declares.
        orvanta::test::PeakMemory peak;
        const auto bundle = readPatchBytes(record, zip.data(), zip.size(), d);
        EXPECT_LT(peak.peakBytes(), 1u << 20);
        EXPECT_EQ(codes(d), c.codes);
        ASSERT_EQ(bundle.has_value(), c.reads);
        if (bundle) {
            EXPECT_EQ(bundle->patch.wavetable1, "factory:analog_stack");
            EXPECT_TRUE(bundle->imports.empty());
        }
    }
}

// An array, broken JSON, another kind of document and no bytes at all are refused alike: no patch,
// an error as the last diagnostic, and a record that keeps its earlier name.
TEST(PatchStateRead, NotAnInstanceLeavesTheRecord) {
    for (const std::string& text : {std::string("[1]"), std::string("{"), std::string(R"({"kind":"clip"})"), std::string("")}) {
        PresetRecord record;
        record.presetName = "before";
        Diagnostics diags;
        EXPECT_FALSE(readText(record, text, diags)) << text;
        EXPECT_FALSE(diags.empty());
        EXPECT_EQ(diags.back().severity, Severity::Error);
        EXPECT_EQ(record.presetName, "before");
    }
}

} // namespace

} // namespace patch_state_test
} // namespace
