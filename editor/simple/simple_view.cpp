/*
 * Runs the simple mode's frame: refresh() brings the sound model and the preset session into step,
 * draw() gives the area above the strip to one of the two pages, and endFrame() closes the
 * gestures opened by the models' writes. Both models share the context's store and edits and one
 * HeldGestures.
 */
#include "editor/simple/simple_view.h"

#include <algorithm>

#include "editor/view/editor_context.h"
#include "plugin/core/preset_session.h"
#include "ui/chrome/page_rail.h"
#include "ui/core/context.h"
#include "ui/widgets/buttons.h"

namespace lumo::editor {

// The context must not be null, as its members are read here; a null session just makes refresh()
// do nothing.
SimpleView::SimpleView(EditorContext* context, lumo::instrument::PresetSession* session)
    : context_(context), session_(session), gestures_(context->store),
      sound_(context->store, context->edits, &gestures_), lanes_(context->store, context->edits, context->engine, &gestures_) {
    gestures_.hold(true);
}

void SimpleView::endFrame(bool mouseDown) {
    if (!mouseDown) gestures_.release();
}

void SimpleView::refresh() {
    if (session_ == nullptr) return;
    const std::uint64_t counter = session_->loadCounter();
    // A loaded block must be taken before describe() runs below; otherwise the choices of the
    // previous preset would be handed to the session as the new one's.
    if (counter != seenLoadCounter_) {
        seenLoadCounter_ = counter;
        sound_.loadSavedBlock(session_->currentPatch());
    }
    session_->setSimpleMeta(sound_.describe());
}

void SimpleView::draw(const lumo::ui::Rect& area, std::int32_t page) {
    const float k = lumo::ui::scale();
    const float height = std::max(area.height, 0.0f);
    const float width = std::max(area.width, 0.0f);
    const float stripH = std::min(kSimpleStripHeight * k, height);
    const lumo::ui::Rect strip{area.x, area.y + height - stripH, width, stripH};
    // At scale 1 a height of 600 gives a body of 560; at 40 or less nothing is left for the page.
    const float bodyH = std::max(height - stripH - kSimpleStripGap * k, 0.0f);
    body_ = lumo::ui::Rect{area.x, area.y, width, bodyH};

    if (page != kSimpleSoundPage) {
        motionPage_.draw(body_, *context_, lanes_);
    } else if (soundPage_.draw(body_, *context_, sound_, lanes_)) {
        // The drop made a lane: show where it went.
        lumo::ui::flashPage(kSimpleMotionPage);
    }

    lumo::ui::ButtonOptions options;
    options.compact = true;
    options.alignX = 1;
    options.tooltip = "Every control back to the middle; the timbre stays";
    const float buttonW = std::min(lumo::ui::buttonSize("Reset all", options).x, width);
    options.sizing = {2, 1.0f};
    const lumo::ui::Rect button{strip.x + width - buttonW, strip.y, buttonW, strip.height};
    context_->markArea("simple.reset", button);
    if (lumo::ui::button("simpleReset", button, "Reset all", options)) sound_.resetAll();
}

} // namespace lumo::editor
