#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "ui/core/context.h"
#include "ui/core/shared_ops.h"
#include "ui_fixture.h"

namespace lumo::ui::shared_ops_test {
namespace {

using test::UiHarness;

TEST(UiSmoothing, MovesNinetyEightPercentInTau) {
    const struct {
        float current, target, dt, tau, expected;
    } cases[] = {
        {0, 1, 0.1f, 0.1f, 1.0f - std::exp(-4.0f)}, // 0.9817
        {0, 1, 0.05f, 0.1f, 1.0f - std::exp(-2.0f)},
        {0, 1, 0.1f, 0.0f, 1.0f},                   // tau 0 jumps
        {0, 1, 0.1f, -1.0f, 1.0f},
        {0.5f, 1, -1.0f, 0.1f, 0.5f},               // negative dt counts as 0
        {0.99995f, 1, -1.0f, 0.1f, 1.0f},           // within 0.0001 snaps
        {1, -1, 10.0f, 0.1f, -1.0f},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(smoothTowards(c.current, c.target, c.dt, c.tau), c.expected)
            << c.current << " -> " << c.target << " dt " << c.dt << " tau " << c.tau;
    }
}

TEST(UiFlash, FadesQuadraticallyAndIsForgotten) {
    UiHarness h;
    const ImGuiID id = 42;
    float atStart = -1, half = -1, after = -1, never = -1;
    h.frame([&](ImDrawList*) {
        startFlash(id);
        atStart = flashLevel(id, 1.0f);
        never = flashLevel(7, 1.0f);
    }, 0.0f);
    h.frame([&](ImDrawList*) { half = flashLevel(id, 1.0f); }, 0.5f);
    EXPECT_EQ(atStart, 1.0f);
    EXPECT_EQ(never, 0.0f);
    EXPECT_NEAR(half, 0.25f, 1e-4f);
    EXPECT_EQ(h.ui().flashes.count(id), 1u);
    h.frame([&](ImDrawList*) { after = flashLevel(id, 1.0f); }, 0.6f);
    EXPECT_EQ(after, 0.0f);
    EXPECT_EQ(h.ui().flashes.count(id), 0u);
    // A new start replaces the old one.
    h.frame([&](ImDrawList*) {
        startFlash(id);
        atStart = flashLevel(id, 2.0f);
    });
    EXPECT_EQ(atStart, 1.0f);
}

TEST(UiValueHistory, RingSizes) {
    const struct {
        float window, interval;
        std::size_t slots;
        float storedInterval;
    } cases[] = {
        {2.0f, 0.5f, 4, 0.5f},
        {0.1f, 1.0f, 2, 1.0f},
        {1.0f, 0.0f, 1000, 0.001f}, // the interval is at least a millisecond
        {0.0f, 0.1f, 2, 0.1f},
        {-5.0f, 0.1f, 2, 0.1f},
    };
    for (const auto& c : cases) {
        const ValueHistory h = ValueHistory::make(c.window, c.interval);
        EXPECT_EQ(h.values.size(), c.slots) << c.window << " / " << c.interval;
        EXPECT_EQ(h.interval, c.storedInterval);
        EXPECT_EQ(h.count, 0u);
    }
    // A window that is not finite still gets a bounded ring.
    EXPECT_LE(ValueHistory::make(std::numeric_limits<float>::infinity(), 0.1f).values.size(), 1u << 20);
    EXPECT_EQ(ValueHistory::make(std::nanf(""), 0.1f).values.size(), 2u);
}

TEST(UiValueHistory, SlotsKeepTheirLargestValueAndCatchUpAfterPauses) {
    ValueHistory h = ValueHistory::make(2.0f, 0.5f);
    EXPECT_EQ(h.phase(0.0), 0.0f);
    h.push(0.2f, 10.0);  // starts the timing: slot 0 ends at 10.5
    h.push(0.7f, 10.2);
    h.push(0.4f, 10.4);
    EXPECT_EQ(h.count, 0u);
    EXPECT_NEAR(h.phase(10.25), 0.5f, 1e-6f);
    h.push(0.1f, 10.5);  // closes slot 0 with the largest value pushed in it
    ASSERT_EQ(h.count, 1u);
    EXPECT_EQ(h.sampleAt(0), 0.7f);
    h.push(0.3f, 11.0);
    ASSERT_EQ(h.count, 2u);
    EXPECT_EQ(h.sampleAt(0), 0.7f);
    EXPECT_EQ(h.sampleAt(1), 0.3f);
    // A late push fills the skipped slots with the last value.
    h.push(0.9f, 12.0);  // slots ending 11.5 and 12.0
    ASSERT_EQ(h.count, 4u);
    EXPECT_EQ(h.sampleAt(0), 0.7f);
    EXPECT_EQ(h.sampleAt(1), 0.3f);
    EXPECT_EQ(h.sampleAt(2), 0.9f);
    EXPECT_EQ(h.sampleAt(3), 0.9f);

    // After a pause longer than the ring, one push writes every slot and the
    // timing restarts at that push.
    h.push(0.5f, 100.0);
    EXPECT_EQ(h.count, 4u);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(h.sampleAt(j), 0.5f) << j;
    EXPECT_EQ(h.origin, 100.0);
    EXPECT_EQ(h.steps, 0);
    EXPECT_EQ(h.phase(100.25), 0.5f);
    EXPECT_EQ(h.phase(99.0), 0.0f);
    EXPECT_EQ(h.phase(200.0), 1.0f);
}

TEST(UiNearestSegment, FindsTheClosestSegmentAndWhereOnIt) {
    const std::vector<ImVec2> line = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const struct {
        ImVec2 p;
        int index;
        float distance, t;
    } cases[] = {
        {{5, -2}, 0, 2, 0.5f},
        {{12, 5}, 1, 2, 0.5f},
        {{-3, 0}, 0, 3, 0.0f},   // before the first point
        {{10, 0}, 0, 0, 1.0f},   // a shared corner: the earlier segment wins the tie
        {{3, 11}, 2, 1, 0.7f},
    };
    for (const auto& c : cases) {
        const SegmentHit hit = nearestSegment(c.p, line);
        EXPECT_EQ(hit.index, c.index) << c.p.x << "," << c.p.y;
        EXPECT_FLOAT_EQ(hit.distance, c.distance);
        EXPECT_FLOAT_EQ(hit.t, c.t);
    }
    const std::vector<ImVec2> one = {{1, 1}};
    EXPECT_EQ(nearestSegment({0, 0}, one).index, -1);
    EXPECT_EQ(nearestSegment({0, 0}, {}).index, -1);
    EXPECT_EQ(segmentParam({5, 5}, {1, 1}, {1, 1}), 0.0f); // a segment of no length
}

} // namespace
} // namespace lumo::ui::shared_ops_test

