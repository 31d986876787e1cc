/*
 * Takes instance documents as JSON text through parsing, readInstance, writeInstance and back to
 * text, and compares the diagnostics and the output with literals. Two small helpers build the
 * input and the expected output around the same three opening members, so a table row spells out
 * just what differs. The rule under test is that a member the reader can't use is reported and
 * written back as it stood until a typed field replaces it. Further tests cover asset references,
 * the cap on the diagnostics list and reads in which an allocation fails.
 */
#include "documents/instance.h"

#include "doc_test_support.h"
#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {
namespace instance_test {

using namespace lumo::doc;
using doctest::codes;
using doctest::compact;
using doctest::parseOrFail;
using lumo::json::Value;
using Codes = std::vector<std::string>;

namespace {

// A bare member list without braces or a trailing comma, so that instanceText can close it at once
// or go on with more members. With kind, spec and plugin present, a diagnostic in a test comes
// from the members that the test added.
constexpr const char* kHead = R"("kind":"instance","spec":"1.0","plugin":"orvanta")";
// What writeInstance puts after "kind", "spec" and "plugin" for an otherwise empty document.
constexpr const char* kTail = R"("formatVersion":1,"scope":"complete")";

// Takes members as a comma-separated list without a leading comma. The joining comma is added just
// for a non-empty list, since a trailing comma would not be valid JSON: an empty string gives the
// head alone in braces, and "seed":12 follows the plugin after one comma.
std::string instanceText(const std::string& members) {
    return std::string("{") + kHead + (members.empty() ? "" : ",") + members + "}";
}

// Mirrors the writer's member order: middle lands between scope and params, end after state. Both
// must bring their own leading comma, as in ,"seed":12, because nothing is inserted here. Version,
// scope, params and state are fixed, so a case that changes one of them has to spell out the whole
// text.
std::string written(const std::string& middle, const std::string& end = "") {
    return std::string(R"({"kind":"instance","spec":"1.0","plugin":"orvanta",)") + kTail + middle +
           R"(,"params":{},"state":{})" + end + "}";
}

// A typical complete preset as the system writes it.
const char* const kPreset = R"({
  "kind": "instance",
  "spec": "1.0",
  "id": "electropad-glue",
  "plugin": "orvanta",
  "formatVersion": 1,
  "pluginVersion": "0.7.2",
  "scope": "complete",
  "seed": "00000000deadbeef",
  "extensions": ["com.quorvale.audition/1"],
  "meta": {
    "name": "Electropad Glue",
    "category": "Pad",
    "tags": ["warm","wide"],
    "complexity": 0.35
  },
  "params": {
    "osc1_wt_pos": 0.15609339,
    "filt_cutoff": 1500,
    "filt_type": "bp",
    "amp_release": 1.250
  },
  "state": {
    "routings": [
      {
        "source": "lfo1",
        "depth": 0.5
      }
    ]
  },
  "hints": {
    "savedFromMode": "advanced"
  },
  "assets": {
    "osc1.table": "factory:saw"
  },
  "audition": {
    "kind": "clip",
    "spec": "1.0",
    "length": 4.0,
    "grid": "1/16",
    "notes": [
      {
        "at": 0,
        "len": 0.5,
        "pitch": 60,
        "vel": 0.80
      }
    ]
  }
}
)";

} // namespace

// Pins the defaults: a document with nothing but its kind is still read, with one diagnostic for
// the spec and one for the plugin, and the writer fills in the members that an instance must have.
TEST(InstanceDocument, Smallest) {
    Diagnostics diags;
    const auto doc = readInstance(parseOrFail(R"({"kind":"instance"})"), diags);
    ASSERT_TRUE(doc);
    // The order counts as well as the content, since the message check below picks the plugin
    // record by its index.
    EXPECT_EQ(codes(diags), (Codes{"spec-missing@/spec", "instance-without-plugin@/plugin"}));
    EXPECT_EQ(diags[1].message, "An instance names its plugin");
    EXPECT_EQ(doc->scope, "complete");
    EXPECT_EQ(doc->formatVersion, 1);
    // An absent seed stays an empty optional and doesn't become zero, which is why the text
    // expected below has no seed member.
    EXPECT_FALSE(doc->seed);
    EXPECT_EQ(lumo::json::dump(writeInstance(*doc)),
              "{\n  \"kind\": \"instance\",\n  \"spec\": \"1.0\",\n  \"plugin\": \"\",\n  \"formatVersion\": 1,\n"
              "  \"scope\": \"complete\",\n  \"params\": {},\n  \"state\": {}\n}\n");
    // The defaults exist twice, in the struct and in what the reader fills in. Comparing a
    // default-constructed document with the one just read keeps the two from drifting apart.
    EXPECT_EQ(compact(writeInstance(InstanceDocument{})), compact(writeInstance(*doc)));
}

