#pragma once
// The rotary knob: a 270-degree value arc, modulation arcs, a textured cap with
// a pointer, a label above and the value below. Vertical drags change the value
// (shift for fine steps), a double click resets it or opens the number entry,
// ctrl- or alt-click resets, and the ring around the cap can be a second drag
// zone for a modulation depth. Colours are 0xAARRGGBB.
#include <cstdint>
#include <span>

#include <imgui.h>

#include "ui/core/rect.h"
#include "ui/param/param.h"

namespace lumo::ui {

struct ModArc {
    float from = 0.0f;  // one end of the modulated range, 0..1 knob position
    float to = 0.0f;    // the other end
    float live = -1.0f; // current modulated position; negative for none
    std::uint32_t colour = 0;
};

// What a double click on a knob does.
enum class DoubleClickAction : std::uint32_t {
    NumberEntry = 0,     // opens the number entry
    ResetToDefault = 1,
};

struct KnobOptions {
    DoubleClickAction doubleClickAction = DoubleClickAction::NumberEntry;
    float size = 48.0f;                  // dial diameter, logical px
    bool showLabel = true;               // 16 px label row above the dial
    bool showValue = true;               // 18 px value row below the dial
    bool bipolar = false;                // arc from the top (also for any range spanning zero)
    bool hoverGlow = false;
    bool modRing = false;                // the ring around the cap is a drag zone of its own
    std::span<const ModArc> modArcs;
    const char* tooltip = nullptr;       // null: the parameter's tooltip
    const char* label = nullptr;         // null: the parameter's name
    bool disabled = false;
};

struct KnobResult {
    bool changed = false;
    bool hovered = false;
    bool held = false;
    bool ringHovered = false;
    float ringDelta = 0.0f; // this frame's ring drag, as a 0..1 amount
    bool ringClicked = false;
    bool rightClicked = false;
    Rect dial;
    ImVec2 centre{};
};

KnobResult knob(const char* id, const Rect& area, Param& param, const KnobOptions& options = {});

// Angle in radians of a position (limited to 0..1): 135 + 270 p degrees, y down.
float knobAngle(float position);
// A dial at a position; steps 2..12 draw dots, 13..48 tick marks, else a plain arc.
void drawKnob(ImDrawList* list, ImVec2 centre, float radius, float position, bool bipolar,
              std::span<const ModArc> arcs, float glow, int steps);
// An open arc between two angles; nothing when they differ by less than 0.0001.
void drawArc(ImDrawList* list, ImVec2 centre, float radius, float a0, float a1, std::uint32_t colour, float thickness);
void drawStepDots(ImDrawList* list, ImVec2 centre, float radius, float dotRadius, int steps, float origin,
                  float position);

} // namespace lumo::ui
