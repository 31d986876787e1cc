/*
 * Checks how note expressions and clip lanes are read from JSON, which diagnostics they raise and
 * what text comes back on writing. Each table row goes through one read, a comparison of its
 * diagnostics as code@pointer strings and one compact write, so reader and writer are tested as a
 * pair. Input that can't be used is reported but not lost, because the writer gives it back. The
 * remaining tests look at parsed values and message wording, then change fields after a read to
 * show what an edit does to the written text.
 */
#include "documents/clip_lane.h"
#include "documents/note_expression.h"

#include "doc_test_support.h"

#include <gtest/gtest.h>

namespace {
namespace clip_lane_test {

using namespace lumo::doc;
using doctest::codes;
using doctest::compact;
using doctest::parseOrFail;
using Codes = std::vector<std::string>;

// An expression is either one number or a curve of [beat, value] pairs. Numbers keep their source
// text, so 0.50 comes back as 0.50 and 2e-1 as 2e-1. An empty array is a valid curve without
// points, whereas null and {} are rejected and kept.
TEST(NoteExpression, ReadAndWriteTable) {
    // The reader extends this pointer with the index of the failing point: in [[0, 0.2], [1]] the
    // second item is bad, so the diagnostic ends in /cutoff/1. A value that is neither number nor
    // array is reported at the pointer itself.
    const std::string path = "/notes/0/expr/cutoff";
    // Reading stops at the first bad point: [[0, "x"], 5] has two, yet only index 0 is reported.
    // One bad point makes the whole expression kept, and isCurve is then false although the source
    // was an array.
    const struct { const char* value; Codes diags; bool kept; bool curve; const char* written; } cases[] = {
        {"0.5", {}, false, false, "0.5"},
        {"0.50", {}, false, false, "0.50"},
        {"[[0, 0.2], [1, 0.8]]", {}, false, true, "[[0,0.2],[1,0.8]]"},
        {"[[0.0,2e-1],[1,0.80]]", {}, false, true, "[[0.0,2e-1],[1,0.80]]"},
        {"[]", {}, false, true, "[]"},
        {"[[0, 0.2], [1]]", {"bad-expression@/notes/0/expr/cutoff/1"}, true, false, "[[0,0.2],[1]]"},
        {"[[0, 0.2, 3]]", {"bad-expression@/notes/0/expr/cutoff/0"}, true, false, "[[0,0.2,3]]"},
        {"[[0, \"x\"], 5]", {"bad-expression@/notes/0/expr/cutoff/0"}, true, false, "[[0,\"x\"],5]"},
        {"[5]", {"bad-expression@/notes/0/expr/cutoff/0"}, true, false, "[5]"},
        {"\"high\"", {"bad-expression@/notes/0/expr/cutoff"}, true, false, "\"high\""},
        {"null", {"bad-expression@/notes/0/expr/cutoff"}, true, false, "null"},
        {"{}", {"bad-expression@/notes/0/expr/cutoff"}, true, false, "{}"},
    };
    for (const auto& c : cases) {
        Diagnostics diags;
        const NoteExpression e = readExpression(parseOrFail(c.value), path, diags);
        EXPECT_EQ(codes(diags), c.diags) << c.value;
        EXPECT_EQ(e.keptAsWritten, c.kept) << c.value;
        EXPECT_EQ(e.isCurve, c.curve) << c.value;
        if (c.kept) {
            EXPECT_TRUE(e.points.empty()) << c.value;  // points read before the failure are dropped
        }
        EXPECT_EQ(compact(writeExpression(e)), c.written) << c.value;
    }

    // Both reads share this list and the reader appends to it, so the second message is found at
    // index 1.
    Diagnostics diags;
    readExpression(parseOrFail("[[0, 0.2], [1]]"), path, diags);
    EXPECT_EQ(diags[0].message, "Expected [beatsFromNoteStart, value]; the expression is kept as written, not played");
    readExpression(parseOrFail("\"x\""), path, diags);
    EXPECT_EQ(diags[1].message, "Expected a number or a curve; kept as written, not played");
}

TEST(NoteExpression, ValuesAndEdits) {
    Diagnostics diags;
    NoteExpression curve = readExpression(parseOrFail("[[0,0.25],[2,1]]"), "/e", diags);
    ASSERT_EQ(curve.points.size(), 2u);
    EXPECT_EQ(curve.points[1], std::make_pair(2.0, 1.0));
    curve.points[1].second = 0.5;  // a changed number is written in the writer's form
    // The new point has no source text and comes out in the writer's plain form, [3,0].
    curve.points.push_back({3, 0});
    EXPECT_EQ(compact(writeExpression(curve)), "[[0,0.25],[2,0.5],[3,0]]");

    // setExpression finds its entry by key: the second "a" replaces the value in slot 0, so the
    // list stays at two entries and keeps its order.
    std::vector<NoteExpressionEntry> list;
    NoteExpression constant;
    constant.value = 1;
    setExpression(list, "a", constant);
    setExpression(list, "b", constant);
    constant.value = 2;
    NoteExpression& stored = setExpression(list, "a", constant);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].key, "a");
    // The returned reference points into the vector itself, so it must not be used after an
    // insertion that makes the list reallocate.
    EXPECT_EQ(&stored, &list[0].expression);
    EXPECT_EQ(list[0].expression.value, 2.0);
}

