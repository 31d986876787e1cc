#pragma once
// Picking one of a few labelled options: the segmented control (a row or
// column of segments in one rounded box, with optional icons and tooltips,
// also bound to a choice parameter) and the tab strip (tabs with an underline
// under the selected one and a fading highlight that draws attention).
#include <cstdint>
#include <span>
#include <string_view>

#include <imgui.h>

#include "ui/core/rect.h"
#include "ui/param/param.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/layout.h"

namespace lumo::ui {

struct SegmentedOptions {
    bool vertical = false;
    Sizing sizing;
    std::int32_t alignX = 0;
    std::span<const char* const> tooltips;  // tooltip of segment i, when present
    std::span<const IconPainter> icons;      // icon of segment i, when present and not empty
    bool compact = false;                    // 18 instead of 24 px high, text kind 1
    bool disabled = false;
};

struct TabOptions {
    Sizing sizing;
    std::int32_t alignX = 0;
    std::span<const std::int32_t> flash; // tabs whose highlight (re)starts this frame
};

bool segmented(const char* id, const Rect& area, std::span<const std::string_view> labels, int& selected,
               const SegmentedOptions& options = {});
bool segmentedParam(const char* id, const Rect& area, Param& param, const SegmentedOptions& options = {});
ImVec2 segmentedSize(std::span<const std::string_view> labels, const SegmentedOptions& options = {});

bool tabStrip(const char* id, const Rect& area, std::span<const std::string_view> tabs, int& selected,
              const TabOptions& options = {});
ImVec2 tabStripSize(std::span<const std::string_view> tabs);

} // namespace lumo::ui
