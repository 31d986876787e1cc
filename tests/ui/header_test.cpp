/*
 * Drives header() through simulated clicks, keys and frames and checks what it reports, draws and
 * asks of file dialogs. HeaderRig owns the model and the area; its body draws the header once per
 * frame and appends the result to a list that the helpers search. A test changes the model, draws
 * a frame so that the change shows, clears the results and then acts, so that only the action's
 * own frames are judged. The layout tests at the end look at vertices and at the gallery views
 * instead.
 */
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/chrome/header.h"
#include "ui/chrome/name_plate.h"
#include "ui/chrome/page_rail.h"
#include "ui/core/context.h"
#include "ui/text/text.h"
#include "ui/window/file_dialog.h"
#include "fake_window_host.h"
#include "param_recorder.h"
#include "ui_fixture.h"
#include "widget_rig.h"

namespace lumo::ui::header_test {
namespace {

using test::FakeWindowHost;
using test::WidgetRig;

// The folder of path and the folder field differ on purpose: a dialog that starts in C:/Presets
// took it from the path, one that starts in C:/Start fell back to the field.
HeaderPreset leadPreset() {
    HeaderPreset p;
    p.noun = "Preset";
    p.name = "Lead";
    p.path = "C:/Presets/Lead.json";
    p.canStep = true;
    p.canSave = true;
    p.filters = {{"Presets", {"json"}}};
    p.folder = "C:/Start";
    return p;
}

// One header in a test window, drawn anew by each rig.frame(). The body captures this, so a
// HeaderRig must stay where it was constructed and must not be copied or moved.
struct HeaderRig {
    WidgetRig rig;
    HeaderModel model;
    FrameInfo frame;
    FakeWindowHost host;
    Rect area{0, 0, 1000, 80};
    std::vector<HeaderResult> results;
    std::vector<HeaderMenuEntry> entries;

    explicit HeaderRig(bool hosted = false) {
        model.title = "Orvanta";
        model.manual = "https://example.invalid/manual";
        model.preset = leadPreset();
        model.undo = HeaderUndo{true, true, "", ""};
        model.uiSize = 1.0f;
        model.settings = true;
        if (hosted) frame.host = &host;
        rig.body = [this] {
            // Assigned in each frame, so entries that a test adds after construction reach the
            // header even if the vector has moved its storage.
            model.menuEntries = entries;
            results.push_back(header(frame, area, model));
        };
        // One frame is drawn up front so that a test can look for text and click at once. Its
        // result is dropped, which leaves the list empty at the start of a test.
        rig.frame();
        results.clear();
    }