// Each row holds the added members, the diagnostics they must cause and the compact text written
// back. A complaint doesn't stop the read, so every row has to yield a document.
TEST(InstanceDocument, ReadAndWriteTable) {
    // Versions are cut toward zero, so 2.9 becomes 2 and -3.7 becomes -3, while 2147483648 no
    // longer fits 32 bits and stays as written with a complaint. An unusable version or params
    // keeps its usual place, but an unusable seed moves behind state. A readable audition adds its
    // extension id unless the list already names a version of it, as the row with /2 shows. An
    // empty ext and a null meta or state count as absent.
    const struct { const char* members; Codes diags; std::string written; } cases[] = {
        {"", {}, written("")},
        {R"("formatVersion":2.9)", {}, R"({"kind":"instance","spec":"1.0","plugin":"orvanta","formatVersion":2,"scope":"complete","params":{},"state":{}})"},
        {R"("formatVersion":"1")", {"wrong-type@/formatVersion"},
         R"({"kind":"instance","spec":"1.0","plugin":"orvanta","formatVersion":"1","scope":"complete","params":{},"state":{}})"},
        {R"("formatVersion":1e300)", {"bad-format-version@/formatVersion"},
         R"({"kind":"instance","spec":"1.0","plugin":"orvanta","formatVersion":1e300,"scope":"complete","params":{},"state":{}})"},
        {R"("formatVersion":-3.7)", {}, R"({"kind":"instance","spec":"1.0","plugin":"orvanta","formatVersion":-3,"scope":"complete","params":{},"state":{}})"},
        // The largest version that truncates into 32 bits.
        {R"("formatVersion":2147483647.9)", {}, R"({"kind":"instance","spec":"1.0","plugin":"orvanta","formatVersion":2147483647,"scope":"complete","params":{},"state":{}})"},
        {R"("formatVersion":2147483648)", {"bad-format-version@/formatVersion"}, R"({"kind":"instance","spec":"1.0","plugin":"orvanta","formatVersion":2147483648,"scope":"complete","params":{},"state":{}})"},
        {R"("seed":"DEADBEEFDEADBEEF")", {}, written(R"(,"seed":"deadbeefdeadbeef")")},
        {R"("seed":12)", {"bad-seed@/seed"}, written("", R"(,"seed":12)")},
        {R"("params":{"filt_cutoff":1500,"filt_type":"bp","x":true})", {"wrong-type@/params/x"},
         R"({"kind":"instance","spec":"1.0","plugin":"orvanta","formatVersion":1,"scope":"complete","params":{"filt_cutoff":1500,"filt_type":"bp","x":true},"state":{}})"},
        {R"("params":{"a/b":null})", {"wrong-type@/params/a~1b"},
         R"({"kind":"instance","spec":"1.0","plugin":"orvanta","formatVersion":1,"scope":"complete","params":{"a/b":null},"state":{}})"},
        {R"("params":[1,2])", {"wrong-type@/params"},
         R"({"kind":"instance","spec":"1.0","plugin":"orvanta","formatVersion":1,"scope":"complete","params":[1,2],"state":{}})"},
        {R"("assets":{"osc1.table":"factory:saw","osc2.table":"asset:ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789"})",
         {"bad-asset-ref@/assets/osc2.table"},
         written("", R"(,"assets":{"osc1.table":"factory:saw","osc2.table":"asset:ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789"})")},
        {R"("assets":{"x":5})", {"bad-asset-ref@/assets/x"}, written("", R"(,"assets":{"x":5})")},
        {R"("audition":{"kind":"instance"})", {"wrong-kind@/audition/kind", "bad-audition@/audition"},
         written("", R"(,"audition":{"kind":"instance"})")},
        {R"("audition":5)", {"not-a-document@/audition", "bad-audition@/audition"}, written("", R"(,"audition":5)")},
        {R"("audition":{"kind":"clip","spec":"1.0"})", {},
         written(R"(,"extensions":["com.quorvale.audition/1"])", R"(,"audition":{"kind":"clip","spec":"1.0","length":4,"grid":"1/16","notes":[]})")},
        {R"("seed":"0000000000000001","audition":{"kind":"clip","spec":"1.0"})", {},
         written(R"(,"seed":"0000000000000001","extensions":["com.quorvale.audition/1"])",
                 R"(,"audition":{"kind":"clip","spec":"1.0","length":4,"grid":"1/16","notes":[]})")},
        {R"("extensions":["com.quorvale.audition/2"],"audition":{"kind":"clip","spec":"1.0"})", {},
         written(R"(,"extensions":["com.quorvale.audition/2"])", R"(,"audition":{"kind":"clip","spec":"1.0","length":4,"grid":"1/16","notes":[]})")},
        {R"("audition":{"kind":"clip","notes":[{"pitch":1}]})", {"spec-missing@/audition/spec", "note-without-at@/audition/notes/0"},
         written(R"(,"extensions":["com.quorvale.audition/1"])",
                 R"(,"audition":{"kind":"clip","spec":"1.0","length":4,"grid":"1/16","notes":[{"pitch":1}]})")},
        {R"("color":"red")", {}, written("", R"(,"color":"red")")},
        {R"("ext":{},"meta":null)", {}, written("")},
        {R"("ext":5)", {}, written("")},
        {R"("ext":{"e":1},"hints":{"savedFromMode":"simple"},"provenance":"migrated","meta":{"name":"x"},"state":[1])", {},
         R"({"kind":"instance","spec":"1.0","plugin":"orvanta","formatVersion":1,"scope":"complete","meta":{"name":"x"},)"
         R"("provenance":"migrated","params":{},"state":[1],"hints":{"savedFromMode":"simple"},"ext":{"e":1}})"},
        {R"("state":null)", {}, written("")},
        {R"("id":7,"scope":"filter","pluginVersion":"0.7.2")", {"wrong-type@/id"},
         R"({"kind":"instance","spec":"1.0","plugin":"orvanta","formatVersion":1,"pluginVersion":"0.7.2","scope":"filter","params":{},"state":{},"id":7})"},
        {R"("extensions":"com.quorvale.audition/1")", {"wrong-type@/extensions"},
         written("", R"(,"extensions":"com.quorvale.audition/1")")},
    };
    for (const auto& c : cases) {
        Diagnostics diags;
        const auto doc = readInstance(parseOrFail(instanceText(c.members)), diags);
        // Must be an ASSERT because the document is dereferenced below. It ends the whole test, so
        // the rows after a failing one are not run.
        ASSERT_TRUE(doc) << c.members;
        EXPECT_EQ(codes(diags), c.diags) << c.members;
        EXPECT_EQ(compact(writeInstance(*doc)), c.written) << c.members;
    }
}

