/*
 * Checks the reading of single clip notes and of named-value objects, the diagnostics they raise
 * and the text written back. Table rows pass through readNote and writeNote, so each row fixes the
 * codes, their pointers, the default values and the member order together. A note that isn't an
 * object or has no usable at is kept whole, while other mistakes are reported and the rest of the
 * note is still read. Further tests cover parsed values, message wording, repeated keys, exact
 * number texts and edits made after a read.
 */
#include "documents/clip_note.h"

#include "doc_test_support.h"

#include <gtest/gtest.h>

namespace {
namespace clip_note_test {

using namespace lumo::doc;
using doctest::codes;
using doctest::compact;
using doctest::parseOrFail;
using lumo::json::Kind;
using Codes = std::vector<std::string>;

// The writer adds "vel":1 when vel is missing, but leaves out a nudge of 0 and a slide of false.
// Kept notes get no such additions: {"pitch":60} comes back unchanged. A missing pitch only raises
// a warning, so that note is still written normally. With a voice present, pitch is reported yet
// still written, and tune is accepted. An empty rand object survives even when its only amount, a
// vel of 0, is dropped. Pointers escape a slash in a key, so "a/b" appears as a~1b.
TEST(ClipNote, ReadAndWriteTable) {
    // Each note is item 0 of "notes"; `written` is the compact text of writeNote.
    const struct { const char* note; Codes diags; const char* written; } cases[] = {
        {R"({"at":0,"pitch":60})", {}, R"({"at":0,"pitch":60,"vel":1})"},
        {R"({"at":1,"voice":"kick"})", {}, R"({"at":1,"voice":"kick","vel":1})"},
        {R"({"at":0})", {"note-without-pitch@/notes/0"}, R"({"at":0,"vel":1})"},
        {R"({"pitch":60})", {"note-without-at@/notes/0"}, R"({"pitch":60})"},
        {R"({"at":"0","pitch":60})", {"wrong-type@/notes/0/at", "note-without-at@/notes/0"}, R"({"at":"0","pitch":60})"},
        {"5", {"bad-note@/notes/0"}, "5"},
        {"null", {"bad-note@/notes/0"}, "null"},
        {R"({"at":0,"voice":"v","pitch":60})", {"voiced-note-with-pitch@/notes/0"},
         R"({"at":0,"voice":"v","pitch":60,"vel":1})"},
        {R"({"at":0,"voice":"v","pitch":60,"tune":1})", {"voiced-note-with-pitch@/notes/0"},
         R"({"at":0,"voice":"v","pitch":60,"tune":1,"vel":1})"},
        {R"({"at":0,"tune":0.5})", {"note-without-pitch@/notes/0", "tune-without-voice@/notes/0"},
         R"({"at":0,"tune":0.5,"vel":1})"},
        {R"({"at":0,"pitch":60,"tune":0.5})", {"tune-without-voice@/notes/0"}, R"({"at":0,"pitch":60,"tune":0.5,"vel":1})"},
        // A vel of the wrong kind reads as 1.0 and comes back in the place of "vel".
        {R"({"at":0,"pitch":60,"vel":"loud"})", {"wrong-type@/notes/0/vel"}, R"({"at":0,"pitch":60,"vel":"loud"})"},
        {R"({"at":0,"pitch":60,"nudge":0,"slide":false})", {}, R"({"at":0,"pitch":60,"vel":1})"},
        {R"({"at":0,"pitch":60,"slide":"yes"})", {"wrong-type@/notes/0/slide"},
         R"({"at":0,"pitch":60,"vel":1,"slide":"yes"})"},
        // Member order on writing is fixed.
        {R"({"vel":0.8,"pitch":62,"at":2})", {}, R"({"at":2,"pitch":62,"vel":0.8})"},
        {R"({"at":0,"pitch":60,"set":{"a":0.5,"b":"saw","c":true}})", {"wrong-type@/notes/0/set/c"},
         R"({"at":0,"pitch":60,"vel":1,"set":{"a":0.5,"b":"saw","c":true}})"},
        {R"({"at":0,"pitch":60,"set":{"a/b":[]}})", {"wrong-type@/notes/0/set/a~1b"},
         R"({"at":0,"pitch":60,"vel":1,"set":{"a/b":[]}})"},
        {R"({"at":0,"pitch":60,"add":{"x":"1"}})", {"wrong-type@/notes/0/add/x"},
         R"({"at":0,"pitch":60,"vel":1,"add":{"x":"1"}})"},
        {R"({"at":0,"pitch":60,"rand":{"vel":0}})", {}, R"({"at":0,"pitch":60,"vel":1,"rand":{}})"},
        {R"({"at":0,"pitch":60,"rand":1})", {"wrong-type@/notes/0/rand"}, R"({"at":0,"pitch":60,"vel":1,"rand":1})"},
        {R"({"at":0,"pitch":60,"rand":{"pan":0.3,"nudge":0.05,"vel":0.2,"params":{"p":"x"},"q":1}})",
         {"wrong-type@/notes/0/rand/params/p"},
         R"({"at":0,"pitch":60,"vel":1,"rand":{"vel":0.2,"nudge":0.05,"pan":0.3,"params":{"p":"x"},"q":1}})"},
        // Every member in the writer's order, then the unknown member.
        {R"({"zz":1,"ext":{"e":1},"slide":true,"rand":{"vel":0.1},"expr":{"c":0.5},"add":{"a":1},"set":{"s":"x"},)"
         R"("sound":"snd","rel":0.25,"vel":0.9,"tune":-1,"len":0.5,"voice":"v","nudge":0.01,"at":3})",
         {},
         R"({"at":3,"nudge":0.01,"voice":"v","len":0.5,"tune":-1,"vel":0.9,"rel":0.25,"sound":"snd","set":{"s":"x"},)"
         R"("add":{"a":1},"expr":{"c":0.5},"rand":{"vel":0.1},"slide":true,"ext":{"e":1},"zz":1})"},
        // An ext that is no Object with members is read and not written back.
        {R"({"at":0,"pitch":60,"ext":"x"})", {}, R"({"at":0,"pitch":60,"vel":1})"},
        {R"({"at":0,"pitch":60,"ext":{}})", {}, R"({"at":0,"pitch":60,"vel":1})"},
        {R"({"at":0,"pitch":60,"voice":7})", {"wrong-type@/notes/0/voice"}, R"({"at":0,"pitch":60,"vel":1,"voice":7})"},
    };
    for (const auto& c : cases) {
        Diagnostics diags;
        const ClipNote note = readNote(parseOrFail(c.note), "/notes/0", diags);
        EXPECT_EQ(codes(diags), c.diags) << c.note;
        // Even a note that is kept whole counts as a warning, never as an error.
        for (const auto& d : diags) EXPECT_EQ(d.severity, Severity::Warning);
        EXPECT_EQ(compact(writeNote(note)), c.written) << c.note;
    }
}

TEST(ClipNote, ReadValues) {
    Diagnostics diags;
    // The note leaves out vel, and its rand leaves out nudge, so the checks below also cover
    // defaults: 1.0 for vel and 0.0 for the random nudge.
    const ClipNote note = readNote(parseOrFail(R"({"at":1.5,"nudge":-0.25,"len":2,"rel":0.1,"pitch":61,
        "rand":{"vel":0.2,"pan":0.3,"params":{"a":1}},"set":{"x":"bp","y":2},"add":{"z":3},"slide":true,
        "expr":{"cutoff":[[0,0.2],[1,0.8]],"gain":0.5}})"), "/notes/3", diags);
    EXPECT_TRUE(diags.empty());
    EXPECT_FALSE(note.keptAsWritten);
    EXPECT_EQ(note.at, 1.5);
    EXPECT_EQ(note.nudge, -0.25);
    EXPECT_EQ(note.len, 2.0);
    EXPECT_EQ(note.vel, 1.0);
    EXPECT_EQ(note.rel, 0.1);
    EXPECT_EQ(note.pitch, 61.0);
    ASSERT_TRUE(note.rand);
    EXPECT_EQ(note.rand->vel, 0.2);
    EXPECT_EQ(note.rand->nudge, 0.0);
    EXPECT_EQ(note.rand->pan, 0.3);
    ASSERT_EQ(note.rand->params.size(), 1u);
    ASSERT_EQ(note.set.size(), 2u);
    // Entries of set may hold a choice id or a number, so each value is a JSON value that has to
    // be asked for the right kind.
    EXPECT_EQ(note.set[0].value.string(), "bp");
    ASSERT_EQ(note.add.size(), 1u);
    EXPECT_TRUE(note.slide);
    // Expressions stay in source order, which is why cutoff is entry 0 and gain entry 1. The first
    // is a curve with two points, the second a constant.
    ASSERT_EQ(note.expr.size(), 2u);
    EXPECT_EQ(note.expr[0].key, "cutoff");
    EXPECT_TRUE(note.expr[0].expression.isCurve);
    EXPECT_EQ(note.expr[0].expression.points.size(), 2u);
    EXPECT_EQ(note.expr[1].expression.value, 0.5);

    // Clearing makes index 0 below the message of this second read. The first read has already
    // been shown to report nothing.
    diags.clear();
    const ClipNote kept = readNote(parseOrFail(R"({"pitch":60})"), "/notes/0", diags);
    EXPECT_TRUE(kept.keptAsWritten);
    EXPECT_EQ(diags[0].message, "A note needs `at`; kept as written, not played");
}

TEST(ClipNote, Messages) {
    // Each input contains exactly one mistake, so a single message comes back. The expected
    // wording depends on the member: set accepts a number or a choice id, add only a number.
    const struct { const char* note; const char* message; } cases[] = {
        {"5", "Expected a note object; kept as written, not played"},
        {R"({"at":0,"voice":"v","pitch":1})", "A voiced note carries `voice`, never `pitch`; pitch ignored"},
        {R"({"at":0})", "An unvoiced note needs `pitch`; not played"},
        {R"({"at":0,"pitch":1,"tune":1})", "`tune` belongs to a voiced note; ignored"},
        {R"({"at":0,"pitch":1,"set":{"c":true}})", "Expected a value or choice id; kept as written, not applied"},
        {R"({"at":0,"pitch":1,"add":{"c":"x"}})", "Expected a number; kept as written, not applied"},
        {R"({"at":0,"pitch":1,"rand":1})", "Expected an object; kept as written, not applied"},
        {R"({"at":0,"pitch":1,"slide":1})", "Expected true or false; kept as written, not applied"},
    };
    for (const auto& c : cases) {
        Diagnostics diags;
        readNote(parseOrFail(c.note), "/notes/0", diags);
        // This has to be an ASSERT: with an empty list, the next line would read past its end.
        ASSERT_EQ(diags.size(), 1u) << c.note;
        EXPECT_EQ(diags[0].message, c.message);
    }
}

TEST(ClipNote, NamedValues) {
    Diagnostics diags;
    // The kind decides which values are accepted. Under Name the text "a" is fine and the number 2
    // is reported, but the entry stays in the list so that the object can be written back
    // complete.
    const auto list = readNamedValues(parseOrFail(R"({"lead":"a","snare":2})"), "/voices", diags, NamedValueKind::Name);
    EXPECT_EQ(codes(diags), Codes{"wrong-type@/voices/snare"});
    EXPECT_EQ(diags[0].message, "Expected a name; kept as written, not applied");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(compact(writeNamedValues(list)), R"({"lead":"a","snare":2})");

    // A repeated key (only possible in memory) replaces in place, also past the index threshold.
    lumo::json::Value many = lumo::json::Value::makeObject();
    for (int i = 0; i < 100; ++i) many.appendMember(std::to_string(i), lumo::json::Value::makeNumber(i));
    // The loop has appended the keys "0" to "99", and this is a second "5". The result must still
    // have 100 entries, with -5 in slot 5 rather than at the end, and the repeat raises no
    // diagnostic.
    many.appendMember("5", lumo::json::Value::makeNumber(-5));
    diags.clear();
    const auto values = readNamedValues(many, "/add", diags, NamedValueKind::Number);
    ASSERT_EQ(values.size(), 100u);
    EXPECT_EQ(values[5].value.number(), -5.0);
    EXPECT_TRUE(diags.empty());
}

TEST(ClipNote, RoundTripKeepsTextsAndUnknownMembers) {
    // Already in the writer's order: comes back byte for byte.
    const std::string text =
        R"({"at":0.50,"nudge":1e-2,"voice":"v","len":1.0,"tune":-0.0,"vel":0.800,"set":{"b":"bp","n":1E0},)"
        R"("expr":{"c":[[0,0.20],[1.0,8e-1]],"k":5.00,"x":"bad"},"rand":{"vel":0.10,"params":{"q":2.50}},"unknown":[1.50]})";
    // The text uses number forms that a plain reformat would change, such as 0.50, 1e-2, -0.0 and
    // 1E0. It also holds an unusable expression x, which must be reported and still return in its
    // place between the other members.
    Diagnostics diags;
    const ClipNote note = readNote(parseOrFail(text), "/notes/0", diags);
    EXPECT_EQ(codes(diags), Codes{"bad-expression@/notes/0/expr/x"});
    EXPECT_EQ(compact(writeNote(note)), text);
}

TEST(ClipNote, EditsWinOverKeptMembersOfTheWrongKind) {
    // Members of the wrong kind come back while their field is untouched; once
    // the field is set, the written value stands and the stale one is dropped.
    Diagnostics diags;
    // Four members have the wrong kind: vel, rand, set and nudge. Three of them are edited below,
    // and nudge is left alone as the control.
    ClipNote note = readNote(parseOrFail(R"({"at":0,"pitch":60,"vel":"loud","rand":1,"set":[],"nudge":"x"})"),
                             "/notes/0", diags);
    // The mistyped vel is written in its regular place. The others follow in source order, so rand
    // precedes set here.
    EXPECT_EQ(compact(writeNote(note)), R"({"at":0,"pitch":60,"vel":"loud","rand":1,"set":[],"nudge":"x"})");
    note.vel = 0.5;
    // A fresh NoteRandom has zero amounts, and zeros are not written, so only the pan set next
    // appears in the output.
    note.rand = NoteRandom{};
    note.rand->pan = 0.25;
    note.set.push_back({"cutoff", lumo::json::Value::makeNumber(1)});
    // Once set, set and rand move to the writer's order, with set first. The untouched nudge still
    // returns as "x" after the regular members.
    EXPECT_EQ(compact(writeNote(note)), R"({"at":0,"pitch":60,"vel":0.5,"set":{"cutoff":1},"rand":{"pan":0.25},"nudge":"x"})");
}

} // namespace clip_note_test
} // namespace
