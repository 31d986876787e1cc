#pragma once
// The main menu: the button at the left of the header bar and the menu it
// opens (file commands, undo and redo, the UI size, settings, the manual, the
// keyboard-shortcuts window and About), with room for the caller's own entries
// in every section.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "ui/core/rect.h"
#include "ui/widgets/help.h"
#include "ui/widgets/menus.h"
#include "ui/window/file_dialog.h"

namespace lumo::ui {

// A menu entry supplied by the caller of the header.
struct HeaderMenuEntry {
    std::uint32_t section = 0; // 0 file, 1 Edit, 2 View, 3 application, 4 Help
    MenuItem item;             // its id (0 or more) names the entry
    std::uint32_t dialog = 0;  // 0 reported at once, 1 an open-file dialog first, other a save-file dialog first
    std::vector<FileFilter> filters;
    bool confirmDiscard = false; // ask before running it while the preset has unsaved changes
};

struct MainMenuModel {
    std::string_view title;    // button text, application section heading, About
    std::string_view subtitle; // second line of About
    std::string_view notices;  // third-party notices, a scrolled box under About; empty for none
    std::string_view manual;   // opened by Help > Manual; empty hides it
    std::string_view logo;     // PNG bytes; empty for none
    std::string_view fileNoun; // file section heading; the file commands only when not empty
    bool undo = false;
    bool canUndo = false;
    bool canRedo = false;
    float uiSize = 1.0f;
    bool showUiSize = false;
    bool settings = false;
    bool shortcutTexts = false;
    std::span<const HeaderMenuEntry> entries;
    std::span<const HelpSection> help;
};

struct MainMenuResult {
    std::uint32_t command = 0; // 0 new, 1 open, 2 save, 3 save as, 4 undo, 5 redo, 6 settings
    bool fired = false;
    std::uint32_t entryId = 0;
    bool entryChosen = false;
    float uiSize = 0.0f;
    bool uiSizeChosen = false;
    bool opened = false;
};

// Ids of the built-in rows (menu ids are unsigned; these compare as signed).
enum MainMenuId : std::int32_t {
    kMenuNew = -1,
    kMenuOpen = -2,
    kMenuSave = -3,
    kMenuSaveAs = -4,
    kMenuUndo = -5,
    kMenuRedo = -6,
    kMenuSettings = -7,
    kMenuManual = -8,
    kMenuShortcuts = -9,
    kMenuAbout = -10,
    kMenuUiSizeFirst = -100, // -100 to -103: 100 %, 125 %, 150 %, 200 %
};

MainMenuResult mainMenu(const char* id, const Rect& area, const MainMenuModel& model);
float menuButtonWidth(const MainMenuModel& model);
std::vector<MenuItem> buildMainMenu(const MainMenuModel& model);
// The contents of the keyboard-shortcuts window, reserved as one item.
void drawShortcutHelp(const MainMenuModel& model);

} // namespace lumo::ui
