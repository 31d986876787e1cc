#include "editor/view/editor_view.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include <imgui.h>

#include "editor/icons/page_icons.h"
#include "editor/simple/simple_view.h"
#include "plugin/core/preset_session.h"
#include "presets/settings/settings.h"
#include "ui/chrome/header.h"
#include "ui/core/context.h"
#include "ui/text/text.h"
#include "ui/theme/theme.h"

namespace lumo::editor {
namespace {

using lumo::ui::Rect;

// The page table (kPageDraws below): one draw per advanced page, in page order.
bool drawOscillatorsPage(EditorView& view, const Rect& area, const lumo::ui::FrameInfo&) {
    view.oscillators().draw(area, view.context(), view.context().session);
    return false;
}

bool filterAmpPage(EditorView& view, const Rect& area, const lumo::ui::FrameInfo&) {
    view.filterAmpTab().draw(area, view.context());
    return false;
}

bool modulationPage(EditorView& view, const Rect& area, const lumo::ui::FrameInfo& frame) {
    view.modulation().draw(area, view.context(), frame);
    return false;
}

bool matrixPage(EditorView& view, const Rect& area, const lumo::ui::FrameInfo&) {
    view.matrixTab().draw(area, view.context());
    return false;
}

bool performPage(EditorView& view, const Rect& area, const lumo::ui::FrameInfo&) {
    view.performTab().draw(area, view.context());
    return false;
}

bool motionPage(EditorView& view, const Rect& area, const lumo::ui::FrameInfo&) {
    view.motionTab().draw(area, view.context(), view.session());
    return false;
}

bool effectsPage(EditorView& view, const Rect& area, const lumo::ui::FrameInfo&) {
    return view.effects().draw(area, view.context());
}

constexpr std::array<EditorView::PageDraw, kAdvancedPageCount> kPageDraws = {
    drawOscillatorsPage,         // oscillators page: takes the preset session
    filterAmpPage,               // filter & amp page
    modulationPage,              // modulation page: takes the frame
    matrixPage,                  // matrix page
    effectsPage,                 // effects page: true follows its link to Filter & Amp
    performPage,                 // perform page, holding the script page
    motionPage,                  // motion page: takes the preset session
};

} // namespace

EditorView::EditorView(lumo::instrument::ParamStore& store, lumo::instrument::PresetSession& session,
                       const lumo::instrument::SynthView& engine, lumo::Settings* settings, const EditorHooks& hooks)
    : session_(&session), settings_(settings), synthView_(engine) {
    emptySnapshot_.tempo.store(120.0, std::memory_order_relaxed);
    context_.store = &store;
    context_.edits = &session.tracked();
    context_.engine = &synthView_;
    context_.performance = hooks.performance != nullptr ? hooks.performance : &noPerformance_;
    context_.snapshot = hooks.snapshot != nullptr ? hooks.snapshot : &emptySnapshot_;
    context_.spectrum = &spectrum_;
    scope_ = hooks.scope;
    context_.session = &session;
    context_.movement = &movement_;
    if (settings_ != nullptr) {
        // Saturated in double first: a number beyond the float range read from
        // the file must not reach the conversion.
        const double size = settings_->number("ui.size", 1.0);
        const double limit = std::numeric_limits<float>::max();
        context_.scale = static_cast<float>(std::isnan(size) ? size : std::clamp(size, -limit, limit));
        context_.mode = settings_->string("ui.mode", "") == "simple" ? kSimpleMode : kAdvancedMode;
        keys_.setShown(settings_->number("ui.keys", 0.0) != 0.0, context_);
        sourcesTray_.shown = settings_->number("ui.sources", 0.0) != 0.0;
    }
    simple_ = std::make_unique<SimpleView>(&context_, &session);
    topBar_.attach(*this, hooks, settings_);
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

void EditorView::refreshPresetList() { topBar_.refreshPresetList(); }

Rect EditorView::drawTopBar(const lumo::ui::FrameInfo& frame) { return topBar_.draw(frame); }

void EditorView::drawKeysStrip(Rect& r, const lumo::ui::FrameInfo& frame) {
    if (!keys_.shown()) return;
    const float k = lumo::ui::scale();
    layout_.keys = r.cutBottom(kKeysStripHeight * k);
    // Computer keys play only in a window with a host (never in the plug-in).
    keys_.draw(layout_.keys, context_, frame.host != nullptr);
    r.cutBottom(kStripGap * k);
}

void EditorView::drawPage(std::int32_t index, const Rect& area, const lumo::ui::FrameInfo& frame) {
    if (index < 0 || index >= kAdvancedPageCount) return;
    layout_.drawnPage = index;
    if (kPageDraws[static_cast<std::size_t>(index)](*this, area, frame)) context_.page = kFilterAmpPage;
}

void EditorView::draw(const lumo::ui::FrameInfo& frame) {
    session_->tracked().setGesture(ImGui::IsMouseDown(ImGuiMouseButton_Left));
    if (scope_ != nullptr) spectrum_.update(*scope_, context_.engine->sampleRate());
    layout_ = Layout{};
    if (context_.mode == kSimpleMode) simple_->refresh();
    const float k = lumo::ui::scale();

    Rect r = drawTopBar(frame);
    context_.markArea("page", r);

    if (context_.mode == kAdvancedMode) {
        layout_.bottomStrip = r.cutBottom(kBottomStripHeight * k);
        bottomStrip_.draw(layout_.bottomStrip, context_);
        r.cutBottom(kStripGap * k);
        if (sourcesTray_.shown) {
            layout_.sourcesTray = r.cutBottom(kSourcesTrayHeight * k);
            sourcesTray_.draw(layout_.sourcesTray, context_);
            r.cutBottom(kStripGap * k);
        }
        drawKeysStrip(r, frame);
        layout_.page = r;
        drawPage(context_.page, r, frame);
    } else {
        drawKeysStrip(r, frame);
        layout_.page = r;
        if (context_.simplePage == kSimpleSoundPage || context_.simplePage == kSimpleMotionPage) {
            layout_.drawnPage = kAdvancedPageCount + context_.simplePage;
            simple_->draw(r, context_.simplePage);
        }
    }
    movement_.draw(context_);
    // A drag of a simple control holds its rows' gestures until the mouse is up.
    simple_->endFrame(ImGui::IsMouseDown(ImGuiMouseButton_Left));
}

} // namespace lumo::editor
