#pragma once
// Geometry of the envelope graph and its drag rules: the six corners of the
// delay-attack-hold-decay-sustain-release outline, the bent stage curves drawn
// with the engine's own segment curve, the live level marker, and how a drag
// on a corner or a stage changes the values. Main thread only; pure.
#include "ui/core/rect.h"

#include <array>
#include <cstdint>
#include <vector>

namespace lumo::editor {

struct EnvelopeValues {
    float delay = 0.0f;   // seconds
    float attack = 0.0f;
    float hold = 0.0f;
    float decay = 0.0f;
    float sustain = 0.0f; // 0..1
    float release = 0.0f; // seconds
    float attackCurve = 0.0f; // -1..1
    float decayCurve = 0.0f;
    float releaseCurve = 0.0f;
};

// The five times share 80 % of the width; the sustain plateau always takes the
// remaining fifth. P0 delay end, P1 attack peak, P2 hold end, P3 decay end,
// P4 sustain end, P5 release end.
struct EnvelopeGeometry {
    EnvelopeValues values;
    lumo::ui::Rect graph;
    std::array<ImVec2, 6> points{};
    float pixelsPerSecond = 0.0f;

    EnvelopeGeometry(const EnvelopeValues& values, lumo::ui::Rect graph);
};

inline constexpr std::uint32_t kEnvelopeStagePoints = 25;

// The 25 points of stage 0 (attack, P0..P1), 1 (decay, P2..P3) or 2 (release,
// P4..P5); empty for any other stage.
std::vector<ImVec2> envelopeStagePoints(const EnvelopeGeometry& geometry, std::uint32_t stage);

// The whole outline: the graph's bottom-left corner, then the three stages (76
// points); the plateaus are the straight joins between them.
std::vector<ImVec2> envelopePolyline(const EnvelopeGeometry& geometry);

struct EnvelopeMarker {
    ImVec2 point{};
    bool visible = false;
};

// Where the engine's envelope is now, from its stage word (1 attack, 2 decay,
// 3 sustain, 4 release, 5 delay, 6 hold) and level; not visible for any other
// word or a level that is not a number.
EnvelopeMarker envelopeLiveMarker(const EnvelopeGeometry& geometry, std::uint32_t stage, float level);

// Values after dragging a corner handle (0..5) by totalDrag pixels since the
// press: times move with x (within the amp_delay and amp_attack rows' ranges),
// the sustain with y (0..1).
EnvelopeValues dragEnvelopeStage(const EnvelopeValues& start, std::uint32_t handle, ImVec2 totalDrag,
                                 float pixelsPerSecond, lumo::ui::Rect graph);

// Values after dragging a stage's curve (zone 0 attack, 1 decay, 2 release)
// upwards by `upward` pixels, at pixelsPerUnit pixels per curve unit.
EnvelopeValues dragEnvelopeCurve(const EnvelopeValues& start, std::uint32_t zone, float upward, float pixelsPerUnit);

} // namespace lumo::editor
