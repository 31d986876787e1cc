/*
 * Exercises the editor's top bar through the drawn interface: tests look up words in the last
 * frame's draw lists, click or type there, and check what reached the preset session, the phrase
 * player, the status text and the settings file. TopBarRig owns the whole chain and builds it in
 * order of dependence, from the parameter store through engine, player and session to the view.
 * Input takes effect only in frames drawn after it, so tests draw frames before a first lookup and
 * the click helpers draw one more afterwards. Stored settings are read back from disk rather than
 * from the object the view writes to. A few tests skip the mouse and call the bar, its dialog or
 * its audition settings directly.
 */
#include "editor/topbar/top_bar.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "../presets/presets_test_support.h"
#include "editor/view/editor_view.h"
#include "engine/param_store.h"
#include "fake_window_host.h"
#include "page_input.h"
#include "plugin/core/audition/phrase_player.h"
#include "plugin/core/live_engine.h"
#include "plugin/core/preset_session.h"
#include "presets/library/preset_library.h"
#include "presets/settings/settings.h"
#include "presets/startup/startup_presets.h"
#include "presets/user/user_presets.h"
#include "ui/chrome/header.h"
#include "ui/text/text.h"
#include "ui/widgets/browser.h"
#include "ui_fixture.h"

namespace lumo::editor::top_bar_test {
namespace {

using lumo::instrument::PhrasePlayer;
using lumo::instrument::PresetSession;
using lumo::ui::Rect;
using lumo::ui::test::UiHarness;

constexpr const char* kProduct = "Orvanta";

// Sets a window host on every frame, as a window of its own would.
class HostedView final : public lumo::ui::View {
public:
    // Neither the view nor the host is owned, so both must outlive this wrapper.
    HostedView(lumo::ui::View& view, lumo::ui::WindowHost& host) : view_(&view), host_(&host) {}
    // The frame info arrives const, so the host is set in a copy; every other field passes through
    // as the harness made it.
    void draw(const lumo::ui::FrameInfo& frame) override {
        lumo::ui::FrameInfo hosted = frame;
        hosted.host = host_;
        view_->draw(hosted);
    }

private:
    lumo::ui::View* view_;
    lumo::ui::WindowHost* host_;
};

// A whole instrument over scratch per-user folders: the factory library and
// the (empty) user library, the settings file of the product, the phrase
// player, and the view in the headless harness.
struct TopBarRig {
    // The entries in `stored` are on disk before the view exists, so they act like settings left
    // by an earlier run. An empty map writes no file, which is the first-start case. Without
    // `devices` the bar offers no settings window.
    explicit TopBarRig(const std::map<std::string, std::string>& stored = {},
                       DeviceSettingsProvider* devices = nullptr) {
        // The settings file inside the scratch folder (on Windows the real
        // lookup asks the system for the roaming folder, not the environment).
        settingsFile = folders.scratch() / "Quorvale" / kProduct / "settings.ini";
        {
            // This object serves only to write the file; the one handed to the view is read anew
            // from disk, so the values pass through the text form and its parsing.
            lumo::Settings before = lumo::Settings::forFile(settingsFile);
            for (const auto& [k, v] : stored) before.setString(k, v);
            if (!stored.empty()) before.save();
        }
        settings = std::make_unique<lumo::Settings>(lumo::Settings::forFile(settingsFile));
        engine = std::make_unique<lumo::instrument::LiveEngine>(store);
        // The block size of 256 is the one render() uses for its buffers, and the rate of 48000
        // gives its block count the length of a second.
        engine->prepare(48000.0, 256);
        phrases = std::make_unique<PhrasePlayer>(*engine);
        // Asked for while the scratch folders are in place, and kept because the session saves
        // here and presetFiles() looks here.
        userFolder = lumo::instrument::userPresetFolder();
        session = std::make_unique<PresetSession>(
            lumo::instrument::buildPresetLibrary(lumo::instrument::loadUserPresets(userFolder, {})), store,
            engine->edits(), userFolder);
        // The session and the hooks below get the same player, so a test can read from `phrases`
        // what the interface changed.
        session->setPhrasePlayer(phrases.get());
        // The hooks carry plain pointers to objects the rig owns, apart from the devices, which
        // belong to the test and must outlive the rig.
        EditorHooks hooks;
        hooks.performance = engine.get();
        hooks.snapshot = &engine->snapshot();
        hooks.phrases = phrases.get();
        hooks.deviceSettings = devices;
        view = std::make_unique<EditorView>(store, *session, engine->view(), settings.get(), hooks);
    }

