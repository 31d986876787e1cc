#pragma once
// Menu models and the menus and context menus drawn from them.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <imgui.h>

namespace lumo::ui {

struct MenuItem {
    std::uint32_t kind = 0; // 0 command, 1 separator, 2 heading, 3 column break, 4 submenu
    std::string label;
    std::uint32_t id = 0;   // returned when the command is chosen
    bool checked = false;
    bool enabled = true;
    std::vector<MenuItem> children; // rows of a submenu
    std::string shortcut;           // shown beside a command, display only

    MenuItem() = default;
    // A command row.
    MenuItem(std::string label, std::string shortcut, std::uint32_t id, bool checked, bool enabled)
        : kind(0), label(std::move(label)), id(id), checked(checked), enabled(enabled), shortcut(std::move(shortcut)) {}
};

struct MenuChoice {
    std::uint32_t id = 0;
    bool chosen = false;
};

// The rows in text kind 2, split into table columns at column breaks.
void drawMenu(std::span<const MenuItem> items, MenuChoice& out);
void drawMenuRows(std::span<const MenuItem> items, MenuChoice& out);

// Opens the context menu of an id at a position (the mouse when none is given).
void openContextMenu(const char* id, std::optional<ImVec2> position = std::nullopt);
// Shows the context menu while it is open; the command chosen in this frame.
MenuChoice contextMenu(const char* id, std::span<const MenuItem> items);

} // namespace lumo::ui
