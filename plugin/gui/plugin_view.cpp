/*
 * Draws the plug-in window's page and tells the host when edits are waiting. Each frame goes to
 * the editor's view or to the placeholder page, and afterwards the store's count of queued changes
 * decides whether a flush is requested. The placeholder's widgets write through StoreParam objects
 * into the store, while its keys go straight to the performance object. Notes and gestures that
 * are still open are remembered, so that they can be ended when the window or the page goes away.
 */
#include "plugin/gui/plugin_view.h"

#include <algorithm>
#include <string_view>

#include <imgui.h>

#include "engine/param_address.h"
#include "engine/params.h"
#include "plugin/gui/param_display.h"
#include "ui/chrome/header.h"
#include "ui/core/context.h"
#include "ui/text/text.h"
#include "ui/theme/palette.h"
#include "ui/widgets/knob.h"
#include "ui/widgets/list.h"
#include "ui/widgets/piano.h"
#include "ui/widgets/switches.h"

namespace lumo::instrument {

namespace {

using lumo::ui::Rect;

// The quick controls, left to right; the filter type is a dropdown after them.
constexpr std::string_view kKnobIds[] = {"osc1_wt_pos", "osc1_level", "filt_cutoff", "filt_reso",
                                         "amp_attack",  "amp_release", "master_vol"};
constexpr std::string_view kChoiceId = "filt_type";

constexpr float kPanelHeight = 190.0f; // logical px
constexpr float kKeysHeight = 96.0f;
constexpr float kGap = 12.0f;
constexpr float kKnobCell = 108.0f;
constexpr float kKnobSize = 52.0f;
constexpr std::int32_t kLowNote = 36;
constexpr std::int32_t kHighNote = 96;

// The dropdown's row comes last, after the knobs in the order of kKnobIds. The drawing code pairs
// parameters with ids by position, so the two orders must stay the same.
std::vector<int> boundRows() {
    std::vector<int> rows;
    for (std::string_view id : kKnobIds) rows.push_back(paramIndexForId(id));
    rows.push_back(paramIndexForId(kChoiceId));
    return rows;
}

} // namespace

// --- StoreParam ----------------------------------------------------------------

StoreParam::StoreParam(ParamStore& store, int row) : store_(&store), row_(row) {}

const lumo::ui::ParamInfo& StoreParam::info() const { return paramInfo(row_); }
float StoreParam::value() const { return store_->get(row_); }
void StoreParam::setValue(float v) { store_->set(row_, v); }

void StoreParam::beginEdit() {
    if (open_) return;
    open_ = true;
    store_->beginGesture(row_);
}

void StoreParam::endEdit() {
    if (!open_) return;
    open_ = false;
    store_->endGesture(row_);
}

// --- PlaceholderPage -------------------------------------------------------------

const std::vector<int>& PlaceholderPage::rows() {
    static const std::vector<int> kRows = boundRows();
    return kRows;
}

// Without a store no parameters are made, and the page still draws its header, an empty panel and
// the keys.
PlaceholderPage::PlaceholderPage(const PluginViewLinks& links) : links_(links) {
    if (links_.store != nullptr)
        for (int row : rows())
            if (row >= 0 && row < static_cast<int>(kParamCount)) params_.push_back(std::make_unique<StoreParam>(*links_.store, row));
}

PlaceholderPage::~PlaceholderPage() { releaseAll(); }

// Sends a note-off for each note in the held set, then closes the gestures. Clearing the set and
// the parameters' own open flags make a second call send nothing, so the destructor can follow an
// earlier release.
void PlaceholderPage::releaseAll() {
    for (std::int32_t note : held_)
        if (links_.performance != nullptr) links_.performance->playNote(static_cast<std::uint32_t>(note), 0.0f, false);
    held_.clear();
    for (auto& p : params_) p->endEdit();
}

void PlaceholderPage::drawHeader(const lumo::ui::FrameInfo& frame, const Rect& area) {
    const ViewSessionSeam& s = links_.session;
    const std::string name = s.presetName ? s.presetName() : std::string();

    lumo::ui::HeaderModel model;
    model.title = "Orvanta";
    model.subtitle = "Wavetable synthesizer";
    lumo::ui::HeaderPreset preset;
    preset.source = 1; // the session opens, saves and browses, not the header
    preset.noun = "Preset";
    preset.name = name;
    preset.dirty = s.hasUnsavedChanges && s.hasUnsavedChanges();
    // Stepping is offered only when both directions are wired, and undo below only when both
    // queries are.
    preset.canStep = s.previousPreset && s.nextPreset;
    model.preset = preset;
    if (s.canUndo && s.canRedo) model.undo = lumo::ui::HeaderUndo{s.canUndo(), s.canRedo(), "", ""};
    model.status.status = {status_, "", 0};

    const lumo::ui::HeaderResult r = lumo::ui::header(frame, area, model);
    if (!r.fired) return;
    switch (r.action) {
    case lumo::ui::kHeaderUndo:
        if (s.undo) s.undo();
        break;
    case lumo::ui::kHeaderRedo:
        if (s.redo) s.redo();
        break;
    case lumo::ui::kHeaderPrevious:
        if (s.previousPreset) s.previousPreset();
        break;
    case lumo::ui::kHeaderNext:
        if (s.nextPreset) s.nextPreset();
        break;
    default:
        break; // the other commands need the session's files (seam above)
    }
}

// Lights the keys from the live snapshot and not from the page's own set, so the display follows
// what the snapshot reports, whoever started the note. Key events then start or stop notes, with
// the held set deciding which of them count.
void PlaceholderPage::playKeys(const Rect& area) {
    std::vector<std::int32_t> lit;
    if (links_.live != nullptr)
        for (std::int32_t n = kLowNote; n <= kHighNote; ++n) {
            // Each word carries 64 notes: note 60 is bit 60 of word 0, note 96 is bit 32 of word
            // 1. A relaxed load is enough because the bits only colour keys.
            const std::uint64_t word =
                links_.live->heldNotes[n / 64].load(std::memory_order_relaxed);
            if ((word >> (n % 64)) & 1u) lit.push_back(n);
        }
    lumo::ui::PianoOptions options;
    options.lowNote = kLowNote;
    options.highNote = kHighNote;
    options.highlighted = lit;
    for (const lumo::ui::NoteKeyEvent& e : lumo::ui::piano("keys", area, options)) {
        if (e.note < 0 || e.note > 127) continue;
        if (e.down) {
            // A key already sounding from this page is not started twice.
            if (!held_.insert(e.note).second) continue;
        } else if (held_.erase(e.note) == 0) {
            // A release counts only for a note this page started. After releaseAll has emptied the
            // set, a late key-up is dropped here and no second note-off is sent.
            continue;
        }
        if (links_.performance != nullptr)
            links_.performance->playNote(static_cast<std::uint32_t>(e.note), e.down ? e.velocity : 0.0f, e.down);
    }
}

void PlaceholderPage::draw(const lumo::ui::FrameInfo& frame) {
    lumo::ui::UiContext* ui = lumo::ui::context();
    if (ui != lastContext_) {
        // Notes held through the window that is gone can no longer be released
        // by its keys.
        if (lastContext_ != nullptr) releaseAll();
        lastContext_ = ui;
    }
    const float s = frame.scale;
    const Rect& c = frame.content;

    // The layout needs the header's height before the real model is filled in, so a model with
    // just the title and an empty preset plate is measured.
    lumo::ui::HeaderModel probe;
    probe.title = "Orvanta";
    probe.preset = lumo::ui::HeaderPreset{};
    const float headerH = lumo::ui::headerHeight(probe);
    drawHeader(frame, {c.x, c.y, c.width, headerH});

    const float panelY = c.y + headerH + kGap * s;
    const Rect panelFrame{c.x, panelY, c.width, kPanelHeight * s};
    lumo::ui::Panel panel = lumo::ui::beginPanel(panelFrame, "Sound");
    const Rect& in = panel.content;
    // With all 8 parameters present this gives 7 knobs, and index 7 is left for the dropdown.
    const std::size_t knobs = std::min(params_.size(), std::size(kKnobIds));
    knobCells_.clear();
    for (std::size_t i = 0; i < knobs; ++i) {
        const Rect cell{in.x + static_cast<float>(i) * kKnobCell * s, in.y, kKnobCell * s, in.height};
        knobCells_.push_back(cell);
        lumo::ui::KnobOptions o;
        o.size = kKnobSize;
        o.doubleClickAction = lumo::ui::DoubleClickAction::ResetToDefault;
        // The full name does not fit above a dial.
        if (kKnobIds[i] == "master_vol") o.label = "Volume";
        // All knobs share the id "knob"; the pushed index keeps their ImGui state apart.
        ImGui::PushID(static_cast<int>(i));
        lumo::ui::knob("knob", cell, *params_[i], o);
        ImGui::PopID();
    }
    if (params_.size() > knobs) {
        // At scale 1 the dropdown starts 7 * 108 + 12 = 768 px from the panel's inner left edge.
        const float x = in.x + static_cast<float>(knobs) * kKnobCell * s + kGap * s;
        lumo::ui::drawLabel(ImGui::GetWindowDrawList(), {x, in.y, 160.0f * s, 16.0f * s},
                            params_[knobs]->info().name, 1, lumo::ui::palette(lumo::ui::Col::Text), 0);
        lumo::ui::dropdownParam("filter", {x, in.y + 20.0f * s, 160.0f * s, 26.0f * s}, *params_[knobs]);
    }
    lumo::ui::endPanel(panel);

    // The keys sit at the bottom of the content but never overlap the panel. At scale 1, with the
    // content at y 0 and the panel at y 60, a height of 400 gives max(262, 304) = 304; a height of
    // 300 gives max(262, 204) = 262, and the keys run past the bottom edge.
    const float keysY = std::max(panelY + (kPanelHeight + kGap) * s, c.y + c.height - kKeysHeight * s);
    keysArea_ = {c.x, keysY, c.width, kKeysHeight * s};
    playKeys(keysArea_);
}

// --- editor view factory ------------------------------------------------------------

namespace {
// Constant initialization puts the null in place before any dynamic initializer runs, so a factory
// registered from one is not overwritten.
constinit EditorViewFactory gEditorViewFactory = nullptr;
} // namespace

void setEditorViewFactory(EditorViewFactory factory) { gEditorViewFactory = factory; }
EditorViewFactory editorViewFactory() { return gEditorViewFactory; }

// --- PluginView -------------------------------------------------------------------

PluginView::PluginView(PluginViewLinks links, EditorViewFactory factory)
    : links_(std::move(links)), lastQueuedCount_(links_.store != nullptr ? links_.store->queuedCount() : 0) {
    // Reads the member, since the parameter has been moved from. A factory that returns null leads
    // to the placeholder, just as a missing factory or target does.
    const EditorViewTargets& t = links_.editor;
    if (factory != nullptr && t.store != nullptr && t.session != nullptr && t.engine) editor_ = factory(t);
    if (editor_ == nullptr) placeholder_ = std::make_unique<PlaceholderPage>(links_);
}

PluginView::~PluginView() {
    // The page ends the gestures a drag still holds as it goes; no frame
    // follows to ask for their flush.
    editor_.reset();
    placeholder_.reset();
    askForFlush();
}

void PluginView::draw(const lumo::ui::FrameInfo& frame) {
    if (editor_ != nullptr)
        editor_->draw(frame);
    else
        placeholder_->draw(frame);
    askForFlush();
}

// Compares the store's running count with the one last seen, so several changes in a frame cause a
// single request. Changes queued before the view was made are not counted, because the constructor
// takes the count as its starting point.
void PluginView::askForFlush() {
    if (links_.store == nullptr) return;
    const std::uint64_t count = links_.store->queuedCount();
    if (count == lastQueuedCount_) return;
    // Stored before the callback, so a call that comes back in here finds nothing new and returns.
    lastQueuedCount_ = count;
    if (links_.requestFlush) links_.requestFlush();
}

} // namespace lumo::instrument
