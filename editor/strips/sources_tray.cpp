/*
 * A constant table of groups drives the drawing: draw splits the panel's content into two rows and
 * hands each a slice of the table, and drawRow turns a slice into titles and chips. The tray keeps
 * no record of drags; each chip passes its source number and any disabled reason to sourceChip.
 * Moving a source to another group is therefore a change to the table alone, though the widths in
 * its row follow the number of entries.
 */
#include "editor/strips/sources_tray.h"

#include <algorithm>
#include <array>
#include <string>

#include <imgui.h>

#include "editor/knobs/param_knob.h"
#include "editor/view/editor_context.h"
#include "ui/core/context.h"
#include "ui/text/text.h"
#include "ui/theme/palette.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/switches.h"

namespace lumo::editor {

using lumo::ui::Col;
using lumo::ui::palette;

namespace {

using lumo::ui::Rect;

constexpr const char* kStepsReason = "The step rows have no editor yet. Load the Mangler preset to hear them.";

// The groups below hold spans into these arrays, not copies, so the arrays must live as long as
// the table. Together they list the source numbers 0 to 28, each once.
constexpr std::array<TrayEntry, 4> kLfos = {{{0}, {1}, {2}, {3}}};
constexpr std::array<TrayEntry, 4> kEnvelopes = {{{4}, {5}, {21}, {22}}};
constexpr std::array<TrayEntry, 4> kMacros = {{{6}, {7}, {24}, {25}}};
constexpr std::array<TrayEntry, 8> kKeyboard = {{{9}, {23}, {10}, {12}, {11}, {13}, {14}, {15}}};
constexpr std::array<TrayEntry, 3> kRandom = {{{8}, {19}, {20}}};
constexpr std::array<TrayEntry, 4> kNote = {{{16}, {28}, {17}, {18}}};
constexpr std::array<TrayEntry, 2> kSteps = {{{26, kStepsReason}, {27, kStepsReason}}};

// Order matters: draw cuts this table after kTrayUpperGroups entries, so the upper row gets 12
// sources and the lower 17.
constexpr std::array<TrayGroup, 7> kGroups = {{
    {"LFO", kLfos},
    {"Envelope", kEnvelopes},
    {"Macro", kMacros},
    {"Keyboard", kKeyboard},
    {"Random", kRandom},
    {"Note", kNote},
    {"Steps", kSteps},
}};

void drawRow(const Rect& row, std::span<const TrayGroup> groups, EditorContext& context) {
    const float u = lumo::ui::scale();
    std::size_t n = 0;
    for (const TrayGroup& g : groups) n += g.entries.size();
    // Guards the division below when a row has no entries.
    if (n == 0) return;
    // Width is shared per source, not per group, so chips in one row are equally wide. A lower row
    // 1,020 wide gives 60 to each of its 17 sources: Keyboard gets 480, Random 180, Note 240 and
    // Steps 120.
    const float perSource = row.width / static_cast<float>(n);
    ImDrawList* list = ImGui::GetWindowDrawList();

    float x = row.x;
    for (const TrayGroup& group : groups) {
        const float width = static_cast<float>(group.entries.size()) * perSource;
        const Rect area{x, row.y, width, row.height};
        x += width;

        // The title takes at most the area's height, and nothing if that is negative, so the
        // cells' height doesn't drop below zero because of the title.
        const float titleHeight = std::min(14.0f * u, std::max(area.height, 0.0f));
        lumo::ui::drawLabel(list, Rect{area.x, area.y, area.width, titleHeight}, group.title, 1, palette(Col::TextDim), 0);
        const Rect cells{area.x, area.y + titleHeight, area.width, area.height - titleHeight};

        const int count = static_cast<int>(group.entries.size());
        for (int i = 0; i < count; ++i) {
            const TrayEntry& entry = group.entries[static_cast<std::size_t>(i)];
            const Rect cell = lumo::ui::splitRect(cells, i, count);
            const float h = 20.0f * u;
            const Rect chip{cell.x + 2.0f * u, cell.y + (cell.height - h) / 2.0f,
                            std::max(cell.width - 4.0f * u, 0.0f), h};
            // The source number makes the id unique, as no source is listed twice. The same text
            // names the marked area and the chip.
            const std::string id = "trayChip" + std::to_string(entry.source);
            context.markArea(id, chip);
            sourceChip(id.c_str(), chip, entry.source, entry.disabledReason);
        }
    }
}

} // namespace

std::span<const TrayGroup> trayGroups() { return kGroups; }

void SourcesTray::draw(const Rect& rect, EditorContext& context) {
    lumo::ui::Panel panel = lumo::ui::beginPanel(rect, "Sources");
    context.markArea("sources", rect);
    const float u = lumo::ui::scale();
    const Rect c = panel.content;
    // The gap gives way before the rows go negative. At scale 1, a content height of 100 gives a
    // gap of 8 and two rows of 46; a height of 5 gives a gap of 5 and rows of 0.
    const float gap = std::min(8.0f * u, std::max(c.height, 0.0f));
    const float rowHeight = std::max(c.height - gap, 0.0f) / 2.0f;
    const std::span<const TrayGroup> groups = trayGroups();
    drawRow(Rect{c.x, c.y, c.width, rowHeight}, groups.first(kTrayUpperGroups), context);
    drawRow(Rect{c.x, c.y + rowHeight + gap, c.width, rowHeight}, groups.subspan(kTrayUpperGroups), context);
    lumo::ui::endPanel(panel);
}

} // namespace lumo::editor