    TopBar& bar() { return view->topBar(); }
    // Chooses anew on each call, so useHost() takes effect from the next frame. The cast gives
    // both branches the common base type, which the conditional operator needs.
    void frame() { ui.rootFrame(hosted ? static_cast<lumo::ui::View&>(*hosted) : *view); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // The extra frame after the release draws what the click opened or changed, so that the next
    // word lookup already sees it.
    void click(ImVec2 p) {
        editortest::pressRelease(*this, p);
        frame();
    }
    // Press and release get a frame each; without the frame between them, repeated presses such as
    // a run of Backspaces would not count one by one.
    void keyPress(ImGuiKey key) {
        ui.key(key, true);
        frame();
        ui.key(key, false);
        frame();
    }
    // The text goes to whichever field has the keyboard focus, so a test must open or click the
    // right one first.
    void type(const std::string& text) {
        ui.type(text);
        frame();
    }
    // From here on the editor sees a window host, which is what separates a window of its own from
    // a plug-in window in these tests. Calls to the host are recorded in `host`.
    void useHost() { hosted = std::make_unique<HostedView>(*view, host); }
    // Puts a file where the settings folder should be: nothing can be written.
    void blockSettingsWrites() {
        // The whole product folder goes, including settings already stored, and a regular file
        // takes its name. Creating the folder or opening a file below it then fails.
        const std::filesystem::path folder = settings->file.parent_path();
        std::filesystem::remove_all(folder);
        // With nothing stored the parent may not exist yet, and the blocking file could not be
        // created without it.
        std::filesystem::create_directories(folder.parent_path());
        std::ofstream(folder) << "in the way";
        ASSERT_TRUE(std::filesystem::is_regular_file(folder));
    }
    // The status is a notice that starts with `lead` and goes on with the reason.
    void expectNoticeWithReason(const std::string& lead) {
        // Searching backwards from position 0 can match only at the very start, so a result of 0
        // means "starts with".
        EXPECT_EQ(bar().statusText().rfind(lead, 0), 0u) << bar().statusText();
        EXPECT_GT(bar().statusText().size(), lead.size()) << "the reason follows";
        EXPECT_EQ(bar().statusKind(), kStatusNotice);
    }

    // The preset plate's parts: the name at the left, the three icon buttons
    // (24 px, 4 px apart) at the right.
    ImVec2 plateName() {
        // A point 14 px inside the left edge at half height, which lies on the name however short
        // it is.
        const Rect r = bar().presetArea();
        return {r.x + 14.0f, r.y + r.height / 2.0f};
    }
    ImVec2 plateButton(int fromRight) {
        const Rect r = bar().presetArea();
        // Half a button (12 px) leads to the centre of the rightmost one, and each step left is 24
        // + 4 = 28 px. The centres thus lie 12, 40 and 68 px from the right edge, for save, next
        // and previous.
        return {r.x + r.width - 12.0f - 28.0f * static_cast<float>(fromRight), r.y + r.height / 2.0f};
    }
    ImVec2 plateSave() { return plateButton(0); }
    ImVec2 plateNext() { return plateButton(1); }
    ImVec2 platePrevious() { return plateButton(2); }

    // Where a glyph run spells `word` in the last frame's draw lists, in any
    // text kind (glyph runs hold no spaces): the topmost match, or the lowest
    // one; NaN when absent.
    static ImVec2 find(const std::string& word, const ImDrawList* only = nullptr, bool lowest = false) {
        // NaN stands for "no match yet", so the first match is taken whatever its height.
        ImVec2 best{NAN, NAN};
        for (const auto& run : glyphs(only)) {
            const std::string text = UiHarness::text(run);
            // Goes on one character after each match, so that every occurrence in the run competes
            // for topmost or lowest.
            for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
                const auto& q = run[at].quad;
                // The centre of the word's first glyph, not of the whole word: a click lands on
                // its first letter. The position in the text serves as the index into the run, one
                // character per glyph.
                const ImVec2 c{(q.min.x + q.max.x) / 2.0f, (q.min.y + q.max.y) / 2.0f};
                // Screen y grows downwards, so the smaller value is the higher place. Of two
                // matches at the same height the first one found stays.
                if (std::isnan(best.y) || (lowest ? c.y > best.y : c.y < best.y)) best = c;
            }
        }
        return best;
    }
    using UiContextGlyphs = std::vector<std::vector<UiHarness::Glyph>>;
    // Needs the interface context to be current, which is why the non-static helpers hold a
    // ContextGuard around it. Before anything is drawn the result is empty and find() reports NaN.
    static UiContextGlyphs glyphs(const ImDrawList* only) {
        UiContextGlyphs out;
        const ImDrawData* data = ImGui::GetDrawData();
        auto* ui = lumo::ui::context();
        if (data == nullptr || ui == nullptr) return out;
        // Glyphs can only be recognised by font and size, so each text kind is tried in turn on
        // each draw list. A word drawn partly in one kind and partly in another is not found.
        for (std::uint32_t kind = 0; kind <= 8; ++kind) {
            const lumo::ui::TextStyle style = lumo::ui::textStyle(kind);
            for (const ImDrawList* list : data->CmdLists) {
                if (only != nullptr && list != only) continue;
                out.push_back(UiHarness::glyphs(*list, ui->fonts[style.fontIndex], style.size));
            }
        }
        return out;
    }
    // The draw list of the popup open on top, or null.
    static const ImDrawList* topPopup() {
        ImGuiContext& g = *ImGui::GetCurrentContext();
        // ImGui puts a popup on the stack when it is opened but fills in its window when it is
        // first begun. In between there is nothing drawn to search, so it counts as not open.
        if (g.OpenPopupStack.empty() || g.OpenPopupStack.back().Window == nullptr) return nullptr;
        return g.OpenPopupStack.back().Window->DrawList;
    }
    static bool popupOpen() { return topPopup() != nullptr; }

    void clickWord(const std::string& word, const ImDrawList* only = nullptr, bool lowest = false) {
        ImVec2 p;
        {
            // The guard covers the lookup alone and is gone before click() draws further frames
            // through the harness.
            lumo::ui::ContextGuard guard(ui.ui());
            p = find(word, only, lowest);
        }
        // An ASSERT returns from this helper only: the click is left out, and the calling test
        // goes on with a failure recorded.
        ASSERT_FALSE(std::isnan(p.x)) << "no \"" << word << "\" on screen";
        click(p);
    }
    // A null list means every list, so `inPopup` narrows the search only while a popup is open.
    // Tests that look for a word inside a dialog check popupShown() first.
    ImVec2 where(const std::string& word, bool inPopup = false) {
        lumo::ui::ContextGuard guard(ui.ui());
        return find(word, inPopup ? topPopup() : nullptr);
    }
    bool popupShown() {
        lumo::ui::ContextGuard guard(ui.ui());
        return popupOpen();
    }
    // Fetch this anew for each click, after the frame that opened the popup: it is the list of the
    // popup on top at this moment.
    const ImDrawList* popupList() {
        lumo::ui::ContextGuard guard(ui.ui());
        return topPopup();
    }

