/*
 * Turns an envelope's times, sustain and curves into screen geometry, and pointer drags back into
 * values. The constructor fixes the scale and the six corners once; the stage points, the outline
 * and the live marker read them from there, so they line up. The marker runs the segment curve
 * backwards to find where on a stage a level lies. The two drag functions start from the values at
 * the press and apply the whole drag since then, so they keep no state between calls.
 */
#include "editor/graphs/envelope_graph.h"

#include "engine/dsp/common/curve.h"
#include "engine/param_table.h"

#include <algorithm>
#include <cmath>

namespace lumo::editor {
namespace {

// Curve units to segment curvature; decay and release add one unit, so at
// curve 0 they already bend the way the engine's exponential stages do.
constexpr float kCurvature = 1.6609027f;

// The negated test is also true for NaN, which therefore ends at lo instead of passing through.
float clampEnvelope(float v, float lo, float hi) {
    if (!(v >= lo)) return lo;
    return v > hi ? hi : v;
}

float finiteOrZero(float v) { return std::isfinite(v) ? v : 0.0f; }

// With curves in -1..1 the attack's curvature spans about -1.66 to 1.66, while decay and release
// span 0 to 3.32, so a decay curve of -1 is a straight line.
float stageCurvature(const EnvelopeValues& v, std::uint32_t stage) {
    switch (stage) {
    case 0: return v.attackCurve * kCurvature;
    case 1: return (v.decayCurve + 1.0f) * kCurvature;
    default: return (v.releaseCurve + 1.0f) * kCurvature;
    }
}

// The inverse of the segment curve: the position t at which it reaches y.
float inverseCurve(float y, float k) {
    // Near k = 0, b is 1 and the formula below would divide 0 by 0; the segment is a straight line
    // there, so t equals y.
    if (std::fabs(k) < 0.0001f) return y;
    // For k = 1.66, b is about 0.01; y = 0.5 then gives arg = 0.505 and t = log 0.505 / log 0.01,
    // about 0.15: half the change happens in the first 15 % of the stage.
    const float b = std::exp2(-4.0f * k);
    const float arg = (b - 1.0f) * y + 1.0f;
    if (arg <= 1e-9f) return 0.0f;
    return std::log(arg) / std::log(b);
}

float lerp(float a, float b, float t) { return a + (b - a) * t; }

} // namespace

EnvelopeGeometry::EnvelopeGeometry(const EnvelopeValues& v, lumo::ui::Rect g) : values(v), graph(g) {
    // The floor of 0.01 s keeps the scale finite when all times are zero. With 2 s in total and a
    // graph 500 px wide the scale is 200 px per second: the times fill 400 px, the plateau 100 px,
    // and P5 lands on the right edge.
    const float total = std::max(v.delay + v.attack + v.hold + v.decay + v.release, 0.01f);
    pixelsPerSecond = g.width * 0.8f / total;
    const float pps = pixelsPerSecond;
    const float bottom = g.y + g.height;
    const float sustainY = bottom - g.height * v.sustain;
    points[0] = {g.x + v.delay * pps, bottom};
    points[1] = {points[0].x + v.attack * pps, g.y};
    points[2] = {points[1].x + v.hold * pps, g.y};
    points[3] = {points[2].x + v.decay * pps, sustainY};
    points[4] = {points[3].x + 0.2f * g.width, sustainY};
    points[5] = {points[4].x + v.release * pps, bottom};
}

std::vector<ImVec2> envelopeStagePoints(const EnvelopeGeometry& geometry, std::uint32_t stage) {
    if (stage > 2) return {};
    // Stage s runs from corner 2s to 2s + 1; the pairs left out, P1 to P2 and P3 to P4, are the
    // flat hold and sustain.
    const ImVec2 a = geometry.points[2 * stage];
    const ImVec2 b = geometry.points[2 * stage + 1];
    const float k = stageCurvature(geometry.values, stage);
    std::vector<ImVec2> out(kEnvelopeStagePoints);
    for (std::uint32_t i = 0; i < kEnvelopeStagePoints; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(kEnvelopeStagePoints - 1);
        out[i] = {lerp(a.x, b.x, t), lerp(a.y, b.y, lumo::dsp::shapeCurve(t, k))};
    }
    return out;
}

std::vector<ImVec2> envelopePolyline(const EnvelopeGeometry& geometry) {
    std::vector<ImVec2> out;
    out.reserve(1 + 3 * kEnvelopeStagePoints);
    out.push_back({geometry.graph.x, geometry.graph.y + geometry.graph.height});
    for (std::uint32_t stage = 0; stage < 3; ++stage) {
        const std::vector<ImVec2> points = envelopeStagePoints(geometry, stage);
        out.insert(out.end(), points.begin(), points.end());
    }
    return out;
}

EnvelopeMarker envelopeLiveMarker(const EnvelopeGeometry& geometry, std::uint32_t stage, float level) {
    if (std::isnan(level)) return {};
    const auto& p = geometry.points;
    const EnvelopeValues& v = geometry.values;
    const float bottom = geometry.graph.y + geometry.graph.height;
    const float y = bottom - geometry.graph.height * level;
    switch (stage) {
    case 1: {
        const float t = inverseCurve(clampEnvelope(level, 0.0f, 1.0f), stageCurvature(v, 0));
        return {{lerp(p[0].x, p[1].x, t), y}, true};
    }
    case 2: {
        // The share of the fall from 1 to the sustain that is already done: at sustain 0.6, level
        // 0.8 gives 0.2 / 0.4 = 0.5. The floor avoids dividing by zero at full sustain.
        const float fall = (1.0f - level) / std::max(0.001f, 1.0f - v.sustain);
        const float t = inverseCurve(clampEnvelope(fall, 0.0f, 1.0f), stageCurvature(v, 1));
        return {{lerp(p[2].x, p[3].x, t), y}, true};
    }
    case 4: {
        // A release that starts above the sustain level gives a negative share, which the clamp
        // turns into 0: the marker stays at P4's x until the level has dropped to the sustain.
        const float fall = 1.0f - level / std::max(0.001f, v.sustain);
        const float t = inverseCurve(clampEnvelope(fall, 0.0f, 1.0f), stageCurvature(v, 2));
        return {{lerp(p[4].x, p[5].x, t), y}, true};
    }
    case 3: return {p[3], true};
    case 5: return {p[0], true};
    case 6: return {{(p[1].x + p[2].x) * 0.5f, (p[1].y + p[2].y) * 0.5f}, true};
    default: return {};
    }
}

EnvelopeValues dragEnvelopeStage(const EnvelopeValues& start, std::uint32_t handle, ImVec2 totalDrag,
                                 float pixelsPerSecond, lumo::ui::Rect graph) {
    using lumo::instrument::paramDefs;
    using lumo::instrument::ParamRow;
    // One pair of ranges serves all three envelopes: the amp envelope's rows.
    const auto& delayRow = paramDefs[ParamRow::amp_delay];
    const auto& attackRow = paramDefs[ParamRow::amp_attack];
    // A drag of 100 px at 200 px per second adds 0.5 s. Screen y grows downwards, hence the minus
    // in dy; a scale that is not positive or a quotient that is not finite counts as no movement.
    const float dx = pixelsPerSecond > 0.0f ? finiteOrZero(totalDrag.x / pixelsPerSecond) : 0.0f;
    const float dy = graph.height > 0.0f ? finiteOrZero(-totalDrag.y / graph.height) : 0.0f;
    auto asDelay = [&](float v) { return clampEnvelope(v + dx, delayRow.min, delayRow.max); };
    auto asTime = [&](float v) { return clampEnvelope(v + dx, attackRow.min, attackRow.max); };
    auto asLevel = [&](float v) { return clampEnvelope(v + dy, 0.0f, 1.0f); };

    EnvelopeValues v = start;
    switch (handle) {
    case 0: v.delay = asDelay(start.delay); break;
    case 1: v.attack = asTime(start.attack); break;
    case 2: v.hold = asDelay(start.hold); break;
    case 3:
        v.decay = asTime(start.decay);
        v.sustain = asLevel(start.sustain);
        break;
    case 4: v.sustain = asLevel(start.sustain); break;
    case 5: v.release = asTime(start.release); break;
    default: break;
    }
    return v;
}

// A larger attack curve lifts its stage, but a larger decay or release curve makes the level fall
// sooner and so lowers it. The delta is subtracted for those two so that the line follows the
// pointer.
EnvelopeValues dragEnvelopeCurve(const EnvelopeValues& start, std::uint32_t zone, float upward, float pixelsPerUnit) {
    const float delta = pixelsPerUnit > 0.0f ? finiteOrZero(upward / pixelsPerUnit) : 0.0f;
    EnvelopeValues v = start;
    switch (zone) {
    case 0: v.attackCurve = clampEnvelope(start.attackCurve + delta, -1.0f, 1.0f); break;
    case 1: v.decayCurve = clampEnvelope(start.decayCurve - delta, -1.0f, 1.0f); break;
    case 2: v.releaseCurve = clampEnvelope(start.releaseCurve - delta, -1.0f, 1.0f); break;
    default: break;
    }
    return v;
}

} // namespace lumo::editor
