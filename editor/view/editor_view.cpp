#include "editor/view/editor_view.h"

#include <algorithm>
#include <span>

#include <imgui.h>

#include "editor/icons/page_icons.h"
#include "plugin/preset_session.h"
#include "presets/settings/settings.h"
#include "ui/chrome/header.h"
#include "ui/core/context.h"
#include "ui/text/text.h"
#include "ui/theme/theme.h"
#include "ui/widgets/switches.h"

namespace lumo::editor {
namespace {

using lumo::ui::Rect;

// An area whose content is drawn by a later page or strip: its frame and title.
void drawEmptyArea(const Rect& area, std::string_view title) {
    if (area.width <= 0.0f || area.height <= 0.0f) return;
    lumo::ui::drawPanelFrame(ImGui::GetWindowDrawList(), area, title, 1);
}

// The page table: one draw per advanced page, in page order. Each page's own
// work replaces its entry; until then the page shows empty under its title.
template <std::int32_t Index>
bool emptyPage(EditorView&, const Rect& area, const lumo::ui::FrameInfo&) {
    drawEmptyArea(area, kPageTitles[Index]);
    return false;
}

constexpr std::array<EditorView::PageDraw, kAdvancedPageCount> kPageDraws = {
    emptyPage<kOscillatorsPage>, // oscillators page: takes the preset session
    emptyPage<kFilterAmpPage>,   // filter & amp page
    emptyPage<kModulationPage>,  // modulation page: takes the frame
    emptyPage<kMatrixPage>,      // matrix page
    emptyPage<kEffectsPage>,     // effects page: true follows its link to Filter & Amp
    emptyPage<kPerformPage>,     // perform page, holding the script page
    emptyPage<kMotionPage>,      // motion page: takes the preset session
};

const std::array<std::string_view, 2> kSimpleTitles = {kPageTitles[7], kPageTitles[8]};

} // namespace

Rect carveBottom(Rect& r, float h) {
    const float c = std::clamp(h, 0.0f, std::max(r.height, 0.0f));
    r.height -= c;
    return Rect{r.x, r.y + r.height, std::max(r.width, 0.0f), c};
}

EditorView::EditorView(lumo::instrument::ParamStore& store, lumo::instrument::PresetSession& session,
                       lumo::dsp::SynthEngine& engine, lumo::Settings* settings, const EditorHooks& hooks)
    : session_(&session), settings_(settings) {
    emptySnapshot_.tempo.store(120.0, std::memory_order_relaxed);
    context_.store = &store;
    context_.edits = &session.tracked();
    context_.engine = &engine;
    context_.performance = hooks.performance != nullptr ? hooks.performance : &noPerformance_;
    context_.snapshot = hooks.snapshot != nullptr ? hooks.snapshot : &emptySnapshot_;
    context_.session = &session;
    context_.movement = &movement_;
    // The audition settings over hooks.phrases and the device lists of
    // hooks.deviceSettings belong to the top bar's settings window.
    if (settings_ != nullptr) {
        context_.scale = static_cast<float>(settings_->number("ui.size", 1.0));
        context_.mode = settings_->string("ui.mode", "") == "simple" ? kSimpleMode : kAdvancedMode;
        keys_.setShown(settings_->number("ui.keys", 0.0) != 0.0, context_);
        sourcesShown_ = settings_->number("ui.sources", 0.0) != 0.0;
    }
    refreshPresetList();
}

EditorView::~EditorView() {
    // An edit held back while the mouse was down becomes its undo step now.
    session_->tracked().setGesture(false);
    // A key held with the mouse as the window goes would otherwise sound on.
    keys_.releaseAll(context_);
    // So would a host's gesture of a drag the window's end cut short.
    if (bottomStrip_.morphGestureOpen()) bottomStrip_.endMorphGesture(*context_.store);
    for (std::size_t row = 0; row < context_.openGestures.size(); ++row)
        if (context_.openGestures.test(row)) context_.store->endGesture(static_cast<int>(row));
    context_.openGestures.reset();
}

void EditorView::refreshPresetList() {
    // The preset browser's rows are the top bar's; nothing to gather yet.
}

Rect EditorView::drawTopBar(const lumo::ui::FrameInfo& frame) {
    const auto& icons = pageIcons();
    const bool simple = context_.mode == kSimpleMode;
    const std::array<lumo::ui::IconPainter, 2> simpleIcons = {icons[0], icons[6]};
    const std::string undoName = session_->undoName();
    const std::string redoName = session_->redoName();

    lumo::ui::HeaderModel model;
    model.title = "Orvanta";
    model.subtitle = "Wavetable synthesizer";
    lumo::ui::HeaderPreset preset;
    preset.source = 1;
    preset.noun = "Preset";
    preset.name = session_->currentName();
    preset.dirty = session_->hasUnsavedChanges();
    model.preset = preset;
    model.undo = lumo::ui::HeaderUndo{session_->canUndo(), session_->canRedo(), undoName, redoName};
    if (simple) {
        model.pages = kSimpleTitles;
        model.pageMarks = simpleIcons;
        model.page = context_.simplePage;
    } else {
        model.pages = std::span<const std::string_view>(kPageTitles.data(), kAdvancedPageCount);
        model.pageMarks = icons;
        model.page = context_.page;
    }

    const Rect content = frame.content;
    const float height = std::min(lumo::ui::headerHeight(model), std::max(content.height, 0.0f));
    const lumo::ui::HeaderResult result = lumo::ui::header(frame, Rect{content.x, content.y, content.width, height},
                                                           model);
    if (result.pageChanged) (simple ? context_.simplePage : context_.page) = result.page;
    if (result.fired && result.action == lumo::ui::kHeaderUndo) session_->undo();
    if (result.fired && result.action == lumo::ui::kHeaderRedo) session_->redo();

    const float below = std::min(height + kTopBarGap * lumo::ui::scale(), std::max(content.height, 0.0f));
    return Rect{content.x, content.y + below, content.width, content.height - below};
}

void EditorView::drawKeysStrip(Rect& r, const lumo::ui::FrameInfo& frame) {
    if (!keys_.shown()) return;
    const float k = lumo::ui::scale();
    layout_.keys = carveBottom(r, kKeysStripHeight * k);
    // Computer keys play only in a window with a host (never in the plug-in).
    keys_.draw(layout_.keys, context_, frame.host != nullptr);
    carveBottom(r, kStripGap * k);
}

void EditorView::drawPage(std::int32_t index, const Rect& area, const lumo::ui::FrameInfo& frame) {
    if (index < 0 || index >= kAdvancedPageCount) return;
    layout_.drawnPage = index;
    if (kPageDraws[static_cast<std::size_t>(index)](*this, area, frame)) context_.page = kFilterAmpPage;
}

void EditorView::draw(const lumo::ui::FrameInfo& frame) {
    session_->tracked().setGesture(ImGui::IsMouseDown(ImGuiMouseButton_Left));
    layout_ = Layout{};
    const float k = lumo::ui::scale();

    Rect r = drawTopBar(frame);
    context_.markArea("page", r);

    if (context_.mode == kAdvancedMode) {
        layout_.bottomStrip = carveBottom(r, kBottomStripHeight * k);
        bottomStrip_.draw(layout_.bottomStrip, context_);
        carveBottom(r, kStripGap * k);
        if (sourcesShown_) {
            layout_.sourcesTray = carveBottom(r, kSourcesTrayHeight * k);
            drawEmptyArea(layout_.sourcesTray, "Sources");
            carveBottom(r, kStripGap * k);
        }
        drawKeysStrip(r, frame);
        layout_.page = r;
        drawPage(context_.page, r, frame);
    } else {
        drawKeysStrip(r, frame);
        layout_.page = r;
        if (context_.simplePage == kSimpleSoundPage || context_.simplePage == kSimpleMotionPage) {
            layout_.drawnPage = kAdvancedPageCount + context_.simplePage;
            drawEmptyArea(r, kSimpleTitles[static_cast<std::size_t>(context_.simplePage)]);
        }
    }
    movement_.draw(context_);
}

} // namespace lumo::editor
