// The simple-mode models' writes as the host sees them: one whole gesture per
// write while nothing holds them, one gesture per row across a held drag.
#include "plugin/core/simple/held_gestures.h"
#include "plugin/core/simple/simple_sound.h"

#include "engine/param_address.h"
#include "tests/support/gesture_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
namespace held_gestures_test {

using namespace lumo::instrument;

namespace {

struct Change {
    std::uint32_t param;
    ParamChangeKind kind;
    bool operator==(const Change&) const = default;
};

std::vector<Change> drain(ParamStore& store) {
    std::vector<Change> out;
    ParamChange c;
    while (store.pop(c)) out.push_back({c.param, c.kind});
    return out;
}

constexpr auto B = ParamChangeKind::BeginGesture;
constexpr auto V = ParamChangeKind::Value;
constexpr auto E = ParamChangeKind::EndGesture;

} // namespace

// Writes of rows 7, 3, 7 (a NaN and a row past the table between them), then
// whatever ends the hold.
TEST(HeldGestures, WholeGesturesUnheldOneGesturePerRowHeld) {
    enum class Then { Nothing, Release, Unhold, Destroy };
    struct Case {
        const char* what;
        bool held;
        Then then;
        std::vector<Change> expected;
    };
    const std::vector<Case> cases = {
        {"unheld", false, Then::Nothing, {{7, B}, {7, V}, {7, E}, {3, B}, {3, V}, {3, E}, {7, B}, {7, V}, {7, E}}},
        // Held gestures end in row order.
        {"held, released", true, Then::Release, {{7, B}, {7, V}, {3, B}, {3, V}, {7, V}, {3, E}, {7, E}}},
        {"held, unheld", true, Then::Unhold, {{7, B}, {7, V}, {3, B}, {3, V}, {7, V}, {3, E}, {7, E}}},
        {"held, holder gone", true, Then::Destroy, {{7, B}, {7, V}, {3, B}, {3, V}, {7, V}, {3, E}, {7, E}}},
        {"held, nothing ends it yet", true, Then::Nothing, {{7, B}, {7, V}, {3, B}, {3, V}, {7, V}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParamStore store;
        {
            HeldGestures gestures(&store);
            gestures.hold(c.held);
            gestures.write(7, 0.25f);
            gestures.write(3, 0.5f);
            gestures.write(3, std::nanf(""));
            gestures.write(kParamCount, 0.5f);
            gestures.write(7, 0.75f);
            EXPECT_EQ(gestures.anyOpen(), c.held);
            if (c.then == Then::Release) gestures.release();
            if (c.then == Then::Unhold) gestures.hold(false);
            if (c.then != Then::Destroy) {
                EXPECT_EQ(drain(store), c.expected);
            }
            if (c.then == Then::Release) {
                EXPECT_TRUE(gestures.held()) << "a release keeps holding";
                gestures.write(7, 0.5f);
                EXPECT_EQ(drain(store), (std::vector<Change>{{7, B}, {7, V}}));
                gestures.release();
                EXPECT_EQ(drain(store), (std::vector<Change>{{7, E}}));
            }
            if (c.then == Then::Nothing && c.held) {
                gestures.hold(false);
                EXPECT_EQ(drain(store), (std::vector<Change>{{3, E}, {7, E}}));
            }
        }
        if (c.then == Then::Destroy) {
            EXPECT_EQ(drain(store), c.expected);
        }
        EXPECT_TRUE(drain(store).empty()) << "nothing more once the holder is gone";
    }
}

// A drag of the tone control through nine positions while the editor holds
// the gestures, on a sound the simple mode never shaped: the first position
// rebuilds the sound from every choice, and the host sees one gesture per
// row for the whole drag, with the values of every frame inside it.
TEST(HeldGestures, AHeldToneDragIsOneGesturePerRowTheModelChanges) {
    ParamStore store;
    HeldGestures gestures(&store);
    gestures.hold(true);
    SimpleSound sound(&store, nullptr, &gestures);
    for (int i = 1; i <= 9; ++i) sound.setCharacter("tone", 0.1f * static_cast<float>(i));
    gestures.release();

    const orvanta::test::GestureReport report = orvanta::test::gestureReport(orvanta::test::stepsOf(drain(store)));
    EXPECT_TRUE(report.problems.empty()) << orvanta::test::describe(report);
    // The first touch wrote the effects' bypass rows as well as the filter.
    for (const char* id : {"filt_cutoff", "filt_reso", "eq_bypass", "reverb_bypass"})
        EXPECT_TRUE(report.runs.count(static_cast<std::uint32_t>(paramIndexForId(id))) == 1) << id;
    int valuesAtMost = 0;
    for (const auto& [row, run] : report.runs) {
        EXPECT_EQ(run.begins, 1) << row;
        EXPECT_EQ(run.ends, 1) << row;
        EXPECT_GE(run.values, 1) << row;
        valuesAtMost = std::max(valuesAtMost, run.values);
    }
    EXPECT_GE(valuesAtMost, 5) << "the cutoff moves at most positions of the drag";

    // Unheld, as the model runs outside the editor, each change is its own gesture.
    SimpleSound alone(&store, nullptr);
    alone.setCharacter("tone", 0.2f);
    alone.setCharacter("tone", 0.3f);
    const orvanta::test::GestureReport twice = orvanta::test::gestureReport(orvanta::test::stepsOf(drain(store)));
    EXPECT_TRUE(twice.problems.empty()) << orvanta::test::describe(twice);
    EXPECT_EQ(twice.runs.at(static_cast<std::uint32_t>(paramIndexForId("filt_cutoff"))).begins, 2);
}

} // namespace held_gestures_test
} // namespace