// Checks the typed fields behind the text and then the exact wording of the messages, which the
// table of codes above leaves open.
TEST(InstanceDocument, ReadValuesAndMessages) {
    Diagnostics diags;
    const auto doc = readInstance(parseOrFail(kPreset), diags);
    ASSERT_TRUE(doc);
    EXPECT_TRUE(diags.empty());
    EXPECT_EQ(doc->id, "electropad-glue");
    EXPECT_EQ(doc->plugin, "orvanta");
    EXPECT_EQ(doc->pluginVersion, "0.7.2");
    // Comparing the optional with a number also proves that it is set, as an empty one equals no
    // value. The sixteen digits 00000000deadbeef are read as hexadecimal, so the leading zeros
    // vanish in the number.
    EXPECT_EQ(doc->seed, 0xdeadbeefull);
    ASSERT_EQ(doc->params.size(), 4u);
    // Params keep the order of the text: osc1_wt_pos is 0, filt_cutoff 1 and filt_type 2.
    EXPECT_EQ(doc->params[2].key, "filt_type");
    ASSERT_EQ(doc->assets.size(), 1u);
    ASSERT_TRUE(doc->audition);
    EXPECT_EQ(doc->audition->notes.size(), 1u);
    EXPECT_EQ(doc->meta.stringOr("name", ""), "Electropad Glue");

    const struct { const char* members; const char* message; } messages[] = {
        {R"("seed":"x")", "A seed is 16 hex digits; kept as written, not used"},
        {R"("params":{"x":[]})", "Expected a value or choice id; kept as written, not applied"},
        {R"("assets":{"x":"saw"})", "Expected factory:<name> or asset:<sha256>; kept as written, not loaded"},
        {R"("scope":1)", "Expected a string; kept as written, not applied"},
        {R"("assets":[])", "Expected an object; kept as written, not applied"},
    };
    for (const auto& m : messages) {
        // The list is reused, so it has to be emptied for the count of one and the index 0 below
        // to speak of this row alone.
        diags.clear();
        readInstance(parseOrFail(instanceText(m.members)), diags);
        ASSERT_EQ(diags.size(), 1u) << m.members;
        EXPECT_EQ(diags[0].message, m.message);
    }
    diags.clear();
    readInstance(parseOrFail(instanceText(R"("audition":5)")), diags);
    // One bad member gives two records in a fixed order: first the Error that the value is not a
    // document, then the instance's Warning that it keeps the audition as written but doesn't
    // offer it.
    ASSERT_EQ(diags.size(), 2u);
    EXPECT_EQ(diags[0].severity, Severity::Error);
    EXPECT_EQ(diags[1].severity, Severity::Warning);
    EXPECT_EQ(diags[1].message, "The audition is not a clip; kept as written, not offered");

    diags.clear();
    // The wrong kind is a case where no document comes back at all, unlike the bad members above,
    // which are kept inside one.
    EXPECT_FALSE(readInstance(parseOrFail(R"({"kind":"clip","spec":"1.0"})"), diags));
    EXPECT_EQ(diags[0].message, R"(Expected kind "instance", found "clip")");
}

