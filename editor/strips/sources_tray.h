#pragma once
// The sources tray: the strip above the bottom strip of the advanced view with
// a chip for every modulation source, in seven titled groups over two rows,
// each chip to be dragged onto a knob. Shown while the "Sources" toggle is on.
#include <cstdint>
#include <span>

#include "ui/core/rect.h"

namespace lumo::editor {

struct EditorContext;

struct TrayEntry {
    std::uint32_t source = 0;             // lumo::dsp::ModSource
    const char* disabledReason = nullptr; // null: the chip can be dragged
};

struct TrayGroup {
    const char* title;
    std::span<const TrayEntry> entries;
};

// The seven groups in tray order: the first three fill the upper row, the
// other four the lower. Every source appears exactly once.
std::span<const TrayGroup> trayGroups();
inline constexpr std::size_t kTrayUpperGroups = 3;

class SourcesTray {
public:
    // Panel "Sources" over the rectangle with one chip per source ("trayChip"
    // and the source id).
    void draw(const lumo::ui::Rect& rect, EditorContext& context);

    bool shown = false; // the "ui.sources" setting; the frame draws the tray only while set
};

} // namespace lumo::editor
