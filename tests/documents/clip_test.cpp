/*
 * Checks how a clip passes from JSON text to a ClipDocument and back. Test texts go through
 * parseOrFail and readClip, which reports problems in a Diagnostics list, and writeClip turns the
 * result into JSON again for comparison as text. Two rules run through the expectations: a value
 * that cannot be read is reported but written back as it stood, and a value set in code replaces
 * it. Further tests cover single fields, message wording, grid parsing and the extensions a clip's
 * contents call for. Tests share no state, but a test that uses its diagnostics list for several
 * reads clears it in between.
 */
#include "documents/clip.h"

#include "doc_test_support.h"

#include <gtest/gtest.h>

namespace {
namespace clip_test {

using namespace lumo::doc;
using doctest::codes;
using doctest::compact;
using doctest::parseOrFail;
using lumo::json::Value;
using Codes = std::vector<std::string>;

namespace {

// Two bare members without braces, so that clipText can append more members to the same object.
constexpr const char* kHead = R"("kind":"clip","spec":"1.0")";

// The comma depends on `members`: an empty string gives {"kind":"clip","spec":"1.0"}, where a
// fixed comma would leave invalid JSON that parseOrFail reports.
std::string clipText(const std::string& members) {
    return std::string("{") + kHead + (members.empty() ? "" : ",") + members + "}";
}

} // namespace

TEST(ClipDocument, ReadAndWriteTable) {
    // `members` follow kind and spec; `written` is the compact text of writeClip.
    const struct { const char* members; Codes diags; const char* written; } cases[] = {
        {"", {}, R"({"kind":"clip","spec":"1.0","length":4,"grid":"1/16","notes":[]})"},
        {R"("grid":"3/8")", {}, R"({"kind":"clip","spec":"1.0","length":4,"grid":"3/8","notes":[]})"},
        {R"("grid":"1/0")", {"bad-grid@/grid"}, R"({"kind":"clip","spec":"1.0","length":4,"grid":"1/0","notes":[]})"},
        {R"("grid":"0/4")", {"bad-grid@/grid"}, R"({"kind":"clip","spec":"1.0","length":4,"grid":"0/4","notes":[]})"},
        {R"("grid":"1/16 ")", {"bad-grid@/grid"}, R"({"kind":"clip","spec":"1.0","length":4,"grid":"1/16 ","notes":[]})"},
        {R"("grid":16)", {"bad-grid@/grid"}, R"({"kind":"clip","spec":"1.0","length":4,"grid":16,"notes":[]})"},
        {R"("seed":"00000000000000FF")", {},
         R"({"kind":"clip","spec":"1.0","seed":"00000000000000ff","length":4,"grid":"1/16","notes":[]})"},
        {R"("seed":"0xff")", {"bad-seed@/seed"},
         R"({"kind":"clip","spec":"1.0","length":4,"grid":"1/16","notes":[],"seed":"0xff"})"},
        {R"("length":"4")", {"wrong-type@/length"}, R"({"kind":"clip","spec":"1.0","length":"4","grid":"1/16","notes":[]})"},
        {R"("length":8.0)", {}, R"({"kind":"clip","spec":"1.0","length":8.0,"grid":"1/16","notes":[]})"},
        {R"("formatVersion":1.9)", {}, R"({"kind":"clip","spec":"1.0","formatVersion":1,"length":4,"grid":"1/16","notes":[]})"},
        {R"("formatVersion":1e10)", {"bad-format-version@/formatVersion"},
         R"({"kind":"clip","spec":"1.0","length":4,"grid":"1/16","notes":[],"formatVersion":1e10})"},
        {R"("id":5)", {"wrong-type@/id"}, R"({"kind":"clip","spec":"1.0","length":4,"grid":"1/16","notes":[],"id":5})"},
        {R"("plugin":"orvanta","id":"c1")", {},
         R"({"kind":"clip","spec":"1.0","id":"c1","plugin":"orvanta","length":4,"grid":"1/16","notes":[]})"},
        {R"("tempo":[{"at":0,"bpm":120},{"at":8,"bpm":0}])", {"bad-tempo@/tempo/1"},
         R"({"kind":"clip","spec":"1.0","length":4,"grid":"1/16","tempo":[{"at":0,"bpm":120},{"at":8,"bpm":0}],"notes":[]})"},
        {R"("meter":[{"den":8,"num":7.9,"at":0},{"at":4,"num":3,"den":0}])", {"bad-meter@/meter/1"},
         R"({"kind":"clip","spec":"1.0","length":4,"grid":"1/16","meter":[{"at":0,"num":7,"den":8},{"at":4,"num":3,"den":0}],"notes":[]})"},
        {R"("meter":[{"at":0,"num":3e9,"den":4},{"at":0,"num":3,"den":-1e300}])", {"bad-meter@/meter/0", "bad-meter@/meter/1"},
         R"({"kind":"clip","spec":"1.0","length":4,"grid":"1/16","meter":[{"at":0,"num":3e9,"den":4},{"at":0,"num":3,"den":-1e300}],"notes":[]})"},
        {R"("swing":[{"bar":2,"amount":0.6}])", {},
         R"({"kind":"clip","spec":"1.0","length":4,"grid":"1/16","swing":[{"bar":2,"grid":"1/16","amount":0.6}],"notes":[]})"},
        {R"("swing":[{"amount":0.6,"grid":8,"bar":2}])", {"wrong-type@/swing/0/grid"},
         R"({"kind":"clip","spec":"1.0","length":4,"grid":"1/16","swing":[{"bar":2,"grid":8,"amount":0.6}],"notes":[]})"},
        {R"("swing":[{"bar":2,"amount":0.6,"grid":"1/x"},{"bar":1e12,"amount":0}])", {"bad-swing@/swing/0", "bad-swing@/swing/1"},
         R"({"kind":"clip","spec":"1.0","length":4,"grid":"1/16","swing":[{"bar":2,"amount":0.6,"grid":"1/x"},{"bar":1e12,"amount":0}],"notes":[]})"},
        {R"("swing":[{"bar":-1.5,"amount":0.5,"grid":"1/8","voice":"hat","x":1}])", {"extension-undeclared@/extensions"},
         R"({"kind":"clip","spec":"1.0","extensions":["com.quorvale.voices/1"],"length":4,"grid":"1/16",)"
         R"("swing":[{"bar":-1,"grid":"1/8","voice":"hat","amount":0.5,"x":1}],"notes":[]})"},
        {R"("voices":{"kick":"k"})", {"extension-undeclared@/extensions"},
         R"({"kind":"clip","spec":"1.0","extensions":["com.quorvale.voices/1"],"length":4,"grid":"1/16","voices":{"kick":"k"},"notes":[]})"},
        {R"("id":"a","extensions":["com.quorvale.voices/2"],"sounds":{"s":"x"})", {},
         R"({"kind":"clip","spec":"1.0","id":"a","extensions":["com.quorvale.voices/2"],"length":4,"grid":"1/16","sounds":{"s":"x"},"notes":[]})"},
        // The kept String replaces the list the writer made.
        {R"("extensions":"com.quorvale.voices/1","voices":{"kick":"k"})", {"wrong-type@/extensions", "extension-undeclared@/extensions"},
         R"({"kind":"clip","spec":"1.0","extensions":"com.quorvale.voices/1","length":4,"grid":"1/16","voices":{"kick":"k"},"notes":[]})"},
        {R"("voices":{"snare":2})", {"wrong-type@/voices/snare", "extension-undeclared@/extensions"},
         R"({"kind":"clip","spec":"1.0","extensions":["com.quorvale.voices/1"],"length":4,"grid":"1/16","voices":{"snare":2},"notes":[]})"},
        {R"("voices":{},"lanes":[],"notes":[])", {}, R"({"kind":"clip","spec":"1.0","length":4,"grid":"1/16","notes":[]})"},
        {R"("notes":[5])", {"bad-note@/notes/0"}, R"({"kind":"clip","spec":"1.0","length":4,"grid":"1/16","notes":[5]})"},
        {R"("notes":[{"at":0,"pitch":60,"slide":true},{"at":1,"pitch":60,"set":{"a":1}}])",
         {"extension-undeclared@/extensions", "extension-undeclared@/extensions"},
         R"({"kind":"clip","spec":"1.0","extensions":["com.quorvale.per-note-params/1","com.quorvale.slide/1"],"length":4,"grid":"1/16",)"
         R"("notes":[{"at":0,"pitch":60,"vel":1,"slide":true},{"at":1,"pitch":60,"vel":1,"set":{"a":1}}]})"},
        {R"("notes":[{"at":0,"pitch":60,"rand":{"vel":0.2,"nudge":0.05}}])", {},
         R"({"kind":"clip","spec":"1.0","length":4,"grid":"1/16","notes":[{"at":0,"pitch":60,"vel":1,"rand":{"vel":0.2,"nudge":0.05}}]})"},
        {R"("notes":[{"at":0,"pitch":60,"rand":{"pan":0.3}}])", {"extension-undeclared@/extensions"},
         R"({"kind":"clip","spec":"1.0","extensions":["com.quorvale.note-random/1"],"length":4,"grid":"1/16",)"
         R"("notes":[{"at":0,"pitch":60,"vel":1,"rand":{"pan":0.3}}]})"},
        {R"("lanes":[{"target":"t","instance":"i"}])", {},
         R"({"kind":"clip","spec":"1.0","length":4,"grid":"1/16","notes":[],"lanes":[{"target":"t","instance":"i","points":[]}]})"},
        {R"("source":null,"ext":"x")", {}, R"({"kind":"clip","spec":"1.0","length":4,"grid":"1/16","notes":[]})"},
        {R"("ext":{"a":1},"source":{"app":"x"},"zz":[1],"aa":2)", {},
         R"({"kind":"clip","spec":"1.0","length":4,"grid":"1/16","notes":[],"source":{"app":"x"},"ext":{"a":1},"zz":[1],"aa":2})"},
        {R"("notes":{})", {"wrong-type@/notes"}, R"({"kind":"clip","spec":"1.0","length":4,"grid":"1/16","notes":{}})"},
    };
    for (const auto& c : cases) {
        // A new list per row, so a diagnostic from one row cannot show up in the next.
        Diagnostics diags;
        const auto clip = readClip(parseOrFail(clipText(c.members)), diags);
        // The lines below dereference the clip, so an empty result has to end the test here; the
        // rows after it are then not run.
        ASSERT_TRUE(clip) << c.members;
        // Compares the complete list in order, so an additional, repeated or reordered diagnostic
        // fails the row too. Two notes that need different extensions, for instance, give the same
        // code and path twice.
        EXPECT_EQ(codes(diags), c.diags) << c.members;
        // Comparing text rather than parsed values lets the row see member order and number
        // spelling, such as 8.0 staying 8.0 instead of turning into 8.
        EXPECT_EQ(compact(writeClip(*clip)), c.written) << c.members;
    }
}

// A wrong kind ends the read without a clip, while a missing spec is reported and the clip is
// still returned.
TEST(ClipDocument, HeaderOutcomes) {
    Diagnostics diags;
    EXPECT_FALSE(readClip(parseOrFail(R"({"kind":"instance","spec":"1.0"})"), diags));
    EXPECT_EQ(codes(diags), Codes{"wrong-kind@/kind"});
    // The comparison below covers everything in the list, so the wrong-kind entry has to go before
    // the second read.
    diags.clear();
    EXPECT_TRUE(readClip(parseOrFail(R"({"kind":"clip"})"), diags));
    EXPECT_EQ(codes(diags), Codes{"spec-missing@/spec"});
}

// Reads one clip that uses many members at once and must raise no diagnostic, then checks the
// wording of messages one by one. Declaring com.quorvale.voices/1 matters in the first part: the
// swing entry has a voice, which would otherwise be reported as an undeclared extension.
TEST(ClipDocument, ReadValuesAndMessages) {
    Diagnostics diags;
    const auto clip = readClip(parseOrFail(clipText(R"("id":"c","plugin":"p","formatVersion":-2.5,"seed":"00000000000000ff",
        "length":16,"grid":"01/16","tempo":[{"at":0,"bpm":96.5}],"meter":[{"at":2,"num":6,"den":8}],
        "swing":[{"bar":3,"amount":0.55,"voice":"hat"}],"notes":[{"at":0,"pitch":60,"len":0.5}],
        "lanes":[{"target":"cutoff"}],"extensions":["com.quorvale.voices/1"])")), diags);
    ASSERT_TRUE(clip);
    // The streamed text is evaluated only when the check fails, so diags[0] is not touched while
    // the list is empty.
    EXPECT_TRUE(diags.empty()) << diags[0].code;
    EXPECT_EQ(clip->id, "c");
    EXPECT_EQ(clip->plugin, "p");
    // -2.5 is cut toward zero, giving -2; rounding down would give -3.
    EXPECT_EQ(clip->formatVersion, -2);
    // The seed text is read as hexadecimal, so ff at its end is 15 * 16 + 15 = 255.
    EXPECT_EQ(clip->seed, 255u);
    EXPECT_EQ(clip->length, 16.0);
    EXPECT_EQ(clip->grid, "01/16");  // kept as written, not normalised
    // The size is asserted before indexing, here and for the lists below, so a missing entry fails
    // the test instead of reading past the end.
    ASSERT_EQ(clip->tempo.size(), 1u);
    EXPECT_EQ(clip->tempo[0].bpm, 96.5);
    ASSERT_EQ(clip->meter.size(), 1u);
    EXPECT_EQ(clip->meter[0].num, 6);
    EXPECT_EQ(clip->meter[0].den, 8);
    ASSERT_EQ(clip->swing.size(), 1u);
    EXPECT_EQ(clip->swing[0].bar, 3);
    // The swing entry has no grid of its own. The clip's grid is spelled "01/16", so getting
    // "1/16" shows that the default is used and not the clip's text.
    EXPECT_EQ(clip->swing[0].grid, "1/16");
    EXPECT_EQ(clip->swing[0].voice, "hat");
    EXPECT_EQ(clip->notes.size(), 1u);
    EXPECT_EQ(clip->lanes.size(), 1u);
    EXPECT_EQ(clip->extensions.size(), 1u);

    // Each text is made to cause exactly one diagnostic. In the last one the voices themselves are
    // readable, and only the missing declaration is reported.
    const struct { const char* members; const char* message; } messages[] = {
        {R"("seed":1)", "A seed is 16 hex digits; kept as written, not used"},
        {R"("grid":"x")", "Unreadable grid; kept as written"},
        {R"("tempo":[{"at":0}])", "Expected {at, bpm > 0}; kept as written, not used"},
        {R"("meter":[1])", "Expected {at, num, den}; kept as written, not used"},
        {R"("swing":[{"bar":1}])", "Expected {bar, grid, amount} with a readable grid; kept as written, not used"},
        {R"("voices":{"v":"x"})", "The clip uses com.quorvale.voices/1 without declaring it; read as declared"},
    };
    for (const auto& m : messages) {
        diags.clear();
        readClip(parseOrFail(clipText(m.members)), diags);
        // Exactly one entry is required, which also guarantees that diags[0] exists for the
        // message check.
        ASSERT_EQ(diags.size(), 1u) << m.members;
        EXPECT_EQ(diags[0].message, m.message);
    }
}

// A grid is a fraction of a whole note and the result counts quarter notes, so beats = 4 * num /
// den: "3/8" gives 4 * 3 / 8 = 1.5 and "1/16" gives 0.25. These results are exact in binary, which
// is why plain equality is enough.
TEST(ClipDocument, ParseGrid) {
    const struct { const char* text; double beats; } good[] = {{"1/16", 0.25}, {"1/4", 1.0}, {"3/8", 1.5}, {"01/16", 0.25}};
    for (const auto& g : good) EXPECT_EQ(parseGrid(g.text), g.beats) << g.text;
    // Both halves must be present, unsigned and above zero, with nothing before, after or between
    // them but one slash. The last text has a denominator too large for a 32-bit integer, and it
    // must be refused rather than wrapped to a smaller number.
    for (const char* bad : {"0/4", "1/0", "-1/4", "1/", "/4", "4", "1/4/2", "1/16 ", "", "+1/4", "1/99999999999"}) {
        EXPECT_FALSE(parseGrid(bad)) << bad;
    }
}

// Extension features are derived from entries that could be read, not from raw JSON that is merely
// kept. The note object has no at, the lane no target and the swing entry no bar or amount, so
// their voice and slide members must not count.
TEST(ClipDocument, FeaturesSkipEntriesKeptAsWritten) {
    Diagnostics diags;
    const auto clip = readClip(parseOrFail(clipText(
        R"("notes":[5,{"pitch":1,"voice":"v","slide":true}],"lanes":[{"voice":"v"}],"swing":[{"voice":"v"}])")), diags);
    ASSERT_TRUE(clip);
    EXPECT_TRUE(clipFeatures(*clip).empty());

    // The opposite case, built without JSON: readable notes do yield features.
    ClipDocument built;
    ClipNote voiced;
    // A tune alone, with no voice named, is enough to call for the voices extension.
    voiced.tune = 0.5;
    built.notes.push_back(voiced);
    ClipNote randomised;
    randomised.rand = NoteRandom{};
    // It takes an entry in params to need note-random; the table above shows that rand with just
    // vel and nudge needs no extension.
    randomised.rand->params.push_back({"p", Value::makeNumber(1)});
    built.notes.push_back(randomised);
    const auto features = clipFeatures(built);
    ASSERT_EQ(features.size(), 2u);
    EXPECT_EQ(features[0].id, "com.quorvale.voices");
    EXPECT_EQ(features[1].id, "com.quorvale.note-random");
}

// A clip made in code has no kept members to fall back on, so the writer must supply kind, spec,
// length and grid itself. The note's members come out in the writer's order, with len before
// pitch, although the code sets pitch first.
TEST(ClipDocument, BuiltInMemory) {
    ClipDocument clip;
    ClipNote note;
    note.at = 0.5;
    note.pitch = 64;
    note.len = 0.25;
    note.vel = 0.8;
    clip.notes.push_back(note);
    EXPECT_EQ(compact(writeClip(clip)),
              R"({"kind":"clip","spec":"1.0","length":4,"grid":"1/16","notes":[{"at":0.5,"len":0.25,"pitch":64,"vel":0.8}]})");
}

// Number spellings such as 8.0, 0.50 and 1e0, and unknown members such as q and zz, must survive.
// The 7 stands last among the extensions because the writer puts unreadable ids after the readable
// ones; anywhere else the texts would differ.
TEST(ClipDocument, RoundTripKeepsEveryText) {
    // Written in the writer's own layout and order: comes back byte for byte.
    const std::string text = lumo::json::dump(parseOrFail(clipText(
        R"("id":"groove","formatVersion":1,"seed":"0123456789abcdef","extensions":["com.quorvale.voices/1","x.y/3",7],)"
        R"("length":8.0,"grid":"1/8","tempo":[{"at":0,"bpm":120.00}],"meter":[{"at":0,"num":4,"den":4}],)"
        R"("swing":[{"bar":1,"grid":"1/16","amount":0.50,"q":true}],"voices":{"a":"b"},)"
        R"("notes":[{"at":0.50,"pitch":60,"vel":1e0,"expr":{"c":[[0,1.50]]}},{"at":1,"voice":"a","vel":0.9,"zz":null}],)"
        R"("lanes":[{"target":"t","points":[{"at":0,"v":0.10,"curve":"smooth"}]}],"source":{"n":1.0},"ext":{"e":2.0},"other":1.0)")));
    Diagnostics diags;
    const auto clip = readClip(parseOrFail(text), diags);
    ASSERT_TRUE(clip);
    EXPECT_EQ(codes(diags), Codes{"bad-extension-id@/extensions/2"});
    // Uses dump and not the compact form, because the expected text was laid out by dump as well.
    EXPECT_EQ(lumo::json::dump(writeClip(*clip)), text);
}

// Kept values are a fallback for fields nobody has changed. Once a field is set, its kept value
// must disappear, or the document would hold the old value or the same member twice.
TEST(ClipDocument, EditsWinOverKeptMembersOfTheWrongKind) {
    Diagnostics diags;
    auto clip = readClip(parseOrFail(clipText(R"("length":"long","grid":16,"seed":12,"notes":{"a":1},"id":3)")), diags);
    ASSERT_TRUE(clip);
    // Untouched: every kept member comes back.
    EXPECT_EQ(compact(writeClip(*clip)),
              R"({"kind":"clip","spec":"1.0","length":"long","grid":16,"notes":{"a":1},"seed":12,"id":3})");
    // After these edits id and seed also move from behind notes to their usual places near the
    // front, and the seed 1 is padded to 16 digits.
    clip->length = 8;
    clip->grid = "1/8";
    clip->seed = 1;
    clip->id = "named";
    ClipNote note;
    note.pitch = 60;
    // Adding one note is enough to replace the kept object {"a":1} with a proper list.
    clip->notes.push_back(note);
    EXPECT_EQ(compact(writeClip(*clip)),
              R"({"kind":"clip","spec":"1.0","id":"named","seed":"0000000000000001","length":8,"grid":"1/8",)"
              R"("notes":[{"at":0,"pitch":60,"vel":1}]})");
}

} // namespace clip_test
} // namespace