// Covers two kinds of text: a preset already in the writer's layout, which must not change at all,
// and one with unusable and unknown members, which may change once and must then be stable.
TEST(InstanceDocument, OwnOutputComesBackByteForByte) {
    // dump(writeInstance(readInstance(parse(t)))) == t for text the system wrote.
    Diagnostics diags;
    const std::string text = kPreset;
    const auto doc = readInstance(parseOrFail(text), diags);
    ASSERT_TRUE(doc);
    const std::string once = lumo::json::dump(writeInstance(*doc));
    EXPECT_EQ(once, text);  // 0.15609339, 1.250, 4.0 and 0.80 keep their texts

    // Parsed and dumped first to bring the text into the dump's layout. Number texts such as 1.0,
    // 2.50 and 1e2 have to survive this step too, or the searches at the end would find nothing.
    const std::string unknown = lumo::json::dump(parseOrFail(instanceText(
        R"("formatVersion":"one","params":{"a":1.0,"b":[0.5]},"state":{},"assets":{"x":"factory:"},)"
        R"("audition":{"kind":"clip","spec":"9.1","length":2.50,"notes":[{"at":0,"pitch":60,"vel":1,"q":0.10}]},"zz":{"n":1e2})")));
    diags.clear();
    const auto kept = readInstance(parseOrFail(unknown), diags);
    ASSERT_TRUE(kept);
    EXPECT_EQ(codes(diags), (Codes{"wrong-type@/formatVersion", "wrong-type@/params/b", "bad-asset-ref@/assets/x",
                                   "spec-newer-major@/audition/spec"}));
    // The audition gains its extension id and grid; everything else stays.
    const std::string again = lumo::json::dump(writeInstance(*kept));
    // The first pass may add members to the audition, so its output is not compared with the
    // input. A second pass over that output must reproduce it exactly; otherwise a file would
    // change with every save.
    EXPECT_EQ(lumo::json::dump(writeInstance(*readInstance(parseOrFail(again), diags))), again);
    EXPECT_NE(again.find("\"formatVersion\": \"one\""), std::string::npos);
    EXPECT_NE(again.find("\"length\": 2.50"), std::string::npos);
    EXPECT_NE(again.find("\"q\": 0.10"), std::string::npos);
    // The pattern runs on to the brace that closes the document, so it also proves that the
    // unknown member is written last.
    EXPECT_NE(again.find("\"zz\": {\n    \"n\": 1e2\n  }\n}"), std::string::npos);
}

