#include "editor/graphs/envelope_graph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
namespace envelope_graph_test {

namespace {

using namespace lumo::editor;
using lumo::ui::Rect;

void expectPoint(ImVec2 got, ImVec2 want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-4f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-4f) << what;
}

// delay 0.1, attack 0.2, hold 0.1, decay 0.3, sustain 0.5, release 0.3 s: one
// second in all over 80 of 100 pixels.
EnvelopeValues sample() { return {0.1f, 0.2f, 0.1f, 0.3f, 0.5f, 0.3f, 0.0f, 0.0f, 0.0f}; }
const Rect kGraph{10.0f, 20.0f, 100.0f, 50.0f};

TEST(EnvelopeGeometry, CornersFromTheTimes) {
    const EnvelopeGeometry g(sample(), kGraph);
    EXPECT_FLOAT_EQ(g.pixelsPerSecond, 80.0f);
    const ImVec2 want[6] = {{18, 70}, {34, 20}, {42, 20}, {66, 45}, {86, 45}, {110, 70}};
    for (int i = 0; i < 6; ++i) expectPoint(g.points[static_cast<std::size_t>(i)], want[i], "corner");
}

TEST(EnvelopeGeometry, ZeroTimesAndZeroWidthStayFinite) {
    // All five times 0: the total counts as 0.01 s, the plateau still takes a fifth.
    const EnvelopeGeometry zero({0, 0, 0, 0, 0.25f, 0, 0, 0, 0}, kGraph);
    EXPECT_FLOAT_EQ(zero.pixelsPerSecond, 8000.0f);
    for (int i : {0, 1, 2, 3}) EXPECT_FLOAT_EQ(zero.points[static_cast<std::size_t>(i)].x, 10.0f);
    EXPECT_FLOAT_EQ(zero.points[4].x, 30.0f);
    EXPECT_FLOAT_EQ(zero.points[5].x, 30.0f);

    // A graph without width: every point sits at its left edge, and dragging
    // with its zero pixels per second changes no time.
    const EnvelopeGeometry flat(sample(), {10.0f, 20.0f, 0.0f, 0.0f});
    EXPECT_EQ(flat.pixelsPerSecond, 0.0f);
    for (const ImVec2& p : flat.points) {
        EXPECT_EQ(p.x, 10.0f);
        EXPECT_TRUE(std::isfinite(p.y));
    }
    for (const ImVec2& p : envelopePolyline(flat)) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    const EnvelopeValues dragged = dragEnvelopeStage(sample(), 3, {50.0f, -30.0f}, flat.pixelsPerSecond, flat.graph);
    EXPECT_EQ(dragged.decay, 0.3f);
    EXPECT_EQ(dragged.sustain, 0.5f);
}

TEST(EnvelopeStages, EndsCurvesAndOrder) {
    EnvelopeValues v = sample();
    const EnvelopeGeometry g(v, kGraph);
    const auto attack = envelopeStagePoints(g, 0);
    ASSERT_EQ(attack.size(), 25u);
    expectPoint(attack.front(), g.points[0], "attack start");
    expectPoint(attack.back(), g.points[1], "attack end");
    // Attack curve 0 is straight: halfway in time is halfway up.
    expectPoint(attack[12], {26.0f, 45.0f}, "attack middle");

    // Decay and release at curve 0 already bend: curvature 1.6609027 gives a
    // base of 2^(-4 x 1.6609027) = 1/100, so halfway in time the stage has
    // covered (0.1 - 1) / (0.01 - 1) = 10/11 of its fall.
    const auto decay = envelopeStagePoints(g, 1);
    ASSERT_EQ(decay.size(), 25u);
    expectPoint(decay.front(), g.points[2], "decay start");
    expectPoint(decay.back(), g.points[3], "decay end");
    EXPECT_NEAR(decay[12].y, 20.0f + 25.0f * 10.0f / 11.0f, 1e-3f);
    const auto release = envelopeStagePoints(g, 2);
    EXPECT_NEAR(release[12].y, 45.0f + 25.0f * 10.0f / 11.0f, 1e-3f);
    // A decay curve of -1 straightens it.
    v.decayCurve = -1.0f;
    EXPECT_NEAR(envelopeStagePoints(EnvelopeGeometry(v, kGraph), 1)[12].y, 32.5f, 1e-4f);

    EXPECT_TRUE(envelopeStagePoints(g, 3).empty());

    const auto line = envelopePolyline(g);
    ASSERT_EQ(line.size(), 76u);
    expectPoint(line[0], {10.0f, 70.0f}, "bottom left");
    expectPoint(line[1], g.points[0], "then the attack");
    expectPoint(line[26], g.points[2], "then the decay");
    expectPoint(line[51], g.points[4], "then the release");
    expectPoint(line[75], g.points[5], "last");
}

TEST(EnvelopeLiveMarker, Table) {
    EnvelopeValues v = sample();
    v.sustain = 0.0f;
    const EnvelopeGeometry g(v, kGraph);       // sustain 0
    const EnvelopeGeometry held(sample(), kGraph); // sustain 0.5
    struct Case {
        const EnvelopeGeometry* geometry;
        std::uint32_t stage;
        float level;
        bool visible;
        ImVec2 at;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {&held, 1, 0.5f, true, {26.0f, 45.0f}}, // straight attack, halfway
        {&held, 1, 1.7f, true, {34.0f, -15.0f}}, // x clamped to the peak, y as the level says
        // The decay's inverse: a fall of 10/11 is reached halfway (see above).
        {&g, 2, 1.0f / 11.0f, true, {54.0f, 70.0f - 50.0f / 11.0f}},
        {&held, 4, 0.5f, true, {86.0f, 45.0f}}, // release not started yet
        {&held, 4, 0.0f, true, {110.0f, 70.0f}},
        {&held, 3, 0.5f, true, {66.0f, 45.0f}},
        {&held, 5, 0.0f, true, {18.0f, 70.0f}},
        {&held, 6, 1.0f, true, {38.0f, 20.0f}},
        {&held, 0, 0.3f, false, {}},
        {&held, 7, 0.3f, false, {}},
        {&held, 1, nan, false, {}},
    };
    for (const Case& c : cases) {
        const EnvelopeMarker m = envelopeLiveMarker(*c.geometry, c.stage, c.level);
        EXPECT_EQ(m.visible, c.visible) << c.stage << " " << c.level;
        if (c.visible) {
            EXPECT_NEAR(m.point.x, c.at.x, 1e-3f) << c.stage << " " << c.level;
            EXPECT_NEAR(m.point.y, c.at.y, 1e-3f) << c.stage << " " << c.level;
        }
    }
}

TEST(EnvelopeDrag, StageHandles) {
    const EnvelopeValues s = sample();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::uint32_t handle;
        ImVec2 drag;
        EnvelopeValues want;
    };
    // 80 pixels per second; the graph is 50 high, so -25 pixels is +0.5 sustain.
    const Case cases[] = {
        {0, {80, 0}, {1.1f, 0.2f, 0.1f, 0.3f, 0.5f, 0.3f, 0, 0, 0}},
        {0, {-800, 0}, {0.0f, 0.2f, 0.1f, 0.3f, 0.5f, 0.3f, 0, 0, 0}},   // amp_delay's floor
        {0, {8000, 0}, {10.0f, 0.2f, 0.1f, 0.3f, 0.5f, 0.3f, 0, 0, 0}},  // and ceiling
        {1, {-800, 0}, {0.1f, 0.001f, 0.1f, 0.3f, 0.5f, 0.3f, 0, 0, 0}}, // amp_attack's floor
        {2, {40, 99}, {0.1f, 0.2f, 0.6f, 0.3f, 0.5f, 0.3f, 0, 0, 0}},     // y ignored
        {3, {8, -20}, {0.1f, 0.2f, 0.1f, 0.4f, 0.9f, 0.3f, 0, 0, 0}},     // time and level
        {3, {0, -100}, {0.1f, 0.2f, 0.1f, 0.3f, 1.0f, 0.3f, 0, 0, 0}},
        {4, {80, 25}, {0.1f, 0.2f, 0.1f, 0.3f, 0.0f, 0.3f, 0, 0, 0}},     // x ignored
        {5, {16, 0}, {0.1f, 0.2f, 0.1f, 0.3f, 0.5f, 0.5f, 0, 0, 0}},
        {6, {80, 80}, s},                                                 // no such handle
        {1, {inf, std::nanf("")}, s},                                     // not numbers: no move
    };
    for (const Case& c : cases) {
        const EnvelopeValues v = dragEnvelopeStage(s, c.handle, c.drag, 80.0f, kGraph);
        const float got[6] = {v.delay, v.attack, v.hold, v.decay, v.sustain, v.release};
        const float want[6] = {c.want.delay, c.want.attack, c.want.hold, c.want.decay, c.want.sustain, c.want.release};
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << "handle " << c.handle << " value " << i;
    }
    // No height: the sustain stays.
    EXPECT_EQ(dragEnvelopeStage(s, 4, {0, -10}, 80.0f, {0, 0, 100, 0}).sustain, 0.5f);
}

