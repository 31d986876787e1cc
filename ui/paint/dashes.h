#pragma once
// Dashed lines in screen space. Dash, gap and thickness are logical px (times
// scale()); points are screen pixels. Colours are 0xAARRGGBB.
#include <cstdint>
#include <span>

#include <imgui.h>

namespace lumo::ui {

// The pattern starts with a full dash at the first point and carries across
// joints. Points that are not finite break the line; only the part of each
// segment inside the draw list's clip rectangle is walked, so far-away or huge
// coordinates cost nothing.
void dashedPolyline(ImDrawList* list, std::span<const ImVec2> points, std::uint32_t colour, float thickness,
                    float dash, float gap);
void dashedSegment(ImDrawList* list, ImVec2 a, ImVec2 b, std::uint32_t colour, float thickness, float dash,
                   float gap);

} // namespace lumo::ui
