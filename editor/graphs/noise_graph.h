#pragma once
// The noise panel's graph: the noise filter's magnitude over 20 Hz .. 20 kHz
// on a log axis in the middle of the area, with a level strip at the right and
// a pick-attack strip at the left, and the edits a pointer makes on them.
// Main thread only; pure.
#include "ui/core/rect.h"

#include <array>
#include <cstdint>
#include <vector>

namespace lumo::editor {

// params: cutoff (Hz), level (0..1), pick attack (0..1), filter mode as a value
// (0 low-pass, 1 high-pass, 2 band-pass).
using NoiseParams = std::array<float, 4>;

struct NoiseGraph {
    NoiseParams params{};
    lumo::ui::Rect area;
    lumo::ui::Rect inner; // the area narrowed by 13 % of its width on each side

    NoiseGraph(const NoiseParams& params, lumo::ui::Rect area);
};

// Hz under a pixel column: 20 at inner's left edge, 20000 at its right (20 for
// an inner area without width).
float noiseGraphFrequencyAt(const NoiseGraph& graph, float pixelX);
// One-pole magnitude at f: mode 1 high-pass, 2 band-pass, anything else low-pass.
float noiseFilterMagnitude(float f, float cutoff, std::uint32_t mode);
// 64 points of the magnitude times gain across the inner area.
std::vector<ImVec2> noiseGraphCurve(const NoiseGraph& graph, float gain);
std::vector<ImVec2> noiseShapeCurve(const NoiseGraph& graph); // gain 1
std::vector<ImVec2> noiseLevelCurve(const NoiseGraph& graph); // gain = level
// The cutoff's point on the shape curve (x at the edge for a cutoff outside
// 20..20000 Hz).
ImVec2 noiseCutoffPoint(const NoiseGraph& graph);

NoiseParams setNoiseCutoffFromX(const NoiseGraph& graph, ImVec2 pointer);
NoiseParams setNoiseLevelFromY(const NoiseGraph& graph, ImVec2 pointer);
NoiseParams setNoisePickFromY(const NoiseGraph& graph, ImVec2 pointer);

lumo::ui::Rect noiseLevelStrip(const NoiseGraph& graph); // right margin
lumo::ui::Rect noisePickStrip(const NoiseGraph& graph);  // left margin
ImVec2 noiseLevelHandle(const NoiseGraph& graph);
ImVec2 noisePickHandle(const NoiseGraph& graph);
// Pixel y of a 0..1 value over the whole area's height.
float noiseGraphY(const NoiseGraph& graph, float value);
// Where a margin strip's label goes: `labelHeight` high above the strip,
// `gap` clear of its top. The strip's bar rises from its foot to the value
// and its handle reaches `gap` around the value, so neither ever covers the
// label, whatever the value.
lumo::ui::Rect noiseStripLabel(const lumo::ui::Rect& strip, float labelHeight, float gap);
// Room the graph's area keeps above the graph itself for the strips' labels
// (the rest of it lies in the frame's margin above the area).
inline constexpr float kNoiseLabelRoom = 12.0f;
inline constexpr float kNoiseLabelHeight = 12.0f;
inline constexpr float kNoiseLabelGap = 9.0f;

} // namespace lumo::editor