// Guards the precedence between the two sources the writer has for a member: the value kept from
// the file and the typed field.
TEST(InstanceDocument, EditThenSaveKeepsTheEdits) {
    // A preset whose "params" was an Array and whose seed was unreadable: the
    // reader keeps both as written. Once the session fills params and seeds the
    // sound, the saved file must hold the edits, not the stale members.
    Diagnostics diags;
    auto doc = readInstance(parseOrFail(instanceText(
        R"("params":[0.5],"seed":12,"assets":"none","formatVersion":"2","scope":3,"audition":7)")), diags);
    ASSERT_TRUE(doc);
    // Before any edit the six unusable members come back as they were, with the seed, assets and
    // audition behind state. This fixes the starting point that the edits have to override.
    EXPECT_EQ(compact(writeInstance(*doc)),
              R"({"kind":"instance","spec":"1.0","plugin":"orvanta","formatVersion":"2","scope":3,"params":[0.5],"state":{},)"
              R"("seed":12,"assets":"none","audition":7})");

    doc->params.push_back({"filt_cutoff", Value::makeNumber(800)});
    // Written back as sixteen digits padded with zeros, 0000000000000042, and in the seed's normal
    // place before extensions, no longer behind state.
    doc->seed = 0x42;
    doc->formatVersion = 2;
    doc->scope = "filter";
    doc->assets.push_back({"osc1.table", Value::makeString("factory:saw")});
    // A default clip is enough: the writer supplies its length of 4, grid of 1/16 and empty notes,
    // and adds the extension id that the document's own list lacks.
    doc->audition = ClipDocument{};
    const std::string saved = compact(writeInstance(*doc));
    EXPECT_EQ(saved,
              R"({"kind":"instance","spec":"1.0","plugin":"orvanta","formatVersion":2,"scope":"filter",)"
              R"("seed":"0000000000000042","extensions":["com.quorvale.audition/1"],"params":{"filt_cutoff":800},"state":{},)"
              R"("assets":{"osc1.table":"factory:saw"},"audition":{"kind":"clip","spec":"1.0","length":4,"grid":"1/16","notes":[]}})");
    // The saved text opens again with the edits in place.
    diags.clear();
    const auto reopened = readInstance(parseOrFail(saved), diags);
    ASSERT_TRUE(reopened);
    EXPECT_TRUE(diags.empty());
    ASSERT_EQ(reopened->params.size(), 1u);
    EXPECT_EQ(reopened->seed, 0x42u);
}

// Uses enough params that a lookup structure which reorders keys, or a number that is formatted
// anew, would show up in the text comparison.
TEST(InstanceDocument, ManyParamsStayInOrder) {
    std::string params;
    for (int i = 0; i < 384; ++i) {
        if (i) params += ",";
        params += "\"p";
        params += std::to_string(i);
        params += "\":0.";
        // Adding 1000 gives each value four digits, from 0.1000 for p0 to 0.1383 for p383. Values
        // such as 0.1000 and 0.1010 end in zeros, which are lost unless the number's own text is
        // kept.
        params += std::to_string(i + 1000);
    }
    // Version, scope and state are spelled out because the writer emits them anyway, and in this
    // order. Without them the output could not equal the input.
    const std::string text = lumo::json::dump(parseOrFail(instanceText("\"formatVersion\":1,\"scope\":\"complete\",\"params\":{" + params + "},\"state\":{}")));
    Diagnostics diags;
    const auto doc = readInstance(parseOrFail(text), diags);
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->params.size(), 384u);
    EXPECT_EQ(doc->params[383].key, "p383");
    EXPECT_EQ(lumo::json::dump(writeInstance(*doc)), text);
}