    // One second of middle C through the live engine after a reset.
    std::vector<float> render() {
        // Starts from a clean engine, so that the tail of an earlier render does not count as a
        // difference between two presets.
        engine->reset();
        std::vector<float> out, left(256), right(256);
        // 188 blocks of 256 samples are 48128 samples, just over one second at 48000 Hz.
        for (int block = 0; block < 188; ++block) {
            if (block == 0) engine->playNote(60, 0.8f, true);
            engine->processBlock(left.data(), right.data(), 256, [] {});
            // Only the left channel is kept; the comparisons need one signal per preset.
            out.insert(out.end(), left.begin(), left.end());
        }
        // The release comes after the last collected block, so it is not part of the result, but
        // the engine is not left with a held key.
        engine->playNote(60, 0.0f, false);
        return out;
    }

    // The user's presets on disk.
    // Every file in the user library but the lock file its saves take turns by.
    std::vector<std::filesystem::path> presetFiles() const {
        // Before the first save the folder may not exist, which counts as no files. The error code
        // keeps the file system calls from throwing there.
        std::vector<std::filesystem::path> out;
        std::error_code ec;
        if (!std::filesystem::exists(userFolder, ec)) return out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(userFolder, ec))
            if (e.is_regular_file() && e.path().filename() != lumo::instrument::kUserPresetSaveLock)
                out.push_back(e.path());
        return out;
    }

    // The stored number of a key as the file holds it now, when present.
    std::optional<double> storedNumber(const std::string& key) const {
        // Reads the file again instead of asking `settings`, so a change that stayed in memory
        // does not pass for a stored one.
        const lumo::Settings reread = lumo::Settings::forFile(settingsFile);
        if (reread.values.find(key) == reread.values.end()) return std::nullopt;
        // NAN as the fallback compares unequal to everything, so an entry without a readable
        // number fails an EXPECT_EQ instead of looking like a real value.
        return reread.number(key, NAN);
    }
    // An absent key and an empty value both give "", so use this where the expected text is not
    // empty.
    std::string storedText(const std::string& key) const {
        return lumo::Settings::forFile(settingsFile).string(key, "");
    }

    presetstest::ScratchUserFolders folders; // first: every folder below lies in it
    std::filesystem::path settingsFile;
    lumo::ui::test::FakeWindowHost host;
    std::unique_ptr<lumo::Settings> settings;
    // Declared before the engine, the session and the view, which are built on it. Members are
    // destroyed from the last to the first, so the store outlives them.
    lumo::instrument::ParamStore store;
    std::unique_ptr<lumo::instrument::LiveEngine> engine;
    std::unique_ptr<PhrasePlayer> phrases;
    std::filesystem::path userFolder;
    std::unique_ptr<PresetSession> session;
    UiHarness ui;
    std::unique_ptr<EditorView> view;
    // Null until useHost(). As the last member it is destroyed first, before the view and the host
    // it points to.
    std::unique_ptr<HostedView> hosted;
};

// Sums in double, so that tens of thousands of small squares do not lose precision. An empty
// signal gives 0 instead of a division by zero.
double rms(const std::vector<float>& x) {
    double sum = 0.0;
    for (float v : x) sum += static_cast<double>(v) * v;
    return x.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(x.size()));
}

// Compares sample by sample over the shorter length. Two equally loud signals still differ here
// when their waveforms do, which a comparison of their levels would miss.
double rmsDifference(const std::vector<float>& a, const std::vector<float>& b) {
    std::vector<float> d(std::min(a.size(), b.size()));
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = a[i] - b[i];
    return rms(d);
}

// A listed preset whose name is in no other listed name, so that typing it in
// the browser's search finds it alone.
std::size_t uniqueRow(const TopBar& bar, std::string_view category) {
    // Returns a position in the bar's parallel lists, not a library index; presetRows() translates
    // it. When no name qualifies the result is the list's size, so callers check it before use. A
    // name such as "Sub" is passed over when "Sub Two" is listed too, since a search for it would
    // find both.
    const auto& names = bar.presetNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (bar.presetCategories()[i] != category) continue;
        bool alone = true;
        for (std::size_t j = 0; j < names.size(); ++j)
            if (j != i && lumo::ui::containsText(names[j], names[i])) alone = false;
        if (alone) return i;
    }
    return names.size();
}

// Without a filter, row i is library index i, and names, categories and sources run parallel to
// the rows. Each source is "factory" because the user folder of a new rig is empty.
TEST(EditorTopBar, ListsEveryFactoryPresetWithItsCategoryAndSource) {
    TopBarRig rig;
    const auto& presets = rig.session->library().presets;
    ASSERT_FALSE(presets.empty());
    ASSERT_EQ(rig.bar().presetRows().size(), presets.size());
    for (std::size_t i = 0; i < presets.size(); ++i) {
        EXPECT_EQ(rig.bar().presetRows()[i], i);
        EXPECT_EQ(rig.bar().presetNames()[i], presets[i].name);
        EXPECT_EQ(rig.bar().presetCategories()[i], presets[i].category);
        EXPECT_EQ(rig.bar().presetSources()[i], "factory");
    }
}

