/*
 * Draws the editor's header each frame and carries out what it reports. draw() fills a model from
 * the session and the view's context, passes it to the header and then applies the result, with
 * the popups last. attach() has to come first, since draw() uses the view and session pointers it
 * sets. The four preset vectors run in parallel; presetRows_ maps a listed row to its library
 * index, so the list has to be rebuilt when the mode or the library changes. A status set while
 * applying the result shows in the next frame's header.
 */
#include "editor/topbar/top_bar.h"

#include <algorithm>
#include <span>

#include <imgui.h>

#include "editor/icons/page_icons.h"
#include "editor/view/editor_view.h"
#include "plugin/core/audition/phrase_player.h"
#include "presets/settings/settings.h"
#include "presets/startup/startup_presets.h"
#include "ui/chrome/header.h"
#include "ui/chrome/pill.h"
#include "ui/core/context.h"
#include "ui/text/text.h"
#include "ui/widgets/browser.h"
#include "ui/widgets/layout.h"
#include "ui/widgets/piano.h"

namespace lumo::editor {

namespace embedded {
// The notices of the third-party code built in (see editor/CMakeLists.txt).
extern const unsigned char thirdPartyNotices[];
extern const std::size_t thirdPartyNoticesSize;
} // namespace embedded

namespace {

using lumo::ui::Rect;

std::string_view thirdPartyNotices() {
    return {reinterpret_cast<const char*>(embedded::thirdPartyNotices), embedded::thirdPartyNoticesSize};
}

constexpr float kControlGap = 8.0f;   // between the controls of the right-hand area
constexpr float kBrowserWidth = 620.0f;
constexpr float kBrowserHeight = 480.0f;
constexpr std::uint32_t kBrowserColumns = 3;

// Indexed by context.simplePage and in step with simpleIcons in draw(); a new order has to be made
// in both.
const std::array<std::string_view, 2> kSimpleTitles = {kPageTitles[7], kPageTitles[8]};

} // namespace

std::vector<lumo::ui::HeaderMenuEntry> presetMenuEntries(bool hasAssets) {
    std::vector<lumo::ui::HeaderMenuEntry> entries(2);
    entries[0].item = lumo::ui::MenuItem("Import preset...", "", kImportEntry, false, true);
    entries[0].dialog = 1;
    entries[0].filters = {{"Presets", {"lumo", "json", "lmpreset", "lmsz", "zip"}}};
    entries[0].confirmDiscard = true;
    entries[1].item = lumo::ui::MenuItem("Export preset...", "", kExportEntry, false, true);
    entries[1].dialog = 2;
    entries[1].filters = {{"Lumo preset", {hasAssets ? "lumo" : "json"}}};
    return entries;
}

void TopBar::attach(EditorView& view, const EditorHooks& hooks, lumo::Settings* settings) {
    view_ = &view;
    session_ = view.context().session;
    settings_ = settings;
    phrases_ = hooks.phrases;
    deviceSettings_ = DeviceSettingsState(hooks.deviceSettings);
    // Needs a snapshot in the context, which is dereferenced here, and settings_ already set
    // above. Without a phrase player audition_ stays empty and the bar draws no audition controls.
    if (phrases_ != nullptr) audition_.emplace(*phrases_, *view.context().snapshot, settings_);
    refreshPresetList();
}

void TopBar::setStatus(std::string text, std::uint32_t kind) {
    statusText_ = std::move(text);
    statusKind_ = kind;
}

// Fills the four vectors in one pass, so they stay equal in length. If only library presets 1 and
// 3 pass the filter, presetRows_ is {1, 3} and listed row 1 loads library preset 3. Without a
// session the list stays empty, which also makes stepPreset() return early.
void TopBar::refreshPresetList() {
    presetRows_.clear();
    presetNames_.clear();
    presetCategories_.clear();
    presetSources_.clear();
    if (session_ == nullptr) return;
    const bool simple = view_->context().mode == kSimpleMode;
    const auto& presets = session_->library().presets;
    for (std::size_t i = 0; i < presets.size(); ++i) {
        const lumo::instrument::PresetEntry& entry = presets[i];
        if (simple && !entry.patch().savedFromSimple) continue; // carries no simple-mode block
        presetRows_.push_back(i);
        presetNames_.push_back(entry.name);
        presetCategories_.push_back(entry.category);
        // An entry with neither a file nor an id is listed as "factory" even if its factory flag
        // is off.
        const bool user = !entry.factory && (!entry.file.empty() || !entry.id.empty());
        presetSources_.emplace_back(user ? "user" : "factory");
    }
}

void TopBar::stepPreset(std::int32_t step) {
    if (presetRows_.empty()) return;
    const auto n = static_cast<std::int64_t>(presetRows_.size());
    // Used when the current preset is not listed: from 0 a step of -1 reaches the last row, from
    // -1 a step of +1 reaches the first.
    std::int64_t p = step < 1 ? 0 : -1;
    if (const std::optional<std::uint64_t> current = session_->currentIndex()) {
        const auto it = std::find(presetRows_.begin(), presetRows_.end(), *current);
        if (it != presetRows_.end()) p = it - presetRows_.begin();
    }
    // The remainder of a negative number is negative or zero in C++, so n is added before the
    // second %. With 5 rows, row 0 and step -1 give -1 % 5 = -1, then 5 - 1 = 4, the last row; row
    // 4 and step +1 give 0, the first.
    const std::int64_t next = (n + (p + step) % n) % n;
    session_->loadPreset(presetRows_[static_cast<std::size_t>(next)]);
}

// A file that yields a bundle is opened even when its diagnostics hold warnings; only the status
// then differs. Without a bundle the session is left as it is.
void TopBar::importPreset(const std::filesystem::path& path) {
    lumo::doc::Diagnostics diagnostics;
    const std::optional<lumo::instrument::PatchBundle> bundle = lumo::instrument::readPresetFile(path, diagnostics);
    if (bundle) {
        session_->openPreset(*bundle);
        const bool warned = std::any_of(diagnostics.begin(), diagnostics.end(), [](const lumo::doc::Diagnostic& d) {
            return d.severity == lumo::doc::Severity::Warning;
        });
        if (warned) setStatus("Imported " + session_->currentName() + ", with parts it could not read", kStatusNotice);
        else setStatus("Imported " + session_->currentName() + "; save it to keep it", kStatusInformation);
        return;
    }
    // Stands when no diagnostic is an error; with several errors the last one wins, because each
    // overwrites the message.
    std::string message = "it is not a preset";
    for (const lumo::doc::Diagnostic& d : diagnostics)
        if (d.severity == lumo::doc::Severity::Error) message = d.message;
    setStatus("Could not import: " + message, kStatusError);
}

// Serves the Save action, the dialog and failed exports. Status 0 rebuilds the list first, since a
// saved preset may be new to it; a status without a case leaves the old message standing.
void TopBar::reportSave(const lumo::instrument::PresetSession::SaveResult& result) {
    switch (result.status) {
    case 0:
        refreshPresetList();
        if (result.message.empty()) setStatus("Saved " + session_->currentName(), kStatusInformation);
        else setStatus("Saved " + session_->currentName() + "; " + result.message, kStatusNotice);
        break;
    case 1:
    case 2:
    case 3: setStatus("Could not save: pick another name", kStatusNotice); break;
    case 4: setStatus("This host saves no presets", kStatusNotice); break;
    case 5: setStatus("Could not save: " + result.message, kStatusError); break;
    default: break;
    }
}

void TopBar::saveSettings(const char* what) {
    if (!settings_->save()) setStatus(std::string("Could not remember the ") + what + ": " + settings_->lastError,
                                      kStatusNotice);
}

void TopBar::remember(const char* key, double value, const char* what) {
    // Without a settings store the choice still takes effect, it is just not written.
    if (settings_ == nullptr) return;
    settings_->setNumber(key, value);
    saveSettings(what);
}

void TopBar::rememberText(const char* key, const char* value, const char* what) {
    if (settings_ == nullptr) return;
    settings_->setString(key, value);
    saveSettings(what);
}

void TopBar::drawModeSwitch(Rect& area) {
    const float w = std::max(lumo::ui::pillButtonWidth("PRO"), lumo::ui::pillButtonWidth("S!MPLE"));
    const float total = 2.0f * w + 2.0f * lumo::ui::pillPadding();
    const Rect slot = area.cutRight(total);
    const Rect row = lumo::ui::pillRow(slot, total);
    lumo::ui::drawPill(ImGui::GetWindowDrawList(), row);

    EditorContext& context = view_->context();
    struct Segment {
        const char* label;
        std::uint32_t mode;
        const char* tooltip;
    };
    static constexpr Segment kSegments[] = {
        {"S!MPLE", kSimpleMode, "The easier way in: shape a sound by feel"},
        {"PRO", kAdvancedMode, "Every control of the instrument"},
    };
    const float pad = lumo::ui::pillPadding();
    // Shares out what the row really gives. With w 60 and pad 4 the switch asks for 128; a row of
    // 108 leaves (108 - 8) / 2 = 50 for each segment.
    const float segmentWidth = std::max(std::min(w, (row.width - 2.0f * pad) / 2.0f), 0.0f);
    std::optional<std::uint32_t> clicked;
    ImGui::PushID("mode");
    for (std::size_t k = 0; k < 2; ++k) {
        const Segment& seg = kSegments[k];
        const Rect r{row.x + pad + static_cast<float>(k) * segmentWidth, row.y, segmentWidth, row.height};
        const bool selected = context.mode == seg.mode;
        // Both segments use the id "mode", so the index on the id stack keeps them apart.
        ImGui::PushID(static_cast<int>(k));
        const lumo::ui::PillSegmentResult hit = lumo::ui::pillSegment("mode", r, selected, seg.tooltip);
        ImGui::PopID();
        lumo::ui::drawLabel(ImGui::GetWindowDrawList(), r, seg.label, 1, lumo::ui::pillTextColour(hit, selected), 1);
        // Only noted here and applied after the loop, so both segments are drawn for the same
        // mode. A click on the selected segment does nothing.
        if (hit.clicked && !selected) clicked = seg.mode;
    }
    ImGui::PopID();
    if (!clicked) return;
    // The mode has to change before refreshPresetList(), which reads it from the context to pick
    // the listed presets.
    context.mode = *clicked;
    if (*clicked == kAdvancedMode) session_->setSimpleMeta(std::nullopt);
    refreshPresetList();
    rememberText("ui.mode", *clicked == kSimpleMode ? "simple" : "pro", "mode");
}

void TopBar::toggleKeys(const Rect& area) {
    const bool shown = view_->keysShown();
    const char* tip = shown ? "Hide the on-screen keys" : "Play the sound from on-screen keys";
    if (!lumo::ui::pillButton("keysToggle", area, "Keys", tip, shown)) return;
    view_->setKeysShown(!shown);
    remember("ui.keys", shown ? 0.0 : 1.0, "keys");
}

void TopBar::toggleSources(const Rect& area) {
    const bool shown = view_->sourcesShown();
    const char* tip = shown ? "Hide the modulation sources" : "Show every modulation source to drag onto a knob";
    if (!lumo::ui::pillButton("sourcesToggle", area, "Sources", tip, shown)) return;
    view_->setSourcesShown(!shown);
    remember("ui.sources", shown ? 0.0 : 1.0, "sources");
}

// Commands that change the sound also clear the status, so that no message about the earlier one
// lingers. The dialog, browser and settings cases only prepare a popup or window, which draw()
// shows later in the same frame.
void TopBar::act(std::uint32_t action) {
    switch (action) {
    case lumo::ui::kHeaderNew:
        session_->newPatch();
        setStatus({}, kStatusInformation);
        break;
    case lumo::ui::kHeaderSave: {
        const lumo::instrument::PresetSession::SaveResult saved = session_->saveCurrentPreset();
        // Status 1 opens the dialog to ask for a name instead of showing a message; the others go
        // to reportSave().
        if (saved.status == 1) saveDialog_.open(*session_);
        else reportSave(saved);
        break;
    }
    case lumo::ui::kHeaderSaveAs: saveDialog_.open(*session_); break;
    case lumo::ui::kHeaderUndo:
        session_->undo();
        setStatus({}, kStatusInformation);
        break;
    case lumo::ui::kHeaderRedo:
        session_->redo();
        setStatus({}, kStatusInformation);
        break;
    case lumo::ui::kHeaderPrevious:
        stepPreset(-1);
        setStatus({}, kStatusInformation);
        break;
    case lumo::ui::kHeaderNext:
        stepPreset(+1);
        setStatus({}, kStatusInformation);
        break;
    case lumo::ui::kHeaderBrowse: openBrowser_ = true; break;
    case lumo::ui::kHeaderSettings: deviceSettings_.requestOpen(); break;
    default: break;
    }
}

// Lays out from right to left: each cut takes the right end of what is left. The rectangle is a
// copy, so the caller's stays whole.
void TopBar::drawControls(Rect controls) {
    const float s = lumo::ui::scale();
    if (audition_) {
        audition_->drawControls(controls);
        controls.cutRight(kControlGap * s);
    }
    drawModeSwitch(controls);
    controls.cutRight(kControlGap * s);
    toggleKeys(controls.cutRight(lumo::ui::pillButtonWidth("Keys")));
    // Read after the switch has run, so a click on it shows or hides this toggle in the same
    // frame.
    if (view_->context().mode == kAdvancedMode) {
        controls.cutRight(kControlGap * s);
        toggleSources(controls.cutRight(lumo::ui::pillButtonWidth("Sources")));
    }
}

void TopBar::applyHeader(const lumo::ui::FrameInfo& frame, const lumo::ui::HeaderResult& result, bool simple) {
    EditorContext& context = view_->context();
    const bool hasHost = frame.host != nullptr;
    if (audition_) {
        audition_->applyTransport(result, hasHost);
        if (!audition_->message.empty()) {
            setStatus(std::move(audition_->message), kStatusNotice);
            // A moved-from string holds an unspecified value; clearing it keeps a message from
            // being reported again in the next frame.
            audition_->message.clear();
        }
    }
    // The flag holds the mode the header was drawn with. drawControls() may switch the mode, so
    // the page is stored before it and by that flag, not by context.mode.
    if (result.pageChanged) (simple ? context.simplePage : context.page) = result.page;
    drawControls(result.extraArea);

    if (result.uiSizeChosen && hasHost) {
        context.scale = result.uiSize;
        frame.host->setUiSize(result.uiSize);
        remember("ui.size", result.uiSize, "UI size");
    }
    if (result.fired) act(result.action);
    if (result.entryPath) {
        if (result.dialogEntryId == kImportEntry) {
            importPreset(*result.entryPath);
        } else if (result.dialogEntryId == kExportEntry) {
            const lumo::instrument::PresetSession::SaveResult exported = session_->exportPreset(*result.entryPath);
            // Success gets its own text here, because reportSave() would say "Saved".
            if (exported.status == 0) setStatus("Exported " + session_->currentName(), kStatusInformation);
            else reportSave(exported);
        }
    }
}

void TopBar::drawPresetBrowser() {
    // Cleared at once, so the popup is opened once per request. A browse action handled in
    // applyHeader() gets here in the same frame.
    if (openBrowser_) {
        lumo::ui::openPopup("presetBrowser");
        openBrowser_ = false;
    }
    // -1 marks no row: there is no current preset, or the list leaves it out.
    std::int32_t selected = -1;
    if (const std::optional<std::uint64_t> current = session_->currentIndex()) {
        const auto it = std::find(presetRows_.begin(), presetRows_.end(), *current);
        if (it != presetRows_.end()) selected = static_cast<std::int32_t>(it - presetRows_.begin());
    }
    lumo::ui::BrowserOptions browse;
    browse.keywords = presetSources_; // "user" finds the user's own presets
    browse.columns = kBrowserColumns;
    browse.width = kBrowserWidth;
    browse.height = kBrowserHeight;
    const lumo::ui::BrowserResult picked =
        lumo::ui::browser("presetBrowser", presetArea_, presetNames_, presetCategories_, selected, browse);
    // The index is a row of the filtered list and goes through presetRows_ to the library index;
    // one outside the list is ignored.
    if (picked.chosen && picked.index >= 0 && static_cast<std::size_t>(picked.index) < presetRows_.size()) {
        session_->loadPreset(presetRows_[static_cast<std::size_t>(picked.index)]);
        setStatus({}, kStatusInformation);
    }
}

Rect TopBar::draw(const lumo::ui::FrameInfo& frame) {
    const float s = lumo::ui::scale();
    EditorContext& context = view_->context();
    const bool simple = context.mode == kSimpleMode;
    const bool hasHost = frame.host != nullptr;
    const auto& icons = pageIcons();
    const std::array<lumo::ui::IconPainter, 2> simpleIcons = {icons[0], icons[6]};
    // These locals live to the end of draw(), so they outlast the header() call even where the
    // model only refers to them.
    const std::string name = session_->currentName();
    const std::string undoName = session_->undoName();
    const std::string redoName = session_->redoName();
    const std::vector<lumo::ui::HeaderMenuEntry> entries = presetMenuEntries(!session_->assets().empty());

    lumo::ui::HeaderModel model;
    model.title = "Orvanta";
    model.subtitle = buildText_;
    model.notices = thirdPartyNotices();
    lumo::ui::HeaderPreset preset;
    preset.source = 1; // the bar browses, saves and steps itself
    preset.noun = "Preset";
    preset.name = name;
    preset.dirty = session_->hasUnsavedChanges();
    preset.canStep = true;
    preset.browse = true;
    preset.canSave = true;
    model.preset = preset;
    // The session answers from the host's undo service when there is one,
    // else from its own history.
    model.undo = lumo::ui::HeaderUndo{session_->canUndo(), session_->canRedo(), undoName, redoName};
    model.status.status = lumo::ui::StatusMessage{statusText_, {}, statusKind_};
    if (simple) {
        model.pages = kSimpleTitles;
        model.pageMarks = simpleIcons;
        model.page = context.simplePage;
    } else {
        model.pages = std::span<const std::string_view>(kPageTitles.data(), kAdvancedPageCount);
        model.pageMarks = icons;
        model.page = context.page;
    }
    help_.clear();
    if (view_->keysShown() && hasHost) help_.push_back(lumo::ui::computerKeyboardHelp());
    model.help = help_;
    model.menuEntries = entries;
    model.settings = deviceSettings_.available();
    if (hasHost) model.uiSize = context.scale;
    model.extraArea = true;
    if (audition_) {
        // Set each frame before fillTransport(), so the transport is filled for the current
        // patch's category.
        phrases_->setCategory(session_->currentPatch().category);
        audition_->fillTransport(model, hasHost);
    }

    Rect r = frame.content;
    const Rect headerRect = r.cutTop(lumo::ui::headerHeight(model));
    const lumo::ui::HeaderResult result = lumo::ui::header(frame, headerRect, model);
    // Stored before the popups below are drawn, since the browser and the save dialog are anchored
    // to it.
    presetArea_ = result.presetArea;

    applyHeader(frame, result, simple);
    drawPresetBrowser();
    if (const auto saved = saveDialog_.draw(presetArea_, *session_)) reportSave(*saved);
    // An empty answer must not wipe the status, so only a real message replaces it.
    if (std::string message = deviceSettings_.draw(); !message.empty()) setStatus(std::move(message), kStatusNotice);

    r.cutTop(kTopBarGap * s);
    return r;
}

} // namespace lumo::editor
