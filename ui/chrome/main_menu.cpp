/*
 * Draws the main menu button and runs the menu behind it, together with the About and shortcut
 * popups. On each call the rows are built afresh from the model, shown, and a chosen id is either
 * handled here (the popups and the manual) or passed back in the result for the caller to act on.
 * The menu's own rows use negative ids and the caller's entries non-negative ones, and that split
 * decides where a choice goes. Popup names are opened and looked up under the same pushed id, so
 * these steps have to stay inside one PushID scope.
 */
#include "ui/chrome/main_menu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "ui/chrome/icons.h"
#include "ui/core/colour.h"
#include "ui/core/context.h"
#include "ui/text/text.h"
#include "ui/theme/palette.h"
#include "ui/theme/pictures.h"
#include "ui/widgets/browser.h"
#include "ui/widgets/interact.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/popups.h"
#include "ui/window/shell.h"

namespace lumo::ui {

namespace {

// The position in this table is part of the menu id: buildMainMenu subtracts it from
// kMenuUiSizeFirst and mainMenu recovers it. Both places use a literal 4, so a change in length
// must be made there too.
constexpr float kUiSizes[] = {1.0f, 1.25f, 1.5f, 2.0f};

// Menu ids are unsigned, so a negative id wraps, -1 to 4294967295, and the cast in mainMenu turns
// it back.
std::uint32_t menuId(std::int32_t id) { return static_cast<std::uint32_t>(id); }

// The shortcut is only text beside the label; nothing here listens for the keys.
MenuItem command(const char* label, const char* shortcut, std::int32_t id, bool enabled, const MainMenuModel& m) {
    return MenuItem(label, m.shortcutTexts ? shortcut : "", menuId(id), false, enabled);
}

// Empty sections vanish together with their heading, and the separator goes in front of a section
// only when something precedes it, so the menu neither starts nor ends with one.
void addSection(std::vector<MenuItem>& menu, std::string_view heading, std::vector<MenuItem> rows) {
    if (rows.empty()) return;
    if (!menu.empty()) {
        MenuItem separator;
        separator.kind = 1;
        menu.push_back(std::move(separator));
    }
    if (!heading.empty()) {
        MenuItem title;
        title.kind = 2;
        title.label = std::string(heading);
        menu.push_back(std::move(title));
    }
    for (MenuItem& row : rows) menu.push_back(std::move(row));
}

// Entries keep the caller's order and follow the built-in rows of their section. buildMainMenu
// asks for sections 0 to 4; an entry with another number does not appear.
void appendEntries(std::vector<MenuItem>& rows, const MainMenuModel& m, std::uint32_t section) {
    for (const HeaderMenuEntry& e : m.entries)
        if (e.section == section) rows.push_back(e.item);
}

std::span<const unsigned char> bytes(std::string_view s) {
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

bool anyHelpRows(const MainMenuModel& m) {
    return std::any_of(m.help.begin(), m.help.end(), [](const HelpSection& s) { return !s.rows.empty(); });
}

// The notices box: licence texts come laid out in lines of about 80
// columns, so they are drawn in the monospaced face in a box 81 columns wide
// that scrolls within 240 units; a longer line wraps at its last blank that
// fits (or where it must, for a longer word).
constexpr std::size_t kNoticesColumns = 81;
constexpr float kNoticesHeight = 240.0f;

// Byte length of the first `columns` characters of the text (all of it when shorter).
std::size_t columnsBytes(std::string_view text, std::size_t columns) {
    std::size_t at = 0;
    for (std::size_t n = 0; n < columns && at < text.size(); ++n)
        at += static_cast<std::size_t>(utf8Length(static_cast<unsigned char>(text[at])));
    // A character cut short at the end of the text can push the count past it, hence the clamp.
    return std::min(at, text.size());
}

// The rows are views into the text, not copies, so they are valid only as long as it is.
std::vector<std::string_view> noticeRows(std::string_view text) {
    std::vector<std::string_view> rows;
    // With <= the end of the text still counts as a line start: empty text gives one empty row,
    // and a final newline adds an empty last row.
    for (std::size_t from = 0; from <= text.size();) {
        const std::size_t end = std::min(text.find('\n', from), text.size());
        std::string_view line = text.substr(from, end - from);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        for (;;) {
            const std::size_t fits = columnsBytes(line, kNoticesColumns);
            if (fits == line.size()) break;
            // One byte more than fits is searched, so a word that ends exactly at column 81 with a
            // blank after it stays whole. The loop gets here only when the line is longer than
            // fits.
            const std::size_t blank = line.substr(0, fits + 1).rfind(' ');
            // A blank at position 0 would produce an empty row, so such a line is cut at the
            // column limit instead.
            const std::size_t cut = blank != std::string_view::npos && blank > 0 ? blank : fits;
            rows.push_back(line.substr(0, cut));
            line.remove_prefix(cut);
            while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        }
        rows.push_back(line);
        from = end + 1;
    }
    return rows;
}

void drawNotices(std::string_view text) {
    const float s = scale();
    {
        ItemBlock block;
        const ImVec2 heading = measureText("Third-party notices", 3);
        drawText(block.drawList, ImVec2(block.origin.x, block.origin.y + 8.0f * s), "Third-party notices", 3,
                 palette(Col::TextDim));
        block.size = ImVec2(heading.x, heading.y + 8.0f * s);
    }
    // One fixed row height serves all rows; the content height passed to the scroll area and the
    // skipping below both depend on it.
    const float line = measureText("Mg", 6).y + 2.0f * s;
    const float width = measureText(std::string(kNoticesColumns, 'M'), 6).x + ImGui::GetStyle().ScrollbarSize;
    const std::vector<std::string_view> rows = noticeRows(text);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ScrollArea box = beginScrollArea("notices", {at.x, at.y, width, kNoticesHeight * s},
                                           static_cast<float>(rows.size()) * line);
    if (box.open) {
        ImDrawList* list = ImGui::GetWindowDrawList();
        // The limit lies one row above the clip area so that a row partly scrolled off the top is
        // still drawn. With a clip top of 100 and rows of 16, a row at 90 is drawn and one at 83
        // is skipped, though y advances for both.
        const float top = list->GetClipRectMin().y - line;
        const float bottom = list->GetClipRectMax().y;
        float y = box.content.y;
        for (const std::string_view row : rows) {
            if (y > bottom) break;
            if (y >= top && !row.empty()) drawText(list, ImVec2(box.content.x, y), row, 6, palette(Col::Text));
            y += line;
        }
    }
    // Called whether or not the box is open, unlike endPopup below.
    endScrollArea(box);
}

void drawAbout(const MainMenuModel& m) {
    const float s = scale();
    ItemBlock block;
    float y = block.origin.y;
    float width = 0.0f;
    if (!m.logo.empty()) {
        drawPicture(block.drawList, {block.origin.x, y, 48.0f * s, 48.0f * s}, bytes(m.logo));
        width = 48.0f * s;
        y += 48.0f * s + 8.0f * s;
    }
    const ImVec2 title = measureText(m.title, 3);
    drawText(block.drawList, ImVec2(block.origin.x, y), m.title, 3, palette(Col::Text));
    width = std::max(width, title.x);
    y += title.y + 4.0f * s;
    if (!m.subtitle.empty()) {
        const ImVec2 sub = measureText(m.subtitle, 2);
        drawText(block.drawList, ImVec2(block.origin.x, y), m.subtitle, 2, palette(Col::TextDim));
        width = std::max(width, sub.x);
        y += sub.y + 4.0f * s;
    }
    // The size is known only after everything is stacked: the widest item by the height used,
    // including the gap after the last line.
    block.size = ImVec2(width, y - block.origin.y);
}

} // namespace

// Must match the layout in mainMenu. The 44 is 8 padding, 24 icon, 4 gap and 8 padding; a logo
// adds 20 and a gap of 4.
float menuButtonWidth(const MainMenuModel& model) {
    const float s = scale();
    return 44.0f * s + (model.logo.empty() ? 0.0f : 24.0f * s) + measureText(model.title, 3).x;
}

std::vector<MenuItem> buildMainMenu(const MainMenuModel& m) {
    std::vector<MenuItem> menu;

    std::vector<MenuItem> file;
    if (!m.fileNoun.empty()) {
        file.push_back(command("New", "", kMenuNew, true, m));
        file.push_back(command("Open...", "Ctrl+O", kMenuOpen, true, m));
        file.push_back(command("Save", "Ctrl+S", kMenuSave, true, m));
        file.push_back(command("Save As...", "", kMenuSaveAs, true, m));
    }
    appendEntries(file, m, 0);
    // Without a noun the heading falls back to "Preset", which shows only if the caller put
    // entries into section 0.
    addSection(menu, m.fileNoun.empty() ? std::string_view("Preset") : m.fileNoun, std::move(file));

    std::vector<MenuItem> edit;
    // Undo and Redo stay listed but disabled when there is nothing to undo or redo; they are left
    // out only if the model has no undo at all.
    if (m.undo) {
        edit.push_back(command("Undo", "Ctrl+Z", kMenuUndo, m.canUndo, m));
        edit.push_back(command("Redo", "Ctrl+Shift+Z", kMenuRedo, m.canRedo, m));
    }
    appendEntries(edit, m, 1);
    addSection(menu, "Edit", std::move(edit));

    std::vector<MenuItem> view;
    if (m.showUiSize) {
        MenuItem sizes;
        sizes.kind = 4;
        sizes.label = "UI size";
        // For i = 2 the label is "150 %" and the id kMenuUiSizeFirst - 2. The tolerance of 0.01
        // absorbs float error in the tick; a size outside the table, such as 1.1, ticks no row.
        for (int i = 0; i < 4; ++i) {
            char label[16];
            std::snprintf(label, sizeof label, "%d %%", static_cast<int>(std::lround(kUiSizes[i] * 100.0f)));
            sizes.children.emplace_back(label, "", menuId(kMenuUiSizeFirst - i),
                                        std::fabs(kUiSizes[i] - m.uiSize) < 0.01f, true);
        }
        view.push_back(std::move(sizes));
    }
    appendEntries(view, m, 2);
    addSection(menu, "View", std::move(view));

    std::vector<MenuItem> app;
    if (m.settings) app.push_back(command("Settings...", "", kMenuSettings, true, m));
    appendEntries(app, m, 3);
    addSection(menu, m.title, std::move(app));

    std::vector<MenuItem> help;
    if (!m.manual.empty()) help.push_back(command("Manual", "", kMenuManual, true, m));
    if (anyHelpRows(m)) help.push_back(command("Keyboard shortcuts", "", kMenuShortcuts, true, m));
    // About is added unconditionally, so the menu always has at least one row.
    help.push_back(command(("About " + std::string(m.title)).c_str(), "", kMenuAbout, true, m));
    appendEntries(help, m, 4);
    addSection(menu, "Help", std::move(help));
    return menu;
}

void drawShortcutHelp(const MainMenuModel& m) {
    const float s = scale();
    // A first pass finds the widest key text across all sections, so the descriptions line up in
    // one column throughout.
    float keyColumn = 0.0f;
    for (const HelpSection& section : m.help)
        for (const HelpRow& row : section.rows) keyColumn = std::max(keyColumn, measureText(row.keys, 2).x);
    keyColumn += 16.0f * s;
    ItemBlock block;
    float y = block.origin.y;
    float width = 0.0f;
    bool first = true;
    for (const HelpSection& section : m.help) {
        // Skipped before first is cleared, so an empty leading section leaves no gap at the top.
        if (section.rows.empty()) continue;
        if (!first) y += 8.0f * s;
        first = false;
        const ImVec2 title = measureText(section.title, 3);
        drawText(block.drawList, ImVec2(block.origin.x, y), section.title, 3, palette(Col::TextDim));
        width = std::max(width, title.x);
        y += title.y + 4.0f * s;
        for (const HelpRow& row : section.rows) {
            const ImVec2 keys = measureText(row.keys, 2);
            const ImVec2 what = measureText(row.description, 2);
            drawText(block.drawList, ImVec2(block.origin.x, y), row.keys, 2, palette(Col::TextDim));
            drawText(block.drawList, ImVec2(block.origin.x + keyColumn, y), row.description, 2, palette(Col::Text));
            width = std::max(width, keyColumn + what.x);
            y += std::max(keys.y, what.y) + 4.0f * s;
        }
    }
    block.size = ImVec2(width, y - block.origin.y);
}

MainMenuResult mainMenu(const char* id, const Rect& area, const MainMenuModel& model) {
    MainMenuResult result;
    const float s = scale();
    ImGui::PushID(id);
    ImDrawList* list = ImGui::GetWindowDrawList();
    // At most 32 units high and never negative. In an area 40 high at scale 1 the button is 32
    // high and starts 4 below the top.
    const float h = std::max(std::min(32.0f * s, area.height), 0.0f);
    const Rect button{area.x, area.y + (area.height - h) / 2.0f, std::max(area.width, 0.0f), h};
    HitTarget target;
    target.shape = 3;
    target.rect = button;
    target.grab = 0.0f;
    target.cursor = ImGuiMouseCursor_Hand;
    target.tooltip = "Menu";
    const Interaction in = interact("button", target);
    // The highlight also stays while the menu is open, when the pointer is usually on the rows and
    // not on the button.
    if (in.hovered || in.held || ImGui::IsPopupOpen("menu"))
        list->AddRectFilled(button.min(), button.max(), toImColour(in.held ? palette(Col::Raised) : palette(Col::ButtonHovered)), 6.0f * s);

    const float pad = 8.0f * s;
    float x = button.x + pad;
    const float right = button.x + button.width - pad;
    // Each call moves x past the square it returns, so the order of the calls below is the order
    // on screen, and the title takes what is left.
    const auto square = [&](float side) {
        const Rect r{x, button.y + (button.height - side) / 2.0f, side, side};
        x += side + 4.0f * s;
        return r;
    };
    menuIcon(list, square(24.0f * s), toImColour(palette(Col::Text)));
    if (!model.logo.empty()) drawPicture(list, square(20.0f * s), bytes(model.logo));
    drawLabel(list, {x, button.y, std::max(right - x, 0.0f), button.height}, model.title, 3, palette(Col::Text), 0);

    if (in.clicked && in.hovered) {
        openContextMenu("menu", ImVec2(button.x, button.y + button.height + 4.0f * s));
        result.opened = true;
    }
    const std::vector<MenuItem> rows = buildMainMenu(model);
    const MenuChoice choice = contextMenu("menu", rows);
    if (choice.chosen) {
        // Read back as signed so that the sign separates the menu's own ids from entry ids. Caller
        // ids must therefore stay at or below 2147483647 to be reported as entries.
        const auto chosen = static_cast<std::int32_t>(choice.id);
        if (chosen == kMenuAbout) {
            openPopup("about");
        } else if (chosen == kMenuShortcuts) {
            openPopup("shortcuts");
        } else if (chosen == kMenuManual) {
            openExternal(model.manual);
        } else if (chosen >= kMenuSettings && chosen <= kMenuNew) {
            // An id of -1 gives command 0 and -2 gives 1, so renumbering the kMenu ids between
            // kMenuNew and kMenuSettings changes the commands callers receive.
            result.command = static_cast<std::uint32_t>(-chosen - 1);
            result.fired = true;
        } else if (chosen >= 0) {
            result.entryId = choice.id;
            result.entryChosen = true;
        } else if (chosen <= kMenuUiSizeFirst && chosen > kMenuUiSizeFirst - 4) {
            // Undoes the subtraction in buildMainMenu: kMenuUiSizeFirst - 2 gives index 2, a size
            // of 1.5. The range check above keeps the index within 0 to 3.
            result.uiSize = kUiSizes[kMenuUiSizeFirst - chosen];
            result.uiSizeChosen = true;
        }
    }
    // Asked for on every call and not only when a row was chosen, because the popup has to be
    // drawn again each frame while it is open.
    if (dropdownPopup("about", button, ImVec2(0.0f, 0.0f))) {
        drawAbout(model);
        if (!model.notices.empty()) drawNotices(model.notices);
        endPopup();
    }
    if (dropdownPopup("shortcuts", button, ImVec2(0.0f, 0.0f))) {
        drawShortcutHelp(model);
        endPopup();
    }
    ImGui::PopID();
    return result;
}

} // namespace lumo::ui