TEST(EnvelopeDrag, Curves) {
    const EnvelopeValues s{0, 0, 0, 0, 0, 0, 0.2f, 0.2f, 0.2f};
    struct Case {
        std::uint32_t zone;
        float up, scale;
        float attack, decay, release;
    };
    const Case cases[] = {
        {0, 60, 120, 0.7f, 0.2f, 0.2f},   // upwards bends the attack up
        {1, 60, 120, 0.2f, -0.3f, 0.2f},  // and the decay and release down
        {2, 600, 120, 0.2f, 0.2f, -1.0f}, // clamped
        {0, -600, 120, -1.0f, 0.2f, 0.2f},
        {0, 60, 0, 0.2f, 0.2f, 0.2f},     // no scale, no change
        {3, 60, 120, 0.2f, 0.2f, 0.2f},
    };
    for (const Case& c : cases) {
        const EnvelopeValues v = dragEnvelopeCurve(s, c.zone, c.up, c.scale);
        EXPECT_NEAR(v.attackCurve, c.attack, 1e-6f) << c.zone;
        EXPECT_NEAR(v.decayCurve, c.decay, 1e-6f) << c.zone;
        EXPECT_NEAR(v.releaseCurve, c.release, 1e-6f) << c.zone;
    }
}

} // namespace

} // namespace envelope_graph_test
} // namespace