// The first render is of the patch the session starts with. The name is typed without a click into
// the search field, so this also needs the browser to take the keyboard when it opens.
TEST(EditorTopBar, BrowsingAndChoosingAPresetLoadsItAndChangesTheSound) {
    TopBarRig rig;
    rig.frames(2);
    const std::vector<float> before = rig.render();
    const std::size_t row = uniqueRow(rig.bar(), "Bass");
    ASSERT_LT(row, rig.bar().presetNames().size());
    const std::string name = rig.bar().presetNames()[row];

    rig.click(rig.plateName());
    ASSERT_TRUE(rig.popupShown()) << "the browser opens under the plate";
    // Group headings are drawn in capitals, while the category itself is "Bass".
    EXPECT_FALSE(std::isnan(rig.where("BASS").x)) << "the browser groups by category";
    rig.type(name);
    rig.frame();
    rig.keyPress(ImGuiKey_Enter);
    rig.frame();

    EXPECT_EQ(rig.session->currentName(), name);
    EXPECT_EQ(rig.session->currentIndex(), rig.bar().presetRows()[row]);
    EXPECT_FALSE(rig.popupShown());
    EXPECT_TRUE(rig.session->canUndo()) << "a load is an undo step of the own history";
    EXPECT_TRUE(rig.bar().statusText().empty());

    const std::vector<float> after = rig.render();
    // A silent preset would also differ from the first render, so the new sound must be audible
    // before the difference says anything.
    ASSERT_GT(rms(after), 1e-4);
    // The difference must exceed 5 percent of the louder of the two renders, which makes the limit
    // independent of the presets' levels.
    EXPECT_GT(rmsDifference(before, after), 0.05 * std::max(rms(before), rms(after)))
        << "the loaded preset sounds different from Init";
}

// The stepping buttons stay where they are while the names change length: a
// user clicking through presets finds them under the mouse every time.
TEST(EditorTopBar, TheSteppingButtonsStayPutWhateverTheName) {
    // Both button positions are computed from the right edge of the plate, so what is compared
    // here is whether that edge moves as the name changes.
    TopBarRig rig;
    rig.frames(2);
    const auto& rows = rig.bar().presetRows();
    ASSERT_GE(rows.size(), 3u);
    std::vector<std::size_t> lengths;
    std::vector<float> previous, next;
    for (const std::size_t row : {rows[0], rows[1], rows[2]}) {
        rig.session->loadPreset(row);
        rig.frames(2);
        lengths.push_back(rig.session->currentName().size());
        previous.push_back(rig.platePrevious().x);
        next.push_back(rig.plateNext().x);
    }
    rig.session->newPatch(); // "Untitled"
    rig.frames(2);
    previous.push_back(rig.platePrevious().x);
    next.push_back(rig.plateNext().x);
    // Were all three names equally long, unchanged positions would prove nothing.
    EXPECT_TRUE(lengths[0] != lengths[1] || lengths[1] != lengths[2]) << "names of different lengths";
    for (std::size_t i = 1; i < previous.size(); ++i) {
        // Exact equality is right here: an unchanged plate goes through the same arithmetic and
        // gives the same float.
        EXPECT_EQ(previous[i], previous[0]) << i;
        EXPECT_EQ(next[i], next[0]) << i;
    }
    // And they step: the name under them changes.
    const std::string before = rig.session->currentName();
    rig.click(rig.plateNext());
    EXPECT_NE(rig.session->currentName(), before);
}

TEST(EditorTopBar, NextAndPreviousWalkTheListAndWrap) {
    TopBarRig rig;
    rig.frames(2);
    const auto& rows = rig.bar().presetRows();
    // With three rows the first, the second and the last are distinct, so each step below has only
    // one possible answer.
    ASSERT_GE(rows.size(), 3u);
    // No listed current preset: next loads the first row, previous the last.
    rig.click(rig.plateNext());
    EXPECT_EQ(rig.session->currentIndex(), rows.front());
    rig.click(rig.platePrevious());
    EXPECT_EQ(rig.session->currentIndex(), rows.back());
    rig.click(rig.plateNext());
    EXPECT_EQ(rig.session->currentIndex(), rows.front()) << "from the last row next wraps to the first";
    rig.click(rig.plateNext());
    EXPECT_EQ(rig.session->currentIndex(), rows[1]);

    // A new patch leaves the list again, so previous goes to the last row and not to the neighbour
    // of the preset loaded before.
    rig.session->newPatch();
    rig.frame();
    rig.click(rig.platePrevious());
    EXPECT_EQ(rig.session->currentIndex(), rows.back());
}

