#pragma once
// The editor of a drawn 256-value table (the volume shaper's gain cycle, the
// LFOs' custom shapes): free drawing, or painting whole equal steps with the
// level where the gesture began. The owner shows `values` while `active` and
// writes them back through the patch edits after each paint that changed them.
// Main thread only.
#include "ui/widgets/steps.h"

#include <array>
#include <cstdint>

namespace lumo::editor {

inline constexpr std::int32_t kShapeSize = 256;

struct ShapePainter {
    lumo::ui::StepPaint stepPaint; // the toolkit's gesture (a member cannot share paint's name)
    std::array<float, kShapeSize> values{}; // working copy during a gesture
    bool active = false;
    std::int32_t lastStep = -1;
    float stepValue = 0.0f; // level captured when the gesture began
    std::int32_t steps = 0; // 0 free drawing, else equal steps (set by the owner)

    // Starts a gesture on a copy of the table (256 values; null reads as zeros)
    // at the level `value`.
    void begin(const float* table, float value);
    // Paints at x (0..1), y (-1..1). steps 0 draws freely through every entry
    // the pointer passed; steps > 0 fills the steps from the last one painted
    // to the one under x with the level where the gesture began. True when
    // something was painted.
    bool paint(float x, float y, std::int32_t steps);
    void end();
};

} // namespace lumo::editor
