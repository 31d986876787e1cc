/*
 * Turns menu models into ImGui rows, either in one run or in table columns, and runs popup menus
 * on top of that. A chosen command travels up through submenus by reference, so one MenuChoice
 * serves the whole tree. A context menu is opened once and then drawn every frame; its position
 * waits in the window's state storage in between, so both calls must come from the same window and
 * ID stack level.
 */
#include "ui/widgets/menus.h"

#include <cctype>

#include "ui/core/colour.h"
#include "ui/text/text.h"
#include "ui/theme/palette.h"
#include "ui/widgets/layout.h"

namespace lumo::ui {

void drawMenuRows(std::span<const MenuItem> items, MenuChoice& out) {
    for (const MenuItem& item : items) {
        switch (item.kind) {
        case 0:
            if (ImGui::MenuItem(item.label.c_str(), item.shortcut.empty() ? nullptr : item.shortcut.c_str(),
                                item.checked, item.enabled))
                out = {item.id, true};
            break;
        case 1: ImGui::Separator(); break;
        case 2: {
            std::string upper = item.label;
            // The cast matters because toupper is undefined for negative char values.
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            FontScope font(0);
            ImGui::PushStyleColor(ImGuiCol_Text, toImColour(palette(Col::TextDim)));
            ImGui::TextUnformatted(upper.c_str());
            ImGui::PopStyleColor();
            break;
        }
        case 4:
            if (ImGui::BeginMenu(item.label.c_str(), item.enabled)) {
                drawMenuRows(item.children, out);
                ImGui::EndMenu();
            }
            break;
        default: break; // column breaks are not drawn
        }
    }
}

void drawMenu(std::span<const MenuItem> items, MenuChoice& out) {
    if (items.empty()) return;
    FontScope font(2);
    int columns = 1;
    for (const MenuItem& item : items)
        if (item.kind == 3) ++columns;
    if (columns == 1) {
        drawMenuRows(items, out);
        return;
    }
    if (!ImGui::BeginTable("columns", columns, ImGuiTableFlags_SizingFixedFit)) return;
    ImGui::TableNextRow();
    std::size_t start = 0;
    // The loop runs one step past the end so that the last column is drawn too. With five items
    // and a break at index 2, the columns get items 0 to 1 and 3 to 4.
    for (std::size_t i = 0; i <= items.size(); ++i) {
        if (i == items.size() || items[i].kind == 3) {
            ImGui::TableNextColumn();
            drawMenuRows(items.subspan(start, i - start), out);
            start = i + 1;
        }
    }
    ImGui::EndTable();
}

void openContextMenu(const char* id, std::optional<ImVec2> position) {
    const ImVec2 p = position.value_or(ImGui::GetIO().MousePos);
    // The id is pushed only for the two position cells; OpenPopup must hash it at the outer level,
    // where contextMenu looks it up.
    ImGui::PushID(id);
    ImGuiStorage* storage = ImGui::GetStateStorage();
    storage->SetFloat(ImGui::GetID("x"), p.x);
    storage->SetFloat(ImGui::GetID("y"), p.y);
    ImGui::PopID();
    ImGui::OpenPopup(id);
}

MenuChoice contextMenu(const char* id, std::span<const MenuItem> items) {
    MenuChoice choice;
    if (!ImGui::IsPopupOpen(id)) return choice;
    ImGui::PushID(id);
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImVec2 p(storage->GetFloat(ImGui::GetID("x"), 0.0f), storage->GetFloat(ImGui::GetID("y"), 0.0f));
    ImGui::PopID();
    // Appearing applies the stored point in the popup's first frame only.
    ImGui::SetNextWindowPos(p, ImGuiCond_Appearing, ImVec2(0, 0));
    PopupStyle style(8.0f, 6.0f);
    if (ImGui::BeginPopup(id)) {
        drawMenu(items, choice);
        // Escape closes a menu without a choice (the library leaves that to its
        // keyboard navigation, which the toolkit does not turn on).
        if (!choice.chosen && ImGui::IsKeyPressed(ImGuiKey_Escape, false)) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    return choice;
}

} // namespace lumo::ui