TEST(EditorTopBar, SavingOverAFactoryPresetOpensTheDialogAndSavesANewUserPreset) {
    TopBarRig rig;
    rig.frames(2);
    const std::size_t row = uniqueRow(rig.bar(), "Bass");
    ASSERT_LT(row, rig.bar().presetRows().size());
    // loadPreset takes a library index, hence the way through presetRows().
    rig.session->loadPreset(rig.bar().presetRows()[row]);
    const std::string factoryName = rig.session->currentName();
    rig.frame();

    rig.click(rig.plateSave());
    ASSERT_TRUE(rig.popupShown()) << "nothing to save over: the dialog opens";
    EXPECT_TRUE(rig.bar().statusText().empty());
    EXPECT_EQ(rig.bar().saveDialog().name, factoryName);
    const auto& categories = lumo::instrument::presetCategories();
    // The cast turns a negative category into a huge number, so this one check covers both ends of
    // the range before the value is used as an index.
    ASSERT_LT(static_cast<std::size_t>(rig.bar().saveDialog().category), categories.size());
    EXPECT_EQ(categories[static_cast<std::size_t>(rig.bar().saveDialog().category)], "Bass");

    // The factory preset's own name is taken; emptied, the name is missing.
    EXPECT_FALSE(std::isnan(rig.where("Apresetwiththisnameexists.", true).x));
    // One Backspace for each byte of the name, which empties the field as long as the name is
    // plain ASCII.
    for (std::size_t i = 0; i < factoryName.size(); ++i) rig.keyPress(ImGuiKey_Backspace);
    EXPECT_TRUE(rig.bar().saveDialog().name.empty());
    EXPECT_FALSE(std::isnan(rig.where("Givethepresetaname.", true).x));
    // Neither Enter nor the (disabled) Save button saves then.
    rig.keyPress(ImGuiKey_Enter);
    // The lowest match is the button at the bottom of the dialog; the word may also stand higher
    // up.
    rig.clickWord("Save", rig.popupList(), true);
    EXPECT_TRUE(rig.popupShown());
    EXPECT_TRUE(rig.presetFiles().empty());

    const ImVec2 label = rig.where("Presetname", true);
    ASSERT_FALSE(std::isnan(label.x));
    // The click on the button took the focus from the name field, so the field has to be clicked
    // before typing.
    rig.click(ImVec2(label.x, label.y + 20.0f)); // into the name field below its label
    // The leading blank checks the trimming: the file, the list and the status must all show the
    // name without it.
    rig.type(" Wobble Test 7");
    rig.frame();
    EXPECT_TRUE(std::isnan(rig.where("Givethepresetaname.", true).x));
    rig.keyPress(ImGuiKey_Enter);
    rig.frame();

    EXPECT_FALSE(rig.popupShown());
    const auto files = rig.presetFiles();
    ASSERT_EQ(files.size(), 1u) << "one file appears in the user library";
    EXPECT_EQ(rig.bar().statusText(), "Saved Wobble Test 7");
    EXPECT_EQ(rig.bar().statusKind(), kStatusInformation);
    EXPECT_EQ(rig.session->currentName(), "Wobble Test 7") << "saved without the leading blank";
    const auto& names = rig.bar().presetNames();
    const auto listed = std::find(names.begin(), names.end(), "Wobble Test 7");
    ASSERT_NE(listed, names.end()) << "the browser lists it at once";
    const std::size_t at = static_cast<std::size_t>(listed - names.begin());
    EXPECT_EQ(rig.bar().presetCategories()[at], "Bass");
    EXPECT_EQ(rig.bar().presetSources()[at], "user");
    EXPECT_FALSE(rig.session->hasUnsavedChanges());

    // A new instance reads it from disk.
    const auto reread = lumo::instrument::loadUserPresets(rig.userFolder, {});
    // Exactly one preset comes back, so neither the lock file nor a leftover of the save is read
    // as a preset.
    ASSERT_EQ(reread.size(), 1u);
    EXPECT_EQ(reread[0].name, "Wobble Test 7");
    EXPECT_EQ(reread[0].category, "Bass");

    // Saving the user preset now writes over its file without a dialog.
    rig.click(rig.plateSave());
    EXPECT_FALSE(rig.popupShown());
    EXPECT_EQ(rig.presetFiles().size(), 1u);
    EXPECT_EQ(rig.bar().statusText(), "Saved Wobble Test 7");
}

// The menu entry opens the dialog even when nothing was loaded. Both ways out are tried on a fresh
// dialog, the first with a name typed, and neither may leave a file or a status message.
TEST(EditorTopBar, SaveAsOpensTheDialogAndEscapeOrCancelCloseItUnsaved) {
    TopBarRig rig;
    rig.frames(2);
    rig.clickWord("ORVANTA");
    rig.clickWord("SaveAs...");
    ASSERT_TRUE(rig.popupShown());
    EXPECT_EQ(rig.bar().saveDialog().name, "") << "Init is no preset: no name to start from";
    rig.type("Kept Nowhere");
    rig.keyPress(ImGuiKey_Escape);
    rig.frame();
    EXPECT_FALSE(rig.popupShown());

    rig.clickWord("ORVANTA");
    rig.clickWord("SaveAs...");
    ASSERT_TRUE(rig.popupShown());
    rig.clickWord("Cancel", rig.popupList());
    EXPECT_FALSE(rig.popupShown());
    EXPECT_TRUE(rig.presetFiles().empty());
    EXPECT_TRUE(rig.bar().statusText().empty());
}

