/*
 * Maps between the noise parameters and pixels in both directions. A NoiseGraph holds one set of
 * parameters with its area; the curves, strips and handles are computed from it, and the pointer
 * edits return a changed copy of the parameters. Frequencies use the inner area's width on a log
 * axis, while values use the full height of the area, so the curves and both strips share one
 * vertical scale.
 */
#include "editor/graphs/noise_graph.h"

#include <algorithm>
#include <cmath>

namespace lumo::editor {
namespace {

constexpr float kMargin = 0.13f; // of the area's width, each side
constexpr std::uint32_t kCurvePoints = 64;

float clamp01(float v) {
    if (!(v >= 0.0f)) return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

// Rounds to the nearest mode, halves upwards (1.5 becomes 2); NaN and values outside 0..2 fall
// back to 0, the low-pass.
std::uint32_t filterMode(float value) {
    if (!(value >= 0.0f && value <= 2.0f)) return 0;
    return static_cast<std::uint32_t>(std::lround(value));
}

// The inverse of noiseGraphY; a pointer above or below the area gives 1 or 0.
float valueFromY(const NoiseGraph& g, float y) {
    if (!(g.area.height > 0.0f)) return 0.0f;
    return clamp01((g.area.y + g.area.height - y) / g.area.height);
}

ImVec2 stripHandle(const lumo::ui::Rect& strip, const NoiseGraph& g, float value) {
    return {strip.x + strip.width * 0.5f, noiseGraphY(g, value)};
}

} // namespace

// For an area 200 px wide each margin is 26 px and the inner width 148 px.
NoiseGraph::NoiseGraph(const NoiseParams& p, lumo::ui::Rect a) : params(p), area(a), inner(a) {
    inner.x += kMargin * a.width;
    inner.width -= 2.0f * kMargin * a.width;
}

float noiseGraphFrequencyAt(const NoiseGraph& g, float pixelX) {
    if (!(g.inner.width > 0.0f)) return 20.0f;
    // Equal pixel steps multiply the frequency by equal factors: halfway across gives 20 *
    // sqrt(1000), about 632 Hz. Columns outside the inner area stay at its edge frequencies.
    return 20.0f * std::exp(std::log(1000.0f) * clamp01((pixelX - g.inner.x) / g.inner.width));
}

float noiseFilterMagnitude(float f, float cutoff, std::uint32_t mode) {
    // The floor of 1 Hz prevents a division by zero, and fmax also replaces a NaN cutoff. At f =
    // cutoff, r is 1: low-pass and high-pass give 0.707, band-pass its peak of 1.
    const float r = f / std::fmax(cutoff, 1.0f);
    switch (mode) {
    case 1: return r / std::sqrt(1.0f + r * r);
    case 2: return 2.0f * r / (1.0f + r * r);
    default: return 1.0f / std::sqrt(1.0f + r * r);
    }
}

std::vector<ImVec2> noiseGraphCurve(const NoiseGraph& g, float gain) {
    const std::uint32_t mode = filterMode(g.params[3]);
    std::vector<ImVec2> out(kCurvePoints);
    for (std::uint32_t i = 0; i < kCurvePoints; ++i) {
        const float x = g.inner.x + g.inner.width * static_cast<float>(i) / static_cast<float>(kCurvePoints - 1);
        const float m = noiseFilterMagnitude(noiseGraphFrequencyAt(g, x), g.params[0], mode) * gain;
        out[i] = {x, g.area.y + g.area.height - g.area.height * clamp01(m)};
    }
    return out;
}

std::vector<ImVec2> noiseShapeCurve(const NoiseGraph& g) { return noiseGraphCurve(g, 1.0f); }
std::vector<ImVec2> noiseLevelCurve(const NoiseGraph& g) { return noiseGraphCurve(g, g.params[1]); }

ImVec2 noiseCutoffPoint(const NoiseGraph& g) {
    const float cutoff = g.params[0];
    // NaN is caught first because std::clamp would hand it through to the logarithm.
    const float placed = std::isnan(cutoff) ? 20.0f : std::clamp(cutoff, 20.0f, 20000.0f);
    const float x = g.inner.x + g.inner.width * std::log(placed / 20.0f) / std::log(1000.0f);
    // Uses the cutoff as stored, not the placed one, so the point keeps its height at the cutoff
    // even when x is held at an edge.
    const float m = noiseFilterMagnitude(cutoff, cutoff, filterMode(g.params[3]));
    return {x, noiseGraphY(g, m)};
}

NoiseParams setNoiseCutoffFromX(const NoiseGraph& g, ImVec2 pointer) {
    NoiseParams p = g.params;
    p[0] = noiseGraphFrequencyAt(g, pointer.x);
    return p;
}

NoiseParams setNoiseLevelFromY(const NoiseGraph& g, ImVec2 pointer) {
    NoiseParams p = g.params;
    p[1] = valueFromY(g, pointer.y);
    return p;
}

NoiseParams setNoisePickFromY(const NoiseGraph& g, ImVec2 pointer) {
    NoiseParams p = g.params;
    p[2] = valueFromY(g, pointer.y);
    return p;
}

lumo::ui::Rect noiseLevelStrip(const NoiseGraph& g) {
    const float w = kMargin * g.area.width;
    return {g.area.x + g.area.width - w, g.area.y, std::max(0.0f, w), std::max(0.0f, g.area.height)};
}

lumo::ui::Rect noisePickStrip(const NoiseGraph& g) {
    return {g.area.x, g.area.y, std::max(0.0f, kMargin * g.area.width), std::max(0.0f, g.area.height)};
}

ImVec2 noiseLevelHandle(const NoiseGraph& g) { return stripHandle(noiseLevelStrip(g), g, g.params[1]); }
ImVec2 noisePickHandle(const NoiseGraph& g) { return stripHandle(noisePickStrip(g), g, g.params[2]); }

float noiseGraphY(const NoiseGraph& g, float value) {
    return g.area.y + g.area.height - g.area.height * clamp01(value);
}

// With a strip top at 100, a gap of 9 and a height of 12, the label covers 79 to 91.
lumo::ui::Rect noiseStripLabel(const lumo::ui::Rect& strip, float labelHeight, float gap) {
    const float h = std::max(labelHeight, 0.0f);
    return {strip.x, strip.y - std::max(gap, 0.0f) - h, strip.width, h};
}

} // namespace lumo::editor
