#pragma once
// The view the plug-in's window draws: a thin shell that draws the page and,
// after any frame in which the editor queued something for the host (a
// value, a gesture's begin or end), asks the host to flush, so the edits
// reach it as gesture and value events also while it does not process; so
// does the view's end, which closes the gestures a drag still holds.
//
// The page is the instrument editor's view, made through the editor view
// factory that the plug-in module registers (the plug-in core does not link the
// editor). Without a registered factory (the core alone, as in its own tests)
// the page is `PlaceholderPage`: the header bar with the preset's name plate, a
// panel of the toolkit's own widgets bound to a few real parameters, and
// on-screen keys that play the live engine.
//
// GUI thread only (the host's main thread, which also runs the window timer).
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/live_snapshot.h"
#include "engine/param_store.h"
#include "engine/synth_view.h"
#include "plugin/core/live_engine.h"
#include "ui/core/rect.h"
#include "ui/core/view.h"
#include "ui/param/param.h"

namespace lumo {
class Settings;
}
namespace lumo::dsp {
class SynthEngine;
}
namespace lumo::ui {
class UiContext;
}

namespace lumo::instrument {

// A toolkit parameter over one row of the parameter store. Values go through
// the store's set (counted and queued for the host); a gesture opened by a
// widget is remembered, so that whoever owns the parameter can end it when the
// view goes away in the middle of a drag.
class StoreParam final : public lumo::ui::Param {
public:
    StoreParam(ParamStore& store, int row);

    const lumo::ui::ParamInfo& info() const override;
    float value() const override;
    void setValue(float v) override;
    // A second begin without an end opens nothing more; an end without an
    // open gesture sends nothing.
    void beginEdit() override;
    void endEdit() override;

    int row() const { return row_; }
    bool gestureOpen() const { return open_; }

private:
    ParamStore* store_;
    int row_;
    bool open_ = false;
};

// Seam to the preset session: what the header shows of the current sound and
// the header's commands. Until the session is wired into the view, the plug-in
// fills what it has (the name) and leaves the rest empty; an empty function
// means the feature is not offered (no undo buttons, no stepping).
struct ViewSessionSeam {
    std::function<std::string()> presetName;
    std::function<bool()> hasUnsavedChanges;
    std::function<bool()> canUndo;
    std::function<bool()> canRedo;
    std::function<void()> undo;
    std::function<void()> redo;
    std::function<void()> previousPreset;
    std::function<void()> nextPreset;
};

class PresetSession;
class PhrasePlayer;

// Everything of the instance the instrument editor's view is made over; nothing
// is owned. The factory needs store, session and engine; the rest may be null.
struct EditorViewTargets {
    ParamStore* store = nullptr;
    PresetSession* session = nullptr;
    std::optional<SynthView> engine; // the live engine's view()
    lumo::Settings* settings = nullptr;
    Performance* performance = nullptr;
    const LiveSnapshot* snapshot = nullptr;
    PhrasePlayer* phrases = nullptr;
    ScopeCapture* scope = nullptr; // the output blocks the editor's spectrum reads
};

// Makes the instrument editor's view; null when it cannot.
using EditorViewFactory = std::unique_ptr<lumo::ui::View> (*)(const EditorViewTargets& targets);

// The seam between the plug-in core and the instrument editor: the module that
// links both registers the editor's factory once, before any GUI is created.
// Null (the default) keeps the placeholder page.
void setEditorViewFactory(EditorViewFactory factory);
EditorViewFactory editorViewFactory();

// What the view reaches of the instance; nothing is owned. A null
// performance plays nothing; a null snapshot highlights no keys.
struct PluginViewLinks {
    ParamStore* store = nullptr;
    Performance* performance = nullptr;
    const LiveSnapshot* live = nullptr;
    ViewSessionSeam session;
    // What the instrument editor's view is made over (its store is the one above).
    EditorViewTargets editor;
    // The host's request_flush; empty when the host offers no "clap.params".
    // Also called from the view's destructor.
    std::function<void()> requestFlush;
};

// The page shown when no editor view factory is registered.
class PlaceholderPage {
public:
    explicit PlaceholderPage(const PluginViewLinks& links);
    // Releases every note still held from the on-screen keys and ends every
    // parameter gesture still open: a host would otherwise keep a note
    // sounding or a gesture open for good.
    ~PlaceholderPage();
    PlaceholderPage(const PlaceholderPage&) = delete;
    PlaceholderPage& operator=(const PlaceholderPage&) = delete;

    void draw(const lumo::ui::FrameInfo& frame);

    // The rows bound to widgets, in drawing order.
    static const std::vector<int>& rows();
    // Notes this page has started and not yet released.
    const std::set<std::int32_t>& heldNotes() const { return held_; }
    // Ends every held note and open gesture now.
    void releaseAll();
    // Where the last frame put the knobs and the keys.
    const std::vector<lumo::ui::Rect>& knobCells() const { return knobCells_; }
    const lumo::ui::Rect& keysArea() const { return keysArea_; }

private:
    void playKeys(const lumo::ui::Rect& area);
    void drawHeader(const lumo::ui::FrameInfo& frame, const lumo::ui::Rect& area);

    PluginViewLinks links_;
    std::vector<std::unique_ptr<StoreParam>> params_;
    std::set<std::int32_t> held_;
    std::vector<lumo::ui::Rect> knobCells_;
    lumo::ui::Rect keysArea_;
    // The window's context of the last frame: a re-parented window brings a
    // new one, whose keys know nothing of the notes the old one held.
    lumo::ui::UiContext* lastContext_ = nullptr;
    std::string status_;
};

class PluginView final : public lumo::ui::View {
public:
    // The editor's view when the factory makes one, else the placeholder page.
    explicit PluginView(PluginViewLinks links, EditorViewFactory factory = editorViewFactory());
    ~PluginView() override;

    void draw(const lumo::ui::FrameInfo& frame) override;

    // Exactly one of the two is set.
    lumo::ui::View* editor() { return editor_.get(); }
    PlaceholderPage* placeholder() { return placeholder_.get(); }

private:
    // request_flush when the store's queue took changes since the last call.
    void askForFlush();

    PluginViewLinks links_;
    std::unique_ptr<lumo::ui::View> editor_;
    std::unique_ptr<PlaceholderPage> placeholder_;
    // The store's count of queued changes as of the last request.
    std::uint64_t lastQueuedCount_ = 0;
};

} // namespace lumo::instrument