TEST(EditorTopBar, SaveDialogValidatesNames) {
    TopBarRig rig;
    // Any listed name would do; what matters is that it is taken. The variants in capitals and
    // with blanks around it show that the comparison ignores both.
    const std::string factory = rig.session->library().presets.front().name;
    std::string shouted = factory;
    // toupper is undefined for negative values, so the character goes through unsigned char first.
    for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const struct {
        std::string name;
        std::optional<std::string> error;
    } cases[] = {
        {"", "Give the preset a name."},
        {"   ", "Give the preset a name."},
        {"\t", std::nullopt}, // only blanks are trimmed; a tab is text
        {factory, "A preset with this name exists."},
        {shouted, "A preset with this name exists."},
        {"  " + factory + " ", "A preset with this name exists."},
        {" Fresh Name", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(SavePresetDialog::validate(c.name, *rig.session), c.error) << c.name;
}

TEST(EditorTopBar, SaveDialogStartsOnTheFirstCategoryForAnUnlistedOne) {
    TopBarRig rig;
    SavePresetDialog dialog;
    // A value other than 0 beforehand, so that the check below sees open() reset the category and
    // not just a default.
    dialog.category = 4;
    // open() runs inside a harness frame because ImGui calls need a current one.
    rig.ui.frame([&](ImDrawList*) { dialog.open(*rig.session); }); // Init: no current preset
    EXPECT_EQ(dialog.name, "");
    EXPECT_EQ(dialog.category, 0);
}

TEST(EditorTopBar, SaveResultsBecomeStatusMessages) {
    TopBarRig rig;
    const struct {
        std::uint32_t code;
        std::string message;
        std::string status;
        std::uint32_t kind;
    } cases[] = {
        {0, "", "Saved Init", kStatusInformation},
        {1, "", "Could not save: pick another name", kStatusNotice},
        {3, "", "Could not save: pick another name", kStatusNotice},
        {4, "", "This host saves no presets", kStatusNotice},
        {5, "disk full", "Could not save: disk full", kStatusError},
    };
    for (const auto& c : cases) {
        // A known text and kind are set first, so a result that leaves the status untouched shows
        // up as "before".
        rig.bar().setStatus("before", kStatusError);
        rig.bar().reportSave({c.code, c.message});
        EXPECT_EQ(rig.bar().statusText(), c.status) << c.code;
        EXPECT_EQ(rig.bar().statusKind(), c.kind) << c.code;
    }
    rig.bar().setStatus("kept", kStatusNotice);
    // A code outside the table changes nothing: the earlier message stays.
    rig.bar().reportSave({9, ""});
    EXPECT_EQ(rig.bar().statusText(), "kept");
}

TEST(EditorTopBar, ImportReportsWhatItRead) {
    TopBarRig rig;
    const std::filesystem::path dir = rig.folders.scratch() / "imports";
    std::filesystem::create_directories(dir);
    // A factory preset's own document is a preset file.
    const auto factory = lumo::instrument::factoryPresetFiles().front();
    const std::filesystem::path good = dir / "good.json";
    // Written by length and in binary mode, so the file holds exactly the embedded bytes, with no
    // reliance on a terminator and no line-end translation.
    std::ofstream(good, std::ios::binary).write(factory.text, static_cast<std::streamsize>(factory.length));
    const std::filesystem::path broken = dir / "broken.json";
    std::ofstream(broken, std::ios::binary) << "{ not json";

    rig.bar().importPreset(good);
    const std::string name = rig.session->currentName();
    // An import loads the sound into the session without writing it to the user library, which is
    // why the message asks for a save.
    EXPECT_EQ(rig.bar().statusText(), "Imported " + name + "; save it to keep it");
    EXPECT_EQ(rig.bar().statusKind(), kStatusInformation);

    // Runs after the good import on purpose: the session holds a name that a failed import must
    // not replace.
    rig.bar().importPreset(broken);
    EXPECT_EQ(rig.bar().statusText().rfind("Could not import: ", 0), 0u) << rig.bar().statusText();
    EXPECT_NE(rig.bar().statusText(), "Could not import: it is not a preset") << "the reader's error is shown";
    EXPECT_EQ(rig.bar().statusKind(), kStatusError);
    EXPECT_EQ(rig.session->currentName(), name) << "a failed import leaves the sound alone";
}

TEST(EditorTopBar, ModeSwitchFiltersThePresetsAndIsRemembered) {
    TopBarRig rig;
    rig.frames(2);
    const std::size_t all = rig.bar().presetRows().size();
    std::size_t simpleCount = 0;
    // Counts from the library itself, so the expected number follows the factory presets instead
    // of being fixed here.
    for (const auto& p : rig.session->library().presets) simpleCount += p.patch().savedFromSimple ? 1 : 0;

    rig.clickWord("S!MPLE");
    EXPECT_EQ(rig.view->context().mode, kSimpleMode);
    EXPECT_EQ(rig.bar().presetRows().size(), simpleCount);
    EXPECT_EQ(rig.storedText("ui.mode"), "simple");

    // Gives the session a simple-mode block, so that the switch back has something to drop.
    rig.session->setSimpleMeta(lumo::instrument::SimpleMeta{});
    rig.clickWord("PRO");
    EXPECT_EQ(rig.view->context().mode, kAdvancedMode);
    EXPECT_EQ(rig.bar().presetRows().size(), all) << "every preset again at once";
    EXPECT_FALSE(rig.session->simpleMeta().has_value()) << "the kept simple-mode block is dropped";
    EXPECT_EQ(rig.storedText("ui.mode"), "pro");
}

// Each toggle is written at the click. Switching off stores 0 rather than removing the key, so a
// stored "off" can be told from "never set".
TEST(EditorTopBar, KeysAndSourcesTogglesShowTheStripsAndAreRemembered) {
    TopBarRig rig;
    rig.frames(2);
    rig.clickWord("Keys");
    EXPECT_TRUE(rig.view->keysShown());
    EXPECT_EQ(rig.storedNumber("ui.keys"), 1.0);
    rig.clickWord("Sources");
    EXPECT_TRUE(rig.view->sourcesShown());
    EXPECT_EQ(rig.storedNumber("ui.sources"), 1.0);
    rig.clickWord("Keys");
    EXPECT_FALSE(rig.view->keysShown());
    EXPECT_EQ(rig.storedNumber("ui.keys"), 0.0);
}

TEST(EditorTopBar, AFailedSettingsWriteKeepsTheChangeAndSaysWhy) {
    TopBarRig rig;
    rig.frames(2);
    // Blocked only after the rig is built, so that reading the settings at the start works as
    // usual and only the write fails.
    rig.blockSettingsWrites();
    rig.clickWord("Keys");
    EXPECT_TRUE(rig.view->keysShown());
    rig.expectNoticeWithReason("Could not remember the keys: ");
}

TEST(EditorTopBar, ExportOffersTheZipPackageOnlyForSoundsWithAudio) {
    for (const bool assets : {false, true}) {
        const auto entries = presetMenuEntries(assets);
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].item.label, "Import preset...");
        EXPECT_EQ(entries[0].item.id, kImportEntry);
        EXPECT_EQ(entries[0].dialog, 1u);
        // Importing replaces the sound being edited, so it asks before discarding changes;
        // exporting leaves the sound as it is.
        EXPECT_TRUE(entries[0].confirmDiscard);
        ASSERT_EQ(entries[0].filters.size(), 1u);
        EXPECT_EQ(entries[0].filters[0].patterns,
                  (std::vector<std::string>{"lumo", "json", "lmpreset", "lmsz", "zip"}));
        EXPECT_EQ(entries[1].item.label, "Export preset...");
        EXPECT_EQ(entries[1].item.id, kExportEntry);
        EXPECT_EQ(entries[1].dialog, 2u);
        EXPECT_FALSE(entries[1].confirmDiscard);
        ASSERT_EQ(entries[1].filters.size(), 1u);
        EXPECT_EQ(entries[1].filters[0].name, "Lumo preset");
        // A sound with audio is offered as "lumo", one without as plain "json".
        EXPECT_EQ(entries[1].filters[0].patterns, std::vector<std::string>{assets ? "lumo" : "json"});
    }
}

