#pragma once
// The line drawings on the page tabs of the editor's header, one per advanced
// page in page order. Each icon is drawn centred in the largest square of its
// box, never stretched, in the colour it is given (the UI library's packing).
#include <array>
#include <cstdint>

#include <imgui.h>

#include "ui/core/rect.h"
#include "ui/widgets/buttons.h"

namespace lumo::editor {

// The header's page rail takes these as they are.
using PageIcon = lumo::ui::IconPainter;

inline constexpr std::size_t kPageIconCount = 7;

// The seven icons, index = advanced page index; built once, kept until exit.
const std::array<PageIcon, kPageIconCount>& pageIcons();

// An open polyline of steps + 1 points of curve(t), t = 0..1, over the box:
// t runs left to right, curve values 0..1 bottom to top.
void plotIconCurve(ImDrawList* list, const lumo::ui::Rect& box, std::uint32_t colour, float (*curve)(float),
                   std::int32_t steps);

float sineIconCurve(float t);
float filterIconCurve(float t);
float motionIconCurve(float t);

void drawOscillatorsIcon(ImDrawList* list, const lumo::ui::Rect& box, std::uint32_t colour);
void drawFilterIcon(ImDrawList* list, const lumo::ui::Rect& box, std::uint32_t colour);
void drawModulationIcon(ImDrawList* list, const lumo::ui::Rect& box, std::uint32_t colour);
void drawMatrixIcon(ImDrawList* list, const lumo::ui::Rect& box, std::uint32_t colour);
void drawEffectsIcon(ImDrawList* list, const lumo::ui::Rect& box, std::uint32_t colour);
void drawPerformIcon(ImDrawList* list, const lumo::ui::Rect& box, std::uint32_t colour);
void drawMotionIcon(ImDrawList* list, const lumo::ui::Rect& box, std::uint32_t colour);

} // namespace lumo::editor
