/*
 * Lays out page tabs from left to right in one capsule, switches the current page on a click and
 * tints pages that are flashing. Sizes come from one per-page width function, used both for the
 * wanted size and for the drawing, so the two agree. A flash is started by page number and read
 * back under the same key while drawing, so the caller that starts it needs no access to the rail.
 */
#include "ui/chrome/page_rail.h"

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>

#include "ui/chrome/pill.h"
#include "ui/core/colour.h"
#include "ui/core/context.h"
#include "ui/core/shared_ops.h"
#include "ui/text/text.h"
#include "ui/theme/palette.h"

namespace lumo::ui {

namespace {

constexpr float kFlashSeconds = 1.5f;

// The icon list may be shorter than the names, and an empty painter counts as no icon; both cases
// fall back to the name.
bool isIconPage(std::span<const IconPainter> icons, std::size_t i) { return i < icons.size() && icons[i]; }

float pageWidth(std::span<const std::string_view> names, std::span<const IconPainter> icons, std::size_t i) {
    const float s = scale();
    return isIconPage(icons, i) ? 44.0f * s : 28.0f * s + measureText(names[i], 2).x;
}

// Flashes are keyed by page number alone, so any rail shows them.
ImGuiID flashKey(std::int32_t index) { return ImHashData(&index, sizeof index, ImHashStr("lumo.pageRail")); }

} // namespace

ImVec2 pageRailSize(std::span<const std::string_view> names, std::span<const IconPainter> icons) {
    float width = 2.0f * pillPadding();
    for (std::size_t i = 0; i < names.size(); ++i) width += pageWidth(names, icons, i);
    return {width, 32.0f * scale()};
}

void flashPage(std::int32_t index) { startFlash(flashKey(index)); }

bool pageRail(const char* id, const Rect& area, std::span<const std::string_view> names, std::int32_t& current,
              std::span<const IconPainter> icons) {
    if (names.empty()) return false;
    const float s = scale();
    const float p = pillPadding();
    ImDrawList* list = ImGui::GetWindowDrawList();
    const Rect row = pillRow(area, pageRailSize(names, icons).x);
    drawPill(list, row);
    bool changed = false;
    ImGui::PushID(id);
    float x = row.x + p;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto page = static_cast<std::int32_t>(i);
        const bool icon = isIconPage(icons, i);
        const float w = pageWidth(names, icons, i);
        // A rail squeezed below its width keeps its pages inside the capsule.
        const float room = std::max(row.x + row.width - p - x, 0.0f);
        // At scale 1 a row 100 px wide with 44 px icon pages has 94 px of room: two pages fit
        // whole, the third is squeezed to 6 px, and the loop stops at the fourth. x advances by
        // the unclamped width, which is what brings the room down to 0.
        const Rect segment{x, row.y + p, std::clamp(w, 0.0f, room), std::max(row.height - 2.0f * p, 0.0f)};
        if (segment.width <= 0.0f) break;
        // A string_view need not end in a null character, so the tooltip needs its own copy, alive
        // until pillSegment has returned.
        const std::string tooltip = icon ? std::string(names[i]) : std::string();
        ImGui::PushID(page);
        const PillSegmentResult hit = pillSegment("page", segment, current == page, icon ? tooltip.c_str() : nullptr);
        ImGui::PopID();
        if (hit.clicked && current != page) {
            current = page;
            changed = true;
        }
        const float f = flashLevel(flashKey(page), kFlashSeconds);
        if (f > 0.0f) {
            // A quarter of the flash level as an alpha byte, rounded: level 1 gives 64, level 0.5
            // gives 32. The tint goes over the segment's fill but under its icon or text.
            const auto alpha = static_cast<std::uint32_t>(std::min(f * 0.25f, 1.0f) * 255.0f + 0.5f);
            list->AddRectFilled(segment.min(), segment.max(), toImColour(palette(Col::Accent, alpha)),
                                segment.height / 2.0f);
        }
        const std::uint32_t colour = mixColour(pillTextColour(hit, current == page), palette(Col::Accent), f);
        if (icon) {
            const float side = 18.0f * s;
            icons[i](list,
                     {segment.x + (segment.width - side) / 2.0f, segment.y + (segment.height - side) / 2.0f, side, side},
                     toImColour(colour));
        } else {
            drawLabel(list, segment, names[i], 2, colour, 1);
        }
        x += w;
    }
    ImGui::PopID();
    return changed;
}

} // namespace lumo::ui
