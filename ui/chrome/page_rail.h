#pragma once
// The page rail: a capsule of page tabs, each a name or an icon, with a short
// highlight flash that draws the eye to a page.
#include <cstdint>
#include <span>
#include <string_view>

#include <imgui.h>

#include "ui/core/rect.h"
#include "ui/widgets/buttons.h"

namespace lumo::ui {

// Page i is an icon page when icons has an entry i that is not empty; its name
// is then its tooltip. True when the user picked another page this frame
// (`current` is that page then). No names: nothing is drawn.
bool pageRail(const char* id, const Rect& area, std::span<const std::string_view> names, std::int32_t& current,
              std::span<const IconPainter> icons = {});
// The width the rail wants and its height.
ImVec2 pageRailSize(std::span<const std::string_view> names, std::span<const IconPainter> icons = {});
// Starts the highlight of a page on any page rail; it fades over 1.5 s.
void flashPage(std::int32_t index);

} // namespace lumo::ui