TEST(ClipLane, ReadAndWriteTable) {
    // Lane members are written as id, target, voice, instance, points, whatever the source order,
    // and a missing points member becomes []. A lane without a usable target is kept whole
    // instead, so {"target":""} gains no points. A point needs a numeric at and a v that is
    // present: null counts as present. Unlike in expressions, a bad point doesn't stop the read,
    // so "at":"1" and the 7 after it are both reported.
    const struct { const char* lanes; Codes diags; const char* written; } cases[] = {
        {R"([{"target":"cutoff","points":[{"at":0,"v":0.2},{"at":4,"v":0.8,"curve":"smooth"}]}])", {},
         R"([{"target":"cutoff","points":[{"at":0,"v":0.2},{"at":4,"v":0.8,"curve":"smooth"}]}])"},
        {R"([{"points":[],"target":"t","id":"l1"}])", {}, R"([{"id":"l1","target":"t","points":[]}])"},
        {R"([{"target":"t"}])", {}, R"([{"target":"t","points":[]}])"},
        {R"([{"instance":"i","voice":"v","target":"t","id":"x"}])", {},
         R"([{"id":"x","target":"t","voice":"v","instance":"i","points":[]}])"},
        {R"([{"target":""}])", {"bad-lane@/lanes/0"}, R"([{"target":""}])"},
        {R"([{"points":[]}])", {"bad-lane@/lanes/0"}, R"([{"points":[]}])"},
        {R"(["lane"])", {"bad-lane@/lanes/0"}, R"(["lane"])"},
        {R"([{"target":5}])", {"wrong-type@/lanes/0/target", "bad-lane@/lanes/0"}, R"([{"target":5}])"},
        {R"([{"target":"t","points":[{"at":1}]}])", {"bad-lane-point@/lanes/0/points/0"},
         R"([{"target":"t","points":[{"at":1}]}])"},
        {R"([{"target":"t","points":[{"at":1,"v":null}]}])", {}, R"([{"target":"t","points":[{"at":1,"v":null}]}])"},
        {R"([{"target":"t","points":[{"at":"1","v":0},7]}])",
         {"wrong-type@/lanes/0/points/0/at", "bad-lane-point@/lanes/0/points/0", "bad-lane-point@/lanes/0/points/1"},
         R"([{"target":"t","points":[{"at":"1","v":0},7]}])"},
        {R"([{"target":"t","points":[{"at":0,"v":1},{"at":1,"v":2,"curve":"wiggle"}]}])",
         {"unknown-curve@/lanes/0/points/1/curve"},
         R"([{"target":"t","points":[{"at":0,"v":1},{"at":1,"v":2,"curve":"wiggle"}]}])"},
        {R"([{"target":"t","points":[{"at":0,"v":1,"curve":""}]}])", {"unknown-curve@/lanes/0/points/0/curve"},
         R"([{"target":"t","points":[{"at":0,"v":1,"curve":""}]}])"},
        // A curve of the wrong kind is empty and comes back after "v".
        {R"([{"target":"t","points":[{"curve":3,"v":"x","at":0}]}])", {"wrong-type@/lanes/0/points/0/curve"},
         R"([{"target":"t","points":[{"at":0,"v":"x","curve":3}]}])"},
        // Unknown members come back after the written ones; number texts survive.
        {R"([{"target":"t","color":"red","points":[{"at":0.50,"v":[1.0],"w":2.50,"curve":"step"}]}])", {},
         R"([{"target":"t","points":[{"at":0.50,"v":[1.0],"curve":"step","w":2.50}],"color":"red"}])"},
        {R"([{"target":"t","points":"none"}])", {"wrong-type@/lanes/0/points"}, R"([{"target":"t","points":"none"}])"},
        {R"([{"target":"t","id":1}])", {"wrong-type@/lanes/0/id"}, R"([{"target":"t","points":[],"id":1}])"},
        {"[]", {}, "[]"},
    };
    for (const auto& c : cases) {
        Diagnostics diags;
        const auto lanes = readLanes(parseOrFail(c.lanes), "/lanes", diags);
        EXPECT_EQ(codes(diags), c.diags) << c.lanes;
        EXPECT_EQ(compact(writeLanes(lanes)), c.written) << c.lanes;
    }
}