namespace lumo::ui::shared_ops_test {
namespace {

TEST(UiStateStore, KeepsOneStatePerIdAndReplacesAnotherType) {
    struct Counter {
        int n = 0;
    };
    struct Label {
        std::string text = "fresh";
    };
    UiContext ui;
    ui.state<Counter>(1).n = 5;
    ui.state<Counter>(2).n = 7;
    EXPECT_EQ(ui.state<Counter>(1).n, 5);
    EXPECT_EQ(ui.state<Counter>(2).n, 7);
    // Another type under the same id starts fresh, and so does the old type after it.
    EXPECT_EQ(ui.state<Label>(1).text, "fresh");
    ui.state<Label>(1).text = "kept";
    EXPECT_EQ(ui.state<Label>(1).text, "kept");
    EXPECT_EQ(ui.state<Counter>(1).n, 0);
    EXPECT_EQ(ui.states.size(), 2u);
}

TEST(UiTooltip, ShowsAfterTheNormalDelayForAStillPointer) {
    test::UiHarness h;
    bool shown = false;
    auto frame = [&](float dt) {
        h.frame([&](ImDrawList*) {
            ImGui::SetCursorScreenPos(ImVec2(100, 100));
            ImGui::InvisibleButton("item", ImVec2(50, 20));
            itemTooltip("Cutoff frequency");
            ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
            shown = tip != nullptr && tip->Active;
        }, dt);
    };
    h.mouseMove(ImVec2(120, 110));
    frame(0.1f);
    frame(0.1f);
    EXPECT_FALSE(shown); // 0.2 s: stationary, but the normal delay is 0.6 s
    for (int i = 0; i < 6; ++i) frame(0.1f);
    EXPECT_TRUE(shown);
    h.mouseMove(ImVec2(500, 500));
    frame(0.1f);
    frame(0.1f);
    EXPECT_FALSE(shown);
}

} // namespace
} // namespace lumo::ui::shared_ops_test