    // Actions fired since the last clear, in order.
    std::vector<std::uint32_t> actions() const {
        // Frames without a command are skipped by the fired flag, since the action number alone
        // cannot tell: New is action 0. Tests compare the whole list, so a command that fires
        // twice fails as well.
        std::vector<std::uint32_t> out;
        for (const HeaderResult& r : results)
            if (r.fired) out.push_back(r.action);
        return out;
    }
    // Works for the optional fields of a result, such as openPath or savePath, and returns the
    // value from the earliest frame that has one.
    template <class T> std::optional<T> first(std::optional<T> HeaderResult::*field) const {
        for (const HeaderResult& r : results)
            if (r.*field) return r.*field;
        return std::nullopt;
    }
    // Null when no dialog is pending. The pointer leads into the UI's own state, so call this
    // again after a frame or an answer instead of keeping it.
    const FileDialogRequest* dialog() {
        return rig.h.ui().pendingDialog ? &rig.h.ui().pendingDialog->request : nullptr;
    }
    // Centre of the first glyph of the last occurrence of a word (a button after a message).
    ImVec2 findLast(const std::string& word) {
        const auto g = WidgetRig::glyphs(rig.h.ui(), 2);
        // The text has one character per glyph, so a position in it is also an index into g.
        // Spaces are not glyphs, so the word must be given without them. A missing word gives NAN
        // coordinates.
        const auto at = test::UiHarness::text(g).rfind(word);
        if (at == std::string::npos) return {NAN, NAN};
        return {(g[at].quad.min.x + g[at].quad.max.x) / 2, (g[at].quad.min.y + g[at].quad.max.y) / 2};
    }
    // The menu button sits at the left end of row 1; y 18 is the middle of that 36 unit row.
    void openMenu() { rig.click({30, 18}); }
    void choose(const std::string& word) {
        // The number picks which drawn text is searched: in these tests 1 is the status line, and
        // 2 covers the menu, the preset name, the prompt and the tooltips.
        const ImVec2 at = rig.find(2, word);
        // A failed ASSERT leaves only this helper, not the calling test, which goes on and reports
        // its own failures too.
        ASSERT_FALSE(std::isnan(at.x)) << word << " is not in the menu";
        rig.click(at);
    }
    // The window shows the dialog after the frame and hands its answer back.
    void answerDialog(FileDialogStatus status, std::vector<std::string> paths) {
        // The answer goes to the owner named in the request, and the frame drawn afterwards lets
        // header() pick it up and report it. The assertion guards the use of taken below.
        const auto taken = takeFileDialogRequest(rig.h.ui());
        ASSERT_TRUE(taken);
        deliverFileDialogResult(rig.h.ui(), taken->owner, {status, std::move(paths)});
        rig.frame();
    }
};

using Actions = std::vector<std::uint32_t>;

TEST(UiHeader, MenuCommandsBecomeActionsPathsAndDialogs) {
    struct Case {
        const char* item; // as drawn (spaces are not glyphs)
        std::function<void(HeaderRig&)> check;
    };
    const Case cases[] = {
        {"New", [](HeaderRig& h) { EXPECT_EQ(h.actions(), Actions{kHeaderNew}); }},
        {"Open...",
         [](HeaderRig& h) {
             ASSERT_NE(h.dialog(), nullptr);
             EXPECT_EQ(h.dialog()->kind, kOpenFiles);
             EXPECT_EQ(h.dialog()->title, "Open");
             // Taken from the preset's path, not from its folder field, which is C:/Start.
             EXPECT_EQ(h.dialog()->folder, "C:/Presets");
             EXPECT_FALSE(h.dialog()->multiSelect);
             h.answerDialog(kDialogChosen, {"C:/Presets/Bass.json"});
             EXPECT_EQ(h.first(&HeaderResult::openPath), "C:/Presets/Bass.json");
         }},
        {"Save", [](HeaderRig& h) { EXPECT_EQ(h.first(&HeaderResult::savePath), "C:/Presets/Lead.json"); }},
        {"SaveAs...",
         [](HeaderRig& h) {
             ASSERT_NE(h.dialog(), nullptr);
             EXPECT_EQ(h.dialog()->kind, kSaveFile);
             EXPECT_EQ(h.dialog()->title, "Save as");
             EXPECT_EQ(h.dialog()->fileName, "Lead.json");
             ASSERT_EQ(h.dialog()->filters.size(), 1u);
             h.answerDialog(kDialogChosen, {"C:/Presets/Lead 2.json"});
             EXPECT_EQ(h.first(&HeaderResult::savePath), "C:/Presets/Lead 2.json");
         }},
        {"Undo", [](HeaderRig& h) { EXPECT_EQ(h.actions(), Actions{kHeaderUndo}); }},
        {"Redo", [](HeaderRig& h) { EXPECT_EQ(h.actions(), Actions{kHeaderRedo}); }},
        {"Settings...", [](HeaderRig& h) { EXPECT_EQ(h.actions(), Actions{kHeaderSettings}); }},
        {"Manual", [](HeaderRig& h) { // handed to the shell, nothing reported
             EXPECT_TRUE(h.actions().empty());
             EXPECT_EQ(h.dialog(), nullptr);
         }},
        {"AboutOrvanta", [](HeaderRig& h) {
             EXPECT_TRUE(h.actions().empty());
             // About is drawn after the click, so one more frame is needed before its title can be
             // read. With only the button's title on screen, find() and rfind() would return the
             // same position.
             h.rig.frame();
             const std::string titles = h.rig.text(3); // the button's and About's
             EXPECT_NE(titles.find("ORVANTA"), titles.rfind("ORVANTA"));
         }},
        {"Report", [](HeaderRig& h) {
             EXPECT_TRUE(h.actions().empty());
             bool chosen = false;
             for (const HeaderResult& r : h.results)
                 if (r.entryChosen) chosen = r.entryId == 7;
             EXPECT_TRUE(chosen);
         }},
        {"Import...",
         [](HeaderRig& h) {
             ASSERT_NE(h.dialog(), nullptr);
             EXPECT_EQ(h.dialog()->kind, kOpenFiles);
             EXPECT_EQ(h.dialog()->title, "Import...");
             EXPECT_EQ(h.dialog()->folder, "C:/Presets");
             h.answerDialog(kDialogChosen, {"C:/Audio/loop.wav"});
             EXPECT_EQ(h.first(&HeaderResult::entryPath), "C:/Audio/loop.wav");
             // answerDialog() draws exactly one frame, so the last result is the one that carries
             // the answer. The id tells the caller which of its entries the path belongs to, here
             // 3 for Import.
             EXPECT_EQ(h.results.back().dialogEntryId, 3u);
         }},
        {"Export...",
         [](HeaderRig& h) {
             ASSERT_NE(h.dialog(), nullptr);
             EXPECT_EQ(h.dialog()->kind, kSaveFile);
             // A cancelled dialog must leave entryPath unset, so the caller cannot take it for an
             // empty path.
             h.answerDialog(kDialogCancelled, {});
             EXPECT_FALSE(h.first(&HeaderResult::entryPath));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        HeaderRig h;
        // Three kinds of caller entry: id 3 asks for a file to open, id 4 for a file to save, and
        // id 7 has no dialog and is only reported as chosen.
        h.entries.push_back({0, MenuItem("Import...", "", 3, false, true), 1, {{"Audio", {"wav"}}}, false});
        h.entries.push_back({0, MenuItem("Export...", "", 4, false, true), 2, {}, false});
        h.entries.push_back({4, MenuItem("Report", "", 7, false, true), 0, {}, false});
        h.openMenu();
        // Cleared after the menu is open, so the checks see only what choosing the item caused.
        h.results.clear();
        h.choose(c.item);
        c.check(h);
    }
}

TEST(UiHeader, UiSizeIsChosenFromItsSubmenu) {
    HeaderRig h;
    h.openMenu();
    h.rig.move(h.rig.find(2, "UIsize"));
    // Half a second passes with the pointer at rest on the item, which gives the submenu time to
    // open. Only then can 150% be found and clicked.
    h.rig.frame(0.5f);
    h.results.clear();
    h.choose("150%");
    std::vector<float> chosen;
    for (const HeaderResult& r : h.results)
        if (r.uiSizeChosen) chosen.push_back(r.uiSize);
    // One report with the factor 1.5 is expected, so a choice repeated over several frames fails.
    EXPECT_EQ(chosen, std::vector<float>{1.5f});
}

TEST(UiHeader, CallerSourceReportsInsteadOfRunningDialogs) {
    struct Case {
        const char* item; // nullptr: a click on the name
        std::uint32_t action;
    };
    for (const Case c : {Case{"Open...", kHeaderBrowse}, Case{"Save", kHeaderSave}, Case{"SaveAs...", kHeaderSaveAs},
                         Case{nullptr, kHeaderBrowse}}) {
        HeaderRig h;
        // With source 1 the caller looks after the presets itself: the file commands and a click
        // on the name become actions, and no file dialog is requested.
        h.model.preset->source = 1;
        h.rig.frame();
        if (c.item != nullptr) {
            h.openMenu();
            h.results.clear();
            h.choose(c.item);
        } else {
            h.rig.click(h.rig.find(2, "Lead"));
        }
        EXPECT_EQ(h.actions(), Actions{c.action}) << (c.item ? c.item : "name");
        EXPECT_EQ(h.dialog(), nullptr);
    }
}

TEST(UiHeader, UnsavedChangesAreDiscardedOnlyWhenConfirmed) {
    struct Case {
        const char* answer;
        Actions expected;
    };
    for (const Case& c : {Case{"Discard", {kHeaderNext}}, Case{"Keep", {}}}) {
        HeaderRig h;
        h.model.preset->dirty = true;
        h.model.preset->confirmDiscard = true;
        h.rig.frame();
        // Next: the second button from the plate's right end.
        const Rect plate = h.results.back().presetArea;
        // The plate's buttons are 24 wide and 4 apart, so their centres lie 12, 40 and 68 from its
        // right end: Save, Next and Previous. Here 24 + 4 + 12 = 40.
        h.rig.click({plate.x + plate.width - 24 - 4 - 12, 18});
        // With unsaved changes the click must not step yet. The prompt is read after one more
        // frame.
        EXPECT_TRUE(h.actions().empty());
        h.rig.frame();
        EXPECT_NE(h.rig.text(2).find("DiscardtheunsavedchangestoLead?"), std::string::npos);
        h.results.clear();
        // The last occurrence is needed because the question itself starts with the word Discard;
        // the first match would be the message and not the button.
        h.rig.click(h.findLast(c.answer));
        EXPECT_EQ(h.actions(), c.expected) << c.answer;
        // The decision in the frame of the click, nothing pending afterwards.
        h.results.clear();
        h.rig.frame();
        EXPECT_TRUE(h.actions().empty());
        EXPECT_EQ(h.rig.text(2).find("Discardthe"), std::string::npos);
    }
}

TEST(UiHeader, MenuRequestsAskFirstByTheirOwnRule) {
    // The preset is dirty in each case, so only the two flags decide. The preset's flag governs
    // New and Open..., the entry's flag governs that entry alone.
    struct Case {
        const char* item;
        bool presetAsks;   // the preset's confirmDiscard
        bool entryAsks;    // the caller entry's confirmDiscard
        bool prompt;       // the unsaved-changes prompt comes first
    };
    const Case cases[] = {
        {"New", true, false, true},
        {"New", false, true, false},
        {"Open...", true, false, true},
        {"Sync", false, true, true},  // a caller entry asks by its own flag
        {"Sync", true, false, false}, // the preset's flag does not apply to it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.item << " preset " << c.presetAsks << " entry " << c.entryAsks);
        HeaderRig h;
        h.model.preset->dirty = true;
        h.model.preset->confirmDiscard = c.presetAsks;
        h.entries.push_back({0, MenuItem("Sync", "", 9, false, true), 0, {}, c.entryAsks});
        h.rig.frame();
        h.openMenu();
        h.results.clear();
        h.choose(c.item);
        h.rig.frame();
        const bool asked = h.rig.text(2).find("Discardthe") != std::string::npos;
        EXPECT_EQ(asked, c.prompt);
        // Until the prompt is answered neither an action nor a dialog may appear. Discard then
        // lets the held request continue, so the checks below are the same with and without a
        // prompt.
        if (asked) {
            EXPECT_TRUE(h.actions().empty());
            EXPECT_EQ(h.dialog(), nullptr);
            h.rig.click(h.findLast("Discard"));
        }
        // Then it runs: New reports action 0, Open... asks for a file, Sync is chosen.
        bool entry = false;
        // The results were cleared before the item was chosen and not since, so this covers the
        // frames on both sides of the prompt.
        for (const HeaderResult& r : h.results) entry |= r.entryChosen && r.entryId == 9;
        const std::string item = c.item;
        EXPECT_EQ(h.actions(), item == "New" ? Actions{kHeaderNew} : Actions{});
        EXPECT_EQ(h.dialog() != nullptr, item == "Open...");
        EXPECT_EQ(entry, item == "Sync");
    }
}

TEST(UiHeader, CleanOrUnaskingPresetsStepAtOnce) {
    for (const bool dirty : {false, true}) {
        HeaderRig h;
        h.model.preset->dirty = dirty;
        // Each round lacks one of the two conditions for the prompt: first a clean preset that
        // would ask, then a dirty one that does not. Both must step straight away.
        h.model.preset->confirmDiscard = !dirty;
        h.rig.frame();
        const Rect plate = h.results.back().presetArea;
        h.results.clear();
        h.rig.click({plate.x + plate.width - 2 * 28 - 12, 18}); // Previous
        EXPECT_EQ(h.actions(), Actions{kHeaderPrevious});
    }
}

TEST(UiHeader, SaveWithoutAFileAsksWhereToSave) {
    HeaderRig h;
    // With no path there is nowhere to write, so Save turns into the save dialog. It starts in the
    // preset's folder field, as there is no path to take a folder from.
    h.model.preset->path = "";
    h.rig.frame();
    const Rect plate = h.results.back().presetArea;
    h.rig.click({plate.x + plate.width - 12, 18}); // Save
    ASSERT_NE(h.dialog(), nullptr);
    EXPECT_EQ(h.dialog()->kind, kSaveFile);
    EXPECT_EQ(h.dialog()->folder, "C:/Start");
    EXPECT_EQ(h.dialog()->fileName, "Lead.json");
}

TEST(UiHeader, SuggestedNamesAndStartFolders) {
    struct Case {
        std::string name;
        std::vector<FileFilter> filters;
        std::string suggested;
    };
    const Case names[] = {
        {"Lead", {{"Presets", {"json", "lumo"}}}, "Lead.json"},
        {"Lead.json", {{"Presets", {"json"}}}, "Lead.json"},
        {"Lead.JSON", {{"Presets", {"json"}}}, "Lead.JSON.json"}, // compared case-sensitively
        {"", {{"Presets", {"json"}}}, "Untitled.json"},
        {"Lead", {}, "Lead"},
        {"Lead", {{"Any", {}}, {"Presets", {"json"}}}, "Lead"}, // only the first filter counts
        {"n", {{"Presets", {"json"}}}, "n.json"},
    };
    // The first extension of the first filter is appended unless the name already ends in it. Lead
    // with json and lumo becomes Lead.json; the one letter name n is shorter than the ending and
    // still becomes n.json. Without an extension in the first filter the name stays as it is.
    for (const Case& c : names) {
        HeaderPreset p;
        p.name = c.name;
        p.filters = c.filters;
        EXPECT_EQ(suggestedFileName(p), c.suggested) << c.name;
    }
    struct Folder {
        const char* path;
        const char* folder;
    };
    // The path is cut at its last separator of either kind, so C:/a\\b/c.json gives C:/a\\b. A
    // path without a separator gives an empty folder; only an empty path falls back to the folder
    // field.
    for (const Folder f : {Folder{"C:\\Users\\me\\Lead.json", "C:\\Users\\me"}, Folder{"/home/me/Lead.json", "/home/me"},
                           Folder{"Lead.json", ""}, Folder{"", "C:/Start"}, Folder{"C:/a\\b/c.json", "C:/a\\b"}}) {
        HeaderPreset p;
        p.path = f.path;
        p.folder = "C:/Start";
        EXPECT_EQ(dialogFolder(p), f.folder) << f.path;
    }
}

TEST(UiHeader, ShortcutsActOnlyWithAWindowHost) {
    struct Case {
        // An initializer_list does not own its keys. They live as long as the cases array because
        // it is initialised in place; copying the cases into a container that outlives it would
        // leave the lists dangling.
        std::initializer_list<ImGuiKey> chord;
        bool hosted;
        bool preset;
        Actions actions;
        bool savePath;
        bool openDialog;
    };
    const Case cases[] = {
        {{ImGuiMod_Ctrl, ImGuiKey_Z}, true, true, {kHeaderUndo}, false, false},
        {{ImGuiMod_Ctrl, ImGuiMod_Shift, ImGuiKey_Z}, true, true, {kHeaderRedo}, false, false},
        {{ImGuiMod_Ctrl, ImGuiKey_S}, true, true, {}, true, false},
        {{ImGuiMod_Ctrl, ImGuiKey_O}, true, true, {}, false, true},
        {{ImGuiMod_Ctrl, ImGuiKey_Z}, false, true, {}, false, false},
        {{ImGuiMod_Ctrl, ImGuiKey_S}, false, true, {}, false, false},
        {{ImGuiMod_Ctrl, ImGuiKey_S}, true, false, {}, false, false},
        {{ImGuiMod_Ctrl, ImGuiKey_O}, true, false, {}, false, false},
    };
    for (const Case& c : cases) {
        HeaderRig h(c.hosted);
        if (!c.preset) h.model.preset.reset();
        h.rig.frame();
        h.results.clear();
        // The whole chord is down during one frame and released before the next, so a shortcut has
        // a single frame in which to act. The exact list of actions also fails if it acts again on
        // release.
        for (ImGuiKey k : c.chord) h.rig.h.key(k, true);
        h.rig.frame();
        for (ImGuiKey k : c.chord) h.rig.h.key(k, false);
        h.rig.frame();
        SCOPED_TRACE(testing::Message() << c.chord.size() << " keys, hosted " << c.hosted << ", preset " << c.preset);
        EXPECT_EQ(h.actions(), c.actions);
        EXPECT_EQ(h.first(&HeaderResult::savePath).has_value(), c.savePath);
        EXPECT_EQ(h.dialog() != nullptr, c.openDialog);
    }
}

TEST(UiHeader, UndoWithNothingToUndoIgnoresItsShortcut) {
    // The rig has a window host, so Ctrl+Z would act here if there were a step to undo; the
    // missing step is the only reason for the silence.
    HeaderRig h(true);
    h.model.undo = HeaderUndo{false, false, "", ""};
    h.rig.frame();
    h.results.clear();
    h.rig.h.key(ImGuiMod_Ctrl, true);
    h.rig.h.key(ImGuiKey_Z, true);
    h.rig.frame();
    EXPECT_TRUE(h.actions().empty());
}

TEST(UiHeader, WithoutAPresetTheRowHoldsMenuUndoAndStatus) {
    HeaderRig h;
    h.model.preset.reset();
    h.model.status.status.text = "Ready";
    h.rig.frame();
    const HeaderResult& r = h.results.back();
    EXPECT_FALSE(r.presetArea.hasArea());
    EXPECT_EQ(h.rig.text(2).find("Lead"), std::string::npos);
    EXPECT_NE(h.rig.text(1).find("Ready"), std::string::npos);
    // The menu is opened because the preset's commands must be gone from it too. While it is
    // closed, New would be missing in any case.
    h.openMenu();
    EXPECT_EQ(h.rig.text(2).find("New"), std::string::npos);
    EXPECT_EQ(h.rig.text(0).find("PRESET"), std::string::npos);
}

TEST(UiHeader, TheStatusGivesWayBeforeTheNamePlate) {
    float menuW = 0, plateW = 0, statusW = 0;
    // The parts are measured with the same functions and texts as the header under test, inside a
    // frame, so the expected widths follow the fonts instead of being written down as numbers.
    WidgetRig().h.frame([&](ImDrawList*) {
        MainMenuModel m;
        m.title = "Orvanta";
        menuW = menuButtonWidth(m);
        plateW = presetPlateWidth({"Lead with a long name", false, true, true, nullptr});
        statusW = measureText("Loaded Lead with a long name", 1).x + 4;
    });
    const float nounW = 0; // no noun
    const float undoW = 4 + 24 + 24 + 8;
    // free = row - menu - 8 - noun - (plate + 8) - undo; the row is the area less 4 on each side.
    const auto areaFor = [&](float free) { return free + menuW + 8 + nounW + plateW + 8 + undoW + 8; };
    struct Case {
        float free;
        float plate;  // expected name plate width
        bool status;  // status drawn
    };
    // The status gets what is left of the free width beyond 48. At 68 it has 20, at 48 nothing.
    // Below that the plate shrinks by the shortfall: at 30 it loses 18. At -60 it would have to
    // lose 108, but it stops at a width of 120.
    const Case cases[] = {
        {48 + statusW + 100, plateW, true},
        {48 + 20, plateW, true},     // status squeezed to 20 px (cut, with a tooltip)
        {48, plateW, false},         // no room left for the status
        {30, plateW - 18, false},    // the plate gives up 48 - free
        {-60, 120, false},           // but not below 120
    };
    for (const Case& c : cases) {
        HeaderRig h;
        h.model.preset->noun = "";
        h.model.preset->name = "Lead with a long name";
        h.model.status.status.text = "Loaded Lead with a long name";
        h.area.width = areaFor(c.free);
        h.rig.frame();
        EXPECT_NEAR(h.results.back().presetArea.width, c.plate, 0.01f) << c.free;
        EXPECT_EQ(!h.rig.text(1).empty(), c.status) << c.free;
    }
}

TEST(UiHeader, NoticeReplacesStatusInItsLevelColour) {
    struct Case {
        std::uint32_t level;
        std::uint32_t colour;
    };
    // Levels 0, 1 and 2 have their own expected colours. Level 9 is outside that range and must
    // look like level 0.
    for (const Case c : {Case{0, 0xFF8A8870}, Case{1, 0xFFD0A828}, Case{2, 0xFFC84830}, Case{9, 0xFF8A8870}}) {
        HeaderRig h;
        h.model.status.status = {"Ready", "", 0};
        h.model.status.notice = {"Saved", "", c.level};
        h.rig.frame();
        // An exact comparison, since Ready must not be drawn beside the notice.
        EXPECT_EQ(h.rig.text(1), "Saved");
        EXPECT_EQ(h.rig.colourOf(1, "Saved"), c.colour);
    }
}

TEST(UiHeader, StatusTooltipHoldsTheCutTextAndTheDetail) {
    struct Case {
        float width;        // of the header area
        const char* detail;
        const char* tip;    // the tooltip's text without spaces; nullptr: no tooltip
    };
    // At 1000 the message fits, so the tooltip holds the detail alone, or does not appear without
    // one. At 470 the message is cut, so the tooltip gives it in full, followed by the detail if
    // there is one.
    const Case cases[] = {
        {1000, "", nullptr},
        {1000, "Line 3: unexpected end", "Line3:unexpectedend"},
        {470, "Line 3: unexpected end", "Thepresetcouldnotberead.Line3:unexpectedend"},
        {470, "", "Thepresetcouldnotberead."},
    };
    for (const Case& c : cases) {
        HeaderRig h;
        h.area.width = c.width;
        h.model.status.notice = {"The preset could not be read.", c.detail, 2};
        h.rig.frame();
        const std::string drawn = h.rig.text(1);
        ASSERT_FALSE(drawn.empty()) << c.width;
        EXPECT_EQ(drawn.back() == '?', c.width < 1000) << drawn; // cut with an ellipsis (read back as '?')
        const ImVec2 at = h.rig.find(1, drawn.substr(0, 1));
        h.rig.move(at);
        // Eight frames of 0.1 seconds keep the pointer still for 0.8 seconds, long enough for the
        // tooltip's delay.
        for (int i = 0; i < 8; ++i) h.rig.frame(0.1f);
        const std::string shown = h.rig.text(2);
        if (c.tip == nullptr) {
            EXPECT_EQ(shown.find("Line3"), std::string::npos) << c.width;
        } else {
            EXPECT_NE(shown.find(c.tip), std::string::npos) << c.width << " " << shown;
        }
    }
}

TEST(UiHeader, UndoTooltipNamesTheStep) {
    for (const auto& [name, tip] : {std::pair{"Change cutoff", "UndoChangecutoff"}, std::pair{"", "Undo"}}) {
        HeaderRig h;
        h.model.undo->undoName = name;
        h.rig.frame();
        const Rect plate = h.results.back().presetArea;
        // The undo button starts 8 after the plate and is 24 wide, so its centre is 12 further on.
        const ImVec2 undo{plate.x + plate.width + 8 + 12, 18};
        h.rig.move(undo);
        for (int i = 0; i < 8; ++i) h.rig.frame(0.1f); // the tooltip's delay for a still pointer
        const std::string shown = h.rig.text(2);
        // Without this check the unsigned subtraction below would wrap round on a shorter text,
        // and substr() would throw.
        ASSERT_GE(shown.size(), std::string(tip).size()) << shown;
        // The tooltip is drawn last, so its text is the end of what was read. Comparing the end
        // also shows that nothing follows Undo when the step has no name.
        EXPECT_EQ(shown.substr(shown.size() - std::string(tip).size()), tip) << name;
    }
}

// One row is 36 high; a second adds a gap of 8 and another 36, which makes 80. Two or more pages,
// an extra area or a transport each bring the second row on their own, while a single page needs
// no rail and does not.
TEST(UiHeader, HeightAndSecondRow) {
    const std::string_view pages[] = {"Sound", "Effects"};
    WidgetRig rig;
    rig.h.frame([&](ImDrawList*) {
        HeaderModel m;
        EXPECT_FLOAT_EQ(headerHeight(m), 36);
        m.pages = std::span(pages).first(1);
        EXPECT_FLOAT_EQ(headerHeight(m), 36);
        m.pages = pages;
        EXPECT_FLOAT_EQ(headerHeight(m), 80);
        m.pages = {};
        m.extraArea = true;
        EXPECT_FLOAT_EQ(headerHeight(m), 80);
        m.extraArea = false;
        m.transport = HeaderTransport{};
        EXPECT_FLOAT_EQ(headerHeight(m), 80);
    });
}

TEST(UiHeader, SecondRowHoldsRailTransportAndTheFreeRest) {
    const std::string_view pages[] = {"Sound", "Effects", "Script"};
    // The model keeps a pointer to this parameter, so it is declared before the rig and is
    // destroyed after it.
    test::RecordingParam tempo(test::rangeInfo(20, 300, 120), 120.0f);
    HeaderRig h;
    h.model.pages = pages;
    h.model.page = 0;
    h.model.extraArea = true;
    HeaderTransport t;
    t.tempo = &tempo;
    t.options.position = true;
    h.model.transport = t;
    float railW = 0, transportW = 0;
    h.rig.h.frame([&](ImDrawList*) {
        railW = pageRailSize(pages).x;
        TransportOptions o = t.options;
        // The header shows its transport in the pill form, so the width has to be measured with
        // that option set, although the caller's own options leave it alone.
        o.pill = true;
        transportW = transportSize(o).x;
    });
    h.rig.frame();
    const HeaderResult r = h.results.back();
    // Row 2 starts at 36 + 8 and is inset by 4; the rail, a gap of 8, the rest, the transport.
    EXPECT_FLOAT_EQ(r.extraArea.x, 4 + railW + 8);
    EXPECT_FLOAT_EQ(r.extraArea.y, 44);
    EXPECT_FLOAT_EQ(r.extraArea.height, 36);
    EXPECT_NEAR(r.extraArea.x + r.extraArea.width, 1000 - 4 - transportW, 0.01f);
    EXPECT_NE(h.rig.text(0).find("BPM"), std::string::npos);
    h.results.clear();
    h.rig.click(h.rig.find(2, "Script"));
    bool changed = false;
    for (const HeaderResult& x : h.results)
        if (x.pageChanged) changed = x.page == 2;
    EXPECT_TRUE(changed);
}

TEST(UiHeader, CaptionButtonsOnlyInAFrameWindowOfItsOwn) {
    for (const bool hosted : {false, true}) {
        HeaderRig h(hosted);
        // The close button is the last one in the row: 4 is the row's inset and 16 the distance
        // from there to the button's centre.
        h.rig.click({1000 - 4 - 16, 18});
        EXPECT_EQ(h.host.calls, hosted ? std::vector<std::string>{"close"} : std::vector<std::string>{});
    }
}

} // namespace
} // namespace lumo::ui::header_test

namespace lumo::ui::header_test {
namespace {

// Everything the header draws into its window stays inside its area (anti-aliased
// edges may reach a pixel further), however narrow the area and at any scale.
TEST(UiHeaderLayout, EveryWidthKeepsTheHeaderInsideItsArea) {
    const std::string_view pages[] = {"Sound", "Effects", "Script", "Keys"};
    test::RecordingParam tempo(test::rangeInfo(20, 300, 120), 120.0f);
    test::RecordingParam swing(test::rangeInfo(0, 1, 0), 0.2f);
    for (const float scale : {1.0f, 1.5f}) {
        for (const float width : {1400.0f, 1000.0f, 700.0f, 480.0f, 300.0f, 150.0f}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << ", width " << width);
            // The window is larger than the widest area, which ends at 1410 of 1600 units, so
            // there is room on each side for stray drawing to land in and be counted.
            WidgetRig rig(ImVec2(1600 * scale, 400 * scale), scale);
            FakeWindowHost host;
            FrameInfo frame;
            frame.host = &host;
            HeaderModel m;
            m.title = "Orvanta";
            m.preset = leadPreset();
            m.preset->name = "Evening Choir With A Long Name";
            m.preset->dirty = true;
            m.undo = HeaderUndo{true, true, "Change cutoff", ""};
            m.status.status.text = "Loaded Evening Choir With A Long Name from the factory bank";
            m.pages = pages;
            HeaderTransport t;
            t.tempo = &tempo;
            t.options.rewind = t.options.record = t.options.loop = t.options.position = true;
            t.options.swing = &swing;
            m.transport = t;
            m.extraArea = true;
            Rect area;
            HeaderResult r;
            test::DrawMark from;
            int end = 0;
            rig.body = [&] {
                area = {10 * scale, 10 * scale, width * scale, headerHeight(m)};
                ImDrawList* list = ImGui::GetWindowDrawList();
                // The vertex count is taken before and after header(), so only vertices the header
                // added to this window's list are examined. Both marks are overwritten each frame
                // and end up describing the second one.
                from = test::UiHarness::mark(list);
                r = header(frame, area, m);
                end = list->VtxBuffer.Size;
            };
            rig.frame();
            rig.frame();
            const ImDrawList& list = rig.h.lastList();
            int outside = 0;
            for (int v = from.vertex; v < end && v < list.VtxBuffer.Size; ++v) {
                const ImVec2 p = list.VtxBuffer[v].pos;
                // One pixel is for the smoothed edges and the other half for rounding. The
                // allowance is in pixels and does not grow with the scale.
                if (p.x < area.x - 1.5f || p.y < area.y - 1.5f || p.x > area.x + area.width + 1.5f ||
                    p.y > area.y + area.height + 1.5f)
                    ++outside;
            }
            EXPECT_EQ(outside, 0);
            // The plate on row 1, the free rest on row 2, both inside the area.
            EXPECT_LE(r.presetArea.x + r.presetArea.width, area.x + area.width);
            EXPECT_LE(r.presetArea.y + r.presetArea.height, area.y + 36 * scale);
            EXPECT_GE(r.extraArea.x, area.x);
            EXPECT_LE(r.extraArea.x + r.extraArea.width, area.x + area.width);
            // Row 2 starts below row 1 and the gap: 36 + 8 = 44 units, or 66 pixels at scale 1.5.
            // The 0.01 absorbs float rounding.
            EXPECT_GE(r.extraArea.y, area.y + 44 * scale - 0.01f);
        }
    }
}

} // namespace
} // namespace lumo::ui::header_test

#include "header_gallery_fixture.h"

namespace lumo::ui::header_test {
namespace {

// The pictured header: two headers that keep apart and the menu open once.
TEST(UiHeaderLayout, GalleryViewsDrawWhatThePictureShows) {
    test::UiHarness h(ImVec2(912, 608));
    test::HeaderGalleryView view(true);
    // The menu is requested during the first draw. The later frames let it and the layout settle
    // before anything is read.
    h.rootFrame(view);
    h.rootFrame(view);
    h.rootFrame(view);
    const Rect a = view.fullArea, b = view.narrowArea;
    EXPECT_LE(a.y + a.height, b.y);
    EXPECT_LE(b.y + b.height, view.railArea.y);
    EXPECT_LE(view.railArea.y + view.railArea.height, 608);
    EXPECT_TRUE(view.full.presetArea.hasArea());
    EXPECT_TRUE(view.narrow.presetArea.hasArea());
    const std::string menu = test::UiHarness::text(WidgetRig::glyphs(h.ui(), 2));
    EXPECT_NE(menu.find("NewOpen...SaveSaveAs...ImportAudio..."), std::string::npos);
    // The view draws three headers from nearly the same model, and only the first may own the open
    // menu. The id scopes pushed around the other two keep them from drawing it as well.
    EXPECT_EQ(menu.find("New"), menu.rfind("New")) << "one menu, drawn once";
}

TEST(UiHeaderLayout, SettingsGalleryViewOpensOnTheBuiltInSection) {
    test::UiHarness settings(ImVec2(912, 608));
    test::SettingsGalleryView window;
    settings.rootFrame(window);
    // The first frame opens the window; the second reads it once it has been laid out.
    settings.rootFrame(window);
    EXPECT_TRUE(window.last.open);
    // The label and the device name are joined because spaces are not glyphs. The MIDI input row
    // belongs to the built-in audio section, so finding it shows that this section is in view and
    // not one of the caller's own.
    EXPECT_NE(test::UiHarness::text(WidgetRig::glyphs(settings.ui(), 2)).find("InputKeystation49"), std::string::npos);
}

} // namespace
} // namespace lumo::ui::header_test
