/*
 * Tests the main menu in two ways. The list that buildMainMenu makes from a model is flattened to
 * strings by lines() and compared whole, so a moved, lost or extra entry shows up in one
 * comparison. The drawn menu is driven through MenuRig, which redraws it from its model on each
 * frame: a test opens it with a click, finds an entry by its text, clicks there and reads back
 * what was drawn, with the blanks left out.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/chrome/main_menu.h"
#include "ui/core/context.h"
#include "ui_fixture.h"
#include "widget_rig.h"

namespace lumo::ui::main_menu_test {
namespace {

using test::WidgetRig;

// The menu as lines: "-" a separator, "#Heading", "Label", "Label [Ctrl+S]",
// "Label (off)" when disabled, "Label *" when checked, "Label >" for a submenu.
std::vector<std::string> lines(const std::vector<MenuItem>& items) {
    std::vector<std::string> out;
    // Just this level is walked. A submenu shows as its label and " >", so its children need a
    // call of their own, as the UI size test makes for sizes.children.
    for (const MenuItem& i : items) {
        std::string l;
        switch (i.kind) {
        case 1: l = "-"; break;
        case 2: l = "#" + i.label; break;
        case 4: l = i.label + " >"; break;
        default:
            l = i.label;
            // The marks come in a fixed order, so a disabled Redo with a shortcut reads "Redo
            // [Ctrl+Shift+Z] (off)". The expected lines depend on it.
            if (!i.shortcut.empty()) l += " [" + i.shortcut + "]";
            if (!i.enabled) l += " (off)";
            if (i.checked) l += " *";
        }
        out.push_back(l);
    }
    return out;
}

using Lines = std::vector<std::string>;

HeaderMenuEntry entry(std::uint32_t section, const char* label, std::uint32_t id) {
    HeaderMenuEntry e;
    e.section = section;
    e.item = MenuItem(label, "", id, false, true);
    return e;
}

const HelpRow kRows[] = {{"Ctrl+Z", "Undo"}};
const HelpSection kHelp[] = {{"General", kRows}};
const HelpSection kEmptyHelp[] = {{"Empty", {}}};

TEST(UiMainMenu, SectionsFollowTheModel) {
    // The entries stand in the opposite order to the menu: section 0 puts "Import..." after the
    // file commands and section 4 puts "Report a problem" after About, wherever they are in the
    // array.
    const HeaderMenuEntry entries[] = {entry(4, "Report a problem", 7), entry(0, "Import...", 3)};
    struct Case {
        const char* what;
        MainMenuModel model;
        Lines expected;
    };
    MainMenuModel bare;
    bare.title = "Orvanta";
    MainMenuModel full = bare;
    full.fileNoun = "Preset";
    full.undo = true;
    full.canUndo = true;
    full.canRedo = false;
    full.showUiSize = true;
    full.settings = true;
    full.manual = "https://example.invalid/manual";
    full.help = kHelp;
    full.entries = entries;
    MainMenuModel hosted = full;
    hosted.shortcutTexts = true;
    // No file noun is set here, which drops New, Open and Save, but section 0 still has an entry
    // and so needs a heading.
    MainMenuModel emptyNoun = bare;
    emptyNoun.entries = entries;
    MainMenuModel noHelpRows = bare;
    noHelpRows.help = kEmptyHelp;
    const Case cases[] = {
        {"nothing but About", bare, {"#Help", "About Orvanta"}},
        {"everything, no shortcut texts (the plug-in)",
         full,
         {"#Preset", "New", "Open...", "Save", "Save As...", "Import...", "-", "#Edit", "Undo", "Redo (off)", "-",
          "#View", "UI size >", "-", "#Orvanta", "Settings...", "-", "#Help", "Manual", "Keyboard shortcuts",
          "About Orvanta", "Report a problem"}},
        {"with a window host",
         hosted,
         {"#Preset", "New", "Open... [Ctrl+O]", "Save [Ctrl+S]", "Save As...", "Import...", "-", "#Edit",
          "Undo [Ctrl+Z]", "Redo [Ctrl+Shift+Z] (off)", "-", "#View", "UI size >", "-", "#Orvanta", "Settings...",
          "-", "#Help", "Manual", "Keyboard shortcuts", "About Orvanta", "Report a problem"}},
        {"empty noun: heading Preset, only the caller's file entries",
         emptyNoun,
         {"#Preset", "Import...", "-", "#Help", "About Orvanta", "Report a problem"}},
        {"help sections without rows offer no shortcuts window", noHelpRows, {"#Help", "About Orvanta"}},
    };
    for (const Case& c : cases) EXPECT_EQ(lines(buildMainMenu(c.model)), c.expected) << c.what;
}

TEST(UiMainMenu, UiSizesCarryTheirIdsAndOneCheckMark) {
    MainMenuModel m;
    m.title = "Orvanta";
    m.showUiSize = true;
    m.uiSize = 1.25f;
    const std::vector<MenuItem> menu = buildMainMenu(m);
    ASSERT_EQ(lines(menu)[0], "#View");
    const MenuItem& sizes = menu[1];
    EXPECT_EQ(lines(sizes.children), (Lines{"100 %", "125 % *", "150 %", "200 %"}));
    // The cast brings the id back to a signed number: the third size, "150 %", must carry -102.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(static_cast<std::int32_t>(sizes.children[i].id), -100 - i);
}

TEST(UiMainMenu, ButtonWidthCountsIconLogoAndTitle) {
    WidgetRig rig;
    rig.h.frame([](ImDrawList*) {
        MainMenuModel m;
        m.title = "Orvanta";
        const float title = measureText("Orvanta", 3).x;
        EXPECT_FLOAT_EQ(menuButtonWidth(m), 44 + title);
        m.logo = "png";
        // A logo adds 24 px to the fixed 44: a title 60 px wide gives 104 without it and 128 with
        // it.
        EXPECT_FLOAT_EQ(menuButtonWidth(m), 44 + 24 + title);
    });
}

struct MenuRig {
    WidgetRig rig;
    MainMenuModel model;
    std::vector<MainMenuResult> results;
    MenuRig() {
        model.title = "Orvanta";
        model.subtitle = "Wavetable synthesizer";
        model.help = kHelp;
        // The closure holds this, so a MenuRig must stay where it was made; a copy would go on
        // drawing from the first one's model and filling its results.
        rig.body = [this] { results.push_back(mainMenu("menu", {10, 10, 200, 36}, model)); };
        rig.frame();
    }
    void open() { rig.click({40, 28}); }
};

TEST(UiMainMenu, TheButtonOpensTheMenuBelowIt) {
    MenuRig m;
    m.open();
    bool opened = false;
    // The click can span several frames and opened may be set in one of them, so the results since
    // construction are searched.
    for (const auto& r : m.results) opened |= r.opened;
    EXPECT_TRUE(opened);
    const ImVec2 about = m.rig.find(2, "AboutOrvanta");
    ASSERT_FALSE(std::isnan(about.x));
    EXPECT_GT(about.y, 10 + 36 - 2 + 4);
}

TEST(UiMainMenu, AboutAndShortcutWindowsShowTheirContents) {
    MenuRig m;
    m.open();
    m.rig.click(m.rig.find(2, "AboutOrvanta"));
    m.rig.frame();
    const std::string titles = m.rig.text(3); // the button's and About's
    // Two different positions mean that the title is drawn at least twice, so the button alone
    // cannot satisfy this.
    EXPECT_NE(titles.find("ORVANTA"), titles.rfind("ORVANTA"));
    EXPECT_NE(m.rig.text(2).find("Wavetablesynthesizer"), std::string::npos);
    EXPECT_EQ(titles.find("THIRD-PARTY"), std::string::npos) << "no notices, no notices box";
    m.rig.key(ImGuiKey_Escape);
    m.open();
    m.rig.click(m.rig.find(2, "Keyboardshortcuts"));
    m.rig.frame();
    EXPECT_NE(m.rig.text(3).find("GENERAL"), std::string::npos);
    EXPECT_NE(m.rig.text(2).find("Ctrl+ZUndo"), std::string::npos);
}

TEST(UiMainMenu, AboutShowsTheNoticesInABoxThatScrollsToTheirEnd) {
    MenuRig m;
    // A line longer than the box's 81 columns wraps at its last blank that fits.
    std::string notices = "Alpha " + std::string(70, 'x') + " Omega-ends-here\n";
    // The first line has 92 characters: "Alpha ", 70 x and " Omega-ends-here", so it breaks at the
    // blank after the x's. It ends in LF alone and the lines added here in CR LF, which covers
    // both line ends.
    for (int i = 1; i <= 200; ++i) notices += "Line" + std::to_string(i) + " of the notices\r\n";
    m.model.notices = notices;
    m.open();
    m.rig.click(m.rig.find(2, "AboutOrvanta"));
    m.rig.frame();
    EXPECT_NE(m.rig.text(3).find("THIRD-PARTYNOTICES"), std::string::npos);
    // The "of" keeps Line10 or Line100 from matching.
    const ImVec2 first = m.rig.find(6, "Line1of");
    ASSERT_FALSE(std::isnan(first.x));
    // Below the subtitle, and the box ends long before the last line.
    EXPECT_GT(first.y, m.rig.find(2, "Wavetablesynthesizer").y);
    EXPECT_EQ(m.rig.text(6).find("Line200of"), std::string::npos);
    EXPECT_EQ(m.rig.text(6).find('\r'), std::string::npos);
    const ImVec2 alpha = m.rig.find(6, "Alpha"), omega = m.rig.find(6, "Omega-ends-here");
    ASSERT_FALSE(std::isnan(omega.x));
    EXPECT_GT(omega.y, alpha.y);
    EXPECT_LT(omega.y, first.y);
    // The same x means that the blank at the break is not carried over to the new line.
    EXPECT_NEAR(omega.x, alpha.x, 1.0f);

    // The wheel acts on what is under the pointer, so the pointer is put over the box first.
    m.rig.move(first);
    for (int i = 0; i < 100; ++i) {
        m.rig.h.wheel(-20);
        m.rig.frame();
    }
    const std::string scrolled = m.rig.text(6);
    EXPECT_NE(scrolled.find("Line200of"), std::string::npos);
    EXPECT_EQ(scrolled.find("Line1of"), std::string::npos);
}

} // namespace
} // namespace lumo::ui::main_menu_test