// A prefix is matched with its case, and just the first one is removed, so factory:asset:x names
// asset:x. A factory name must not be empty; an asset name must be exactly 64 lowercase hex
// digits.
TEST(InstanceDocument, ParseAssetRef) {
    // Four runs of sixteen digits. The rows derive their near misses from it: 63 digits by
    // dropping the first, 65 by adding one, and 64 with an uppercase A at the end.
    const std::string hex64 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    const struct { std::string text; bool ok; AssetRefKind kind; std::string name; } cases[] = {
        {"factory:saw", true, AssetRefKind::Factory, "saw"},
        {"factory:", false, AssetRefKind::Factory, ""},
        {"factory:asset:x", true, AssetRefKind::Factory, "asset:x"},
        {"Factory:saw", false, AssetRefKind::Factory, ""},
        {"asset:" + hex64, true, AssetRefKind::Asset, hex64},
        {"asset:" + hex64.substr(1), false, AssetRefKind::Asset, ""},
        {"asset:" + hex64 + "0", false, AssetRefKind::Asset, ""},
        {"asset:" + hex64.substr(1) + "A", false, AssetRefKind::Asset, ""},
        {"asset:", false, AssetRefKind::Asset, ""},
        {"saw", false, AssetRefKind::Factory, ""},
        {"", false, AssetRefKind::Factory, ""},
    };
    for (const auto& c : cases) {
        const auto ref = parseAssetRef(c.text);
        ASSERT_EQ(ref.has_value(), c.ok) << c.text;
        // For a refused text the kind and name in the row are fillers and are not compared.
        if (!ref) continue;
        EXPECT_EQ(ref->kind, c.kind);
        EXPECT_EQ(ref->name, c.name);
    }
}

// A hostile document with a problem in every entry keeps the first thousand
// records in order, then one closing record that counts the rest; the document
// itself still keeps every entry.
TEST(InstanceDocument, ManyProblemsKeepTheFirstThousand) {
    // The lambdas build lists in which each entry is wrong, so the number of entries equals the
    // number of records caused. With a thousand kept, the closing messages count 1500, 500 and 200
    // more. The third row puts its problems inside the audition, to show that the cap also holds
    // for records from the nested clip.
    const struct { std::string members; std::size_t bad; std::string firstPath; Severity closing; } cases[] = {
        {R"("extensions":[)" + [] { std::string s; for (int i = 0; i < 2500; ++i) s += i ? ",7" : "7"; return s; }() + "]",
         2500, "/extensions/0", Severity::Warning},
        {R"("params":{)" + [] { std::string s; for (int i = 0; i < 1500; ++i) s += (i ? ",\"p" : "\"p") + std::to_string(i) + "\":true"; return s; }() + "}",
         1500, "/params/p0", Severity::Warning},
        {R"("audition":{"kind":"clip","spec":"1.0","extensions":[)" +
             [] { std::string s; for (int i = 0; i < 1200; ++i) s += i ? ",[]" : "[]"; return s; }() + "]}",
         1200, "/audition/extensions/0", Severity::Warning},
    };
    for (const auto& c : cases) {
        Diagnostics diags;
        const auto doc = readInstance(parseOrFail(instanceText(c.members)), diags);
        ASSERT_TRUE(doc);
        // The closing record comes on top of the limit, hence the one extra. Just the first 40
        // characters of the members go into the failure text, as the whole runs to thousands.
        ASSERT_EQ(diags.size(), kMaxKeptDiagnostics + 1) << c.members.substr(0, 40);
        EXPECT_EQ(diags.front().path, c.firstPath);
        const Diagnostic& last = diags.back();
        EXPECT_EQ(last.code, "more-diagnostics");
        EXPECT_EQ(last.severity, c.closing);
        EXPECT_EQ(last.message, "and " + std::to_string(c.bad - kMaxKeptDiagnostics) + " more");
        // Entry p1499 is the last of the 1500 params and its record is among those dropped.
        // Finding it in the output shows that the cap shortens the diagnostics and not the
        // document; in the other two rows it must be absent.
        EXPECT_EQ(compact(writeInstance(*doc)).find(R"("p1499":true)") != std::string::npos,
                  c.firstPath == "/params/p0");
    }
}