// Converting a double beyond the float range is undefined in C++, so 1e300 has to become the
// largest float, and -1e300 its negative, before the value is stored as a scale.
TEST(EditorTopBar, AStoredUiSizeBeyondTheFloatRangeSaturates) {
    const struct {
        const char* stored;
        float size;
    } cases[] = {{"1.5", 1.5f}, {"1e300", std::numeric_limits<float>::max()},
                 {"-1e300", -std::numeric_limits<float>::max()}};
    for (const auto& c : cases) {
        TopBarRig rig(std::map<std::string, std::string>{{"ui.size", c.stored}});
        EXPECT_EQ(rig.view->context().scale, c.size) << c.stored;
    }
}

TEST(EditorTopBar, UiSizeIsOfferedAndRememberedOnlyInAWindowOfItsOwn) {
    {
        TopBarRig rig;
        rig.frames(2);
        rig.clickWord("ORVANTA");
        ASSERT_TRUE(rig.popupShown());
        EXPECT_TRUE(std::isnan(rig.where("UIsize").x)) << "the plug-in window offers no UI size";
    }
    TopBarRig rig;
    rig.useHost();
    rig.frames(2);
    rig.clickWord("ORVANTA");
    const ImVec2 sizes = rig.where("UIsize");
    ASSERT_FALSE(std::isnan(sizes.x));
    // Resting the pointer on the entry opens its submenu; the frames that follow give it time to
    // appear before "125%" is looked up.
    rig.ui.mouseMove(sizes);
    rig.frames(4);
    rig.clickWord("125%");
    EXPECT_FLOAT_EQ(rig.view->context().scale, 1.25f);
    // Exactly one call: building and drawing the view must not set the size by itself. The text
    // has the six decimals of a printed float.
    EXPECT_EQ(rig.host.calls, std::vector<std::string>{"setUiSize 1.250000"});
    EXPECT_EQ(rig.storedNumber("ui.size"), 1.25);
}

// Device lists with a record of what the settings window asked for.
class FakeDevices final : public DeviceSettingsProvider {
public:
    // Four lists in a fixed order; a DeviceSelection holds one index into each of them.
    DeviceLists lists() const override {
        return {{{"Speakers", "Headphones"}, {"44100 Hz", "48000 Hz"}, {"256"}, {"No MIDI input"}}};
    }
    DeviceSelection selection() const override { return chosen; }
    void rescan() override { ++rescans; }
    // Records the choice but leaves `chosen` alone, and always answers with a message, so that
    // there is a text for the status to show.
    std::string apply(const DeviceSelection& choice) override {
        applied.push_back(choice);
        return "The device is busy";
    }
    // Selects Speakers, 48000 Hz, 256 and "No MIDI input". The 1 in second place shows up if the
    // lists are mixed up.
    DeviceSelection chosen{0, 1, 0, 0};
    int rescans = 0;
    std::vector<DeviceSelection> applied;
};

TEST(EditorTopBar, DeviceSettingsOpenRescannedAndReportWhatApplyingSaid) {
    // Declared before the rig, which keeps a pointer to it, so it is destroyed after the rig.
    FakeDevices devices;
    TopBarRig rig({}, &devices);
    rig.frames(2);
    rig.clickWord("ORVANTA");
    rig.clickWord("Settings...");
    EXPECT_EQ(devices.rescans, 1);
    EXPECT_EQ(rig.bar().deviceSettings().lists()[0], (std::vector<std::string>{"Speakers", "Headphones"}));
    EXPECT_EQ(rig.bar().deviceSettings().selection(), devices.chosen);
    // The first click opens the list on its current value, the second picks from it.
    rig.clickWord("Speakers");
    rig.clickWord("Headphones");
    ASSERT_EQ(devices.applied.size(), 1u);
    // Only the first index moves, from 0 to 1; the other three are passed on as they were.
    EXPECT_EQ(devices.applied[0], (DeviceSelection{1, 1, 0, 0}));
    EXPECT_EQ(rig.bar().statusText(), "The device is busy");
    EXPECT_EQ(rig.bar().statusKind(), kStatusNotice);

    TopBarRig without;
    without.frames(2);
    without.clickWord("ORVANTA");
    EXPECT_TRUE(std::isnan(without.where("Settings...").x)) << "no provider, no settings window";
}

TEST(EditorAuditionSettings, StoredNumbersSaturateBeforeTheyBecomeChoices) {
    // Fractions are cut toward zero: 2.9 gives 2 and -1.7 gives -1. Octaves end at -3 and 3,
    // tempos at 20 and 300. An octave of -4294967295 would wrap to 1 in 32 bits, but saturated it
    // ends at -3. A tempo of "nan" falls back to 120, and a motif of "nan" to 0.
    const struct {
        std::map<std::string, std::string> stored;
        std::int32_t choice;
        std::int32_t shift;
        double tempo;
    } cases[] = {
        {{}, 0, 0, 120.0},
        {{{"audition.motif", "2.9"}, {"audition.octave", "-1.7"}, {"audition.tempo", "95.5"}}, 2, -1, 95.5},
        // 2^32 + 2 would wrap to 2 in a plain conversion; saturated it is out of
        // range, which the player turns into Auto.
        {{{"audition.motif", "4294967298"}, {"audition.octave", "-4294967295"}}, 0, -3, 120.0},
        {{{"audition.motif", "1e300"}, {"audition.octave", "1e300"}, {"audition.tempo", "1e300"}}, 0, 3, 300.0},
        {{{"audition.motif", "nan"}, {"audition.octave", "-inf"}, {"audition.tempo", "nan"}}, 0, -3, 120.0},
        {{{"audition.motif", "-inf"}, {"audition.tempo", "5"}}, 0, 0, 20.0},
    };
    for (const auto& c : cases) {
        TopBarRig rig(c.stored);
        EXPECT_EQ(rig.phrases->choice(), c.choice);
        EXPECT_EQ(rig.phrases->shift(), c.shift);
        EXPECT_DOUBLE_EQ(rig.phrases->tempo(), c.tempo);
    }
}

