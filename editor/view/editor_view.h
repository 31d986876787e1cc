#pragma once
// The whole content of the plug-in window: the top bar, the current page, the
// strips below it and the movement popup over everything. It owns every page
// and panel and the context they all receive, and changes the sound only
// through the store, the session's tracked edits and the performance.
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "editor/movement/movement_editor.h"
#include "editor/pages/effects_page.h"
#include "editor/pages/filter_amp_page.h"
#include "editor/pages/matrix_page.h"
#include "editor/pages/modulation_page.h"
#include "editor/pages/motion_page.h"
#include "editor/pages/oscillators_page.h"
#include "editor/pages/perform_page.h"
#include "editor/spectrum/spectrum_analysis.h"
#include "editor/strips/bottom_strip.h"
#include "editor/strips/keys_panel.h"
#include "editor/strips/sources_tray.h"
#include "editor/topbar/top_bar.h"
#include "editor/view/editor_context.h"
#include "engine/live_snapshot.h"
#include "engine/synth_view.h"
#include "plugin/core/live_engine.h"
#include "ui/core/view.h"

namespace lumo {
class Settings;
}

namespace lumo::instrument {
// Plays nothing: the performance of a view given none.
class NoPerformance final : public Performance {
public:
    void playNote(std::uint32_t, float, bool) override {}
    void setModWheel(float) override {}
};
} // namespace lumo::instrument

namespace lumo::editor {

class SimpleView;

// Titles of the seven advanced pages, then the two simple pages.
inline constexpr std::array<std::string_view, 9> kPageTitles = {
    "Oscillators", "Filter & Amp", "Modulation", "Matrix", "Effects", "Perform", "Motion", "Sound", "Motion"};

// Heights of the strips carved from the bottom, and the gap after each, in units.
inline constexpr float kBottomStripHeight = 128.0f;
inline constexpr float kSourcesTrayHeight = 104.0f;
inline constexpr float kKeysStripHeight = 124.0f;
inline constexpr float kStripGap = 10.0f;
inline constexpr float kTopBarGap = 10.0f;

class EditorView final : public lumo::ui::View {
public:
    EditorView(lumo::instrument::ParamStore& store, lumo::instrument::PresetSession& session,
               const lumo::instrument::SynthView& engine, lumo::Settings* settings, const EditorHooks& hooks);
    ~EditorView() override;
    EditorView(const EditorView&) = delete;
    EditorView& operator=(const EditorView&) = delete;

    void draw(const lumo::ui::FrameInfo& frame) override;

    EditorContext& context() { return context_; }
    MovementEditor& movement() { return movement_; }
    OscillatorsTab& oscillators() { return oscillators_; }
    TopBar& topBar() { return topBar_; }
    FilterAmpTab& filterAmpTab() { return filterAmp_; }
    SpectrumAnalysis& spectrum() { return spectrum_; }
    ModulationTab& modulation() { return modulation_; }
    MatrixTab& matrixTab() { return matrixTab_; }
    PerformTab& performTab() { return performTab_; }
    MotionTab& motionTab() { return motionTab_; }
    lumo::instrument::PresetSession& session() { return *session_; }
    SimpleView& simple() { return *simple_; }
    EffectsTab& effects() { return effects_; }
    BottomStrip& bottomStrip() { return bottomStrip_; }
    KeysPanel& keys() { return keys_; }
    bool keysShown() const { return keys_.shown(); }
    bool sourcesShown() const { return sourcesTray_.shown; }
    // Hiding the keys releases the notes they hold.
    void setKeysShown(bool shown) { keys_.setShown(shown, context_); }
    void setSourcesShown(bool shown) { sourcesTray_.shown = shown; }

    // The areas the last frame gave the page and the strips (zero when not drawn).
    struct Layout {
        lumo::ui::Rect page;
        lumo::ui::Rect bottomStrip;
        lumo::ui::Rect sourcesTray;
        lumo::ui::Rect keys;
        std::int32_t drawnPage = -1; // advanced page index, simple page index + 7, or -1
    };
    const Layout& lastLayout() const { return layout_; }

    // Called by the page of the Effects link (returns true) to show Filter & Amp.
    using PageDraw = bool (*)(EditorView& view, const lumo::ui::Rect& area, const lumo::ui::FrameInfo& frame);

private:
    // The header with the page tabs; the rectangle left below it and its gap.
    lumo::ui::Rect drawTopBar(const lumo::ui::FrameInfo& frame);
    void refreshPresetList();
    void drawKeysStrip(lumo::ui::Rect& r, const lumo::ui::FrameInfo& frame);
    void drawPage(std::int32_t index, const lumo::ui::Rect& area, const lumo::ui::FrameInfo& frame);

    lumo::instrument::PresetSession* session_;
    lumo::Settings* settings_;
    lumo::instrument::NoPerformance noPerformance_;
    lumo::instrument::LiveSnapshot emptySnapshot_;
    // The live engine as the pages read it (LiveEngine::view): its patch, what
    // plays through its snapshot, and its rate.
    lumo::instrument::SynthView synthView_;
    EditorContext context_;
    TopBar topBar_;
    SpectrumAnalysis spectrum_;
    lumo::instrument::ScopeCapture* scope_ = nullptr;
    MovementEditor movement_;
    FilterAmpTab filterAmp_;
    ModulationTab modulation_;
    MatrixTab matrixTab_;
    PerformTab performTab_;
    MotionTab motionTab_;
    std::unique_ptr<SimpleView> simple_; // the simple mode's pages and models
    EffectsTab effects_;
    BottomStrip bottomStrip_;
    KeysPanel keys_;
    SourcesTray sourcesTray_;
    Layout layout_;
    OscillatorsTab oscillators_;
};

} // namespace lumo::editor