// Exercises the cap with a limit of 2: a and b are kept, while c, d and e are merely counted until
// the list is closed.
TEST(Diagnostics, LimitCountsTheWorstDropped) {
    Diagnostics list;
    list.limit = 2;
    addNote(list, "a", "/a", "m");
    addWarning(list, "b", "/b", "m");
    addNote(list, "c", "/c", "m");
    addError(list, "d", "/d", "m");
    addNote(list, "e", "/e", "m");
    EXPECT_EQ(codes(list), (Codes{"a@/a", "b@/b"}));
    closeDiagnostics(list);
    ASSERT_EQ(list.size(), 3u);
    // The closing record takes the worst severity dropped, not the latest: the Error d decides,
    // although the Note e came after it.
    EXPECT_EQ(list[2].severity, Severity::Error);
    EXPECT_EQ(list[2].message, "and 3 more");
    closeDiagnostics(list);  // nothing more dropped: nothing added
    EXPECT_EQ(list.size(), 3u);
}

// Memory that runs out anywhere in the instance or clip reader ends the read
// with an Error, never with an exception; each allocation in turn fails.
TEST(InstanceDocument, RunningOutOfMemoryIsAnError) {
    // Holds problems on purpose, such as a number among the extensions and a note without "at", so
    // allocations also fail while diagnostics are being recorded. It is parsed here, before any
    // failure is armed, so that just the reader is tested.
    const Value root = parseOrFail(instanceText(
        R"("params":{"a":1.50,"b":"x"},"extensions":[7],"audition":{"kind":"clip","spec":"1.0","notes":[{"pitch":60,"start":0,"length":1}]})"));
    const Value clip = *root.find("audition");
    for (const bool wholeInstance : {true, false}) {
        bool finished = false;
        std::size_t refused = 0;
        // Moves the failing allocation one further each round, until a read gets by without
        // reaching it. The bound of 20000 ends the loop if that doesn't happen, and the check on
        // finished below then fails.
        for (std::size_t nth = 1; !finished && nth < 20000; ++nth) {
            Diagnostics diags;
            bool read = false;
            {
                // Lives in a block of its own so that it is gone before the checks below, which
                // may allocate themselves. For the same reason happened() has to be asked inside
                // the block.
                orvanta::test::AllocationFailure failure(nth);
                EXPECT_NO_THROW(read = wholeInstance ? readInstance(root, diags).has_value()
                                                     : readClip(clip, diags).has_value());
                finished = !failure.happened();
            }
            // The read needed fewer than nth allocations, so it ran undisturbed and must succeed.
            // The continue leads to the loop condition, which then ends this pass.
            if (finished) {
                EXPECT_TRUE(read);
                continue;
            }
            ++refused;
            // A clip that ran out inside an instance is an Error of the
            // audition, and the instance is read on without it.
            const auto oom = std::find_if(diags.begin(), diags.end(), [](const Diagnostic& d) {
                return d.code == "out-of-memory" && d.severity == Severity::Error;
            });
            ASSERT_NE(oom, diags.end()) << nth;
            // Without a document, running out of memory must be the last thing recorded. With one,
            // the read went on after losing the audition, so other records may follow and the
            // search above is enough.
            if (!read) {
                EXPECT_EQ(diags.back().code, "out-of-memory") << nth;
            }
        }
        EXPECT_TRUE(finished);
        EXPECT_GT(refused, 5u);  // the reads did meet failing allocations
    }
}

} // namespace instance_test
} // namespace