TEST(EditorAuditionSettings, OctaveAndPhraseMenusChangeThePlayerAndTheFile) {
    TopBarRig rig;
    rig.frames(2);
    // Under Auto the phrase button names the phrase Auto picks.
    EXPECT_FALSE(std::isnan(rig.where("Auto:").x));

    // The octave button is labelled with the note: C4 is a shift of 0, so C6 is a shift of 2.
    rig.clickWord("C4");
    ASSERT_TRUE(rig.popupShown());
    // The search is limited to the popup, so a "C6" elsewhere on the screen cannot take the click.
    rig.clickWord("C6", rig.popupList());
    EXPECT_EQ(rig.phrases->shift(), 2);
    EXPECT_EQ(rig.storedNumber("audition.octave"), 2.0);
    EXPECT_FALSE(std::isnan(rig.where("C6").x)) << "the button shows the new octave";

    rig.clickWord("Auto:");
    ASSERT_TRUE(rig.popupShown());
    rig.clickWord("Chord", rig.popupList());
    EXPECT_EQ(rig.phrases->choice(), 2);
    EXPECT_EQ(rig.storedNumber("audition.motif"), 2.0);
    EXPECT_TRUE(std::isnan(rig.where("Auto:").x));
}

TEST(EditorAuditionSettings, AFailedSaveKeepsTheChoiceAndSaysWhy) {
    TopBarRig rig;
    rig.frames(2);
    rig.blockSettingsWrites();
    rig.clickWord("C4");
    ASSERT_TRUE(rig.popupShown());
    rig.clickWord("C6", rig.popupList());
    // Draws once more, so that the bar picks up the message the audition settings left and shows
    // it as its status.
    rig.frames(1);
    EXPECT_EQ(rig.phrases->shift(), 2) << "the player keeps the choice";
    EXPECT_FALSE(std::isnan(rig.where("C6").x));
    rig.expectNoticeWithReason("Could not remember the audition: ");
    // Were the message still there, the bar would set it again on later frames and cover newer
    // status texts.
    EXPECT_TRUE(rig.bar().audition()->message.empty()) << "handed to the status once";
}

// Feeds header results straight to the audition settings, with no frame drawn. The same request
// starts playing or recording the first time and ends it the second time.
TEST(EditorAuditionSettings, TransportPlaysAndAFinishedRecordingIsRemembered) {
    TopBarRig rig;
    AuditionSettings& audition = *rig.bar().audition();
    lumo::ui::HeaderResult play;
    play.transport.play = true;
    audition.applyTransport(play, false);
    EXPECT_TRUE(rig.phrases->playing());
    audition.applyTransport(play, false);
    EXPECT_FALSE(rig.phrases->playing());

    lumo::ui::HeaderResult record;
    record.transport.record = true;
    audition.applyTransport(record, false);
    EXPECT_TRUE(rig.phrases->recording());
    // Nothing is stored while the recording runs; the choice reaches the file when it ends.
    EXPECT_FALSE(rig.storedNumber("audition.motif").has_value());
    audition.applyTransport(record, false);
    EXPECT_FALSE(rig.phrases->recording());
    EXPECT_EQ(rig.storedNumber("audition.motif"), static_cast<double>(rig.phrases->choice()));
}

// Drags the transport's tempo slider up by 60 px.
void dragTempo(TopBarRig& rig) {
    // The word is looked up once, and the drag is measured from this point even if the slider
    // redraws along the way.
    const ImVec2 at = rig.where("BPM");
    ASSERT_FALSE(std::isnan(at.x)) << "no tempo slider";
    editortest::pressAt(rig, at);
    // Six steps of 10 px with a frame after each, so the slider sees a moving pointer rather than
    // a single jump. Up means a falling y.
    for (int i = 1; i <= 6; ++i) {
        rig.ui.mouseMove(ImVec2(at.x, at.y - 10.0f * static_cast<float>(i)));
        rig.frame();
    }
    rig.ui.mouseUp();
    // Lets the interface handle the release before a test reads the tempo or the settings file.
    rig.frames(2);
}

// The same drag runs in both settings. Without a window host it must leave the tempo at 120 and
// store nothing.
TEST(EditorAuditionSettings, TempoIsTheHostsInThePluginAndOwnInAWindow) {
    {
        TopBarRig rig;
        rig.frames(2);
        dragTempo(rig);
        EXPECT_DOUBLE_EQ(rig.phrases->tempo(), 120.0) << "the host sets the tempo";
        EXPECT_FALSE(rig.storedNumber("audition.tempo").has_value());
    }
    {
        TopBarRig rig;
        rig.useHost();
        rig.frames(2);
        dragTempo(rig);
        // Only the direction is checked, since the amount depends on the slider's scale.
        EXPECT_GT(rig.phrases->tempo(), 120.0);
        ASSERT_TRUE(rig.storedNumber("audition.tempo").has_value());
        // The value comes back from the file's text, so the tempo must be written with enough
        // digits to give the same double again.
        EXPECT_DOUBLE_EQ(*rig.storedNumber("audition.tempo"), rig.phrases->tempo());
    }
}

} // namespace
} // namespace lumo::editor::top_bar_test