TEST(ClipLane, ValuesAndMessages) {
    // The second point and the second lane are unusable, but each keeps its slot in its vector.
    // Indexes therefore still match the source, and the point's diagnostic comes before the later
    // lane's.
    Diagnostics diags;
    const auto lanes = readLanes(parseOrFail(R"([{"target":"cutoff","voice":"v","points":[{"at":2,"v":"on","curve":"linear"},{}]},3])"),
                                 "/lanes", diags);
    ASSERT_EQ(lanes.size(), 2u);
    EXPECT_EQ(lanes[0].target, "cutoff");
    EXPECT_EQ(lanes[0].voice, "v");
    ASSERT_EQ(lanes[0].points.size(), 2u);
    EXPECT_EQ(lanes[0].points[0].at, 2.0);
    // A point's v holds a JSON value, not just a number, so text such as "on" is accepted.
    EXPECT_EQ(lanes[0].points[0].v.string(), "on");
    EXPECT_EQ(lanes[0].points[0].curve, "linear");
    EXPECT_TRUE(lanes[0].points[1].keptAsWritten);
    EXPECT_TRUE(lanes[1].keptAsWritten);
    ASSERT_EQ(diags.size(), 2u);
    EXPECT_EQ(diags[0].message, "Expected {at, v}; kept as written, not used");
    EXPECT_EQ(diags[1].message, "A lane is an object with a `target`; kept as written, not played");
    // Without clearing, index 0 would still hold the bad point's message from the first read.
    diags.clear();
    readLanes(parseOrFail(R"([{"target":"t","points":[{"at":0,"v":0,"curve":"x"}]}])"), "/lanes", diags);
    EXPECT_EQ(diags[0].message, "Unknown curve, played as step; kept");
}

TEST(ClipLane, EditsWinOverKeptMembersOfTheWrongKind) {
    Diagnostics diags;
    auto lanes = readLanes(parseOrFail(R"([{"target":"t","voice":2,"points":"none"}])"), "/lanes", diags);
    // While points is untouched, "none" stands in its place instead of []. The mistyped voice
    // follows the regular members.
    EXPECT_EQ(compact(writeLanes(lanes)), R"([{"target":"t","points":"none","voice":2}])");
    lanes[0].voice = "lead";
    lanes[0].points.push_back(LanePoint{});
    // Both edits push out the stale values: voice returns to its regular place before points, and
    // the array replaces "none". A default LanePoint is written with at 0 and v null, and without
    // a curve.
    EXPECT_EQ(compact(writeLanes(lanes)), R"([{"target":"t","voice":"lead","points":[{"at":0,"v":null}]}])");
}

} // namespace clip_lane_test
} // namespace
