#include <algorithm>

#include "ui/core/context.h"
#include "ui/core/view.h"
#include "ui/theme/painters.h"

namespace lumo::ui {

namespace {

constexpr float kRootMargin = 20.0f;  // logical px around the content
constexpr float kFrameMargin = 5.0f;  // added when framed, the width of the band
constexpr ImGuiWindowFlags kRootFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse |
    ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
    ImGuiWindowFlags_NoNavFocus;
static_assert(kRootFlags == 0x221BF);

} // namespace

float rootMargin(bool framed) { return (kRootMargin + (framed ? kFrameMargin : 0.0f)) * scale(); }

void drawRoot(View& view, FrameInfo& frame, bool framed) {
    // A layout that threw or returned early between a push and its pop must not
    // shrink every later frame.
    if (UiContext* ui = context()) ui->scaleStack.clear();
    const Rect& b = frame.bounds;
    const float m = rootMargin(framed);
    frame.content = b.inset(m);

    ImGui::SetNextWindowPos(b.min(), ImGuiCond_Always, ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(b.width, b.height));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("##lumo.root", nullptr, kRootFlags);
    ImGui::PopStyleVar(1);
    ImDrawList* list = ImGui::GetWindowDrawList();
    drawBackground(list, b);
    if (framed) {
        drawFrameGlow(list, b);
        view.draw(frame);
        drawBackgroundOverlay(list, b);
    } else {
        view.draw(frame);
    }
    ImGui::End();
    if (UiContext* ui = context()) ui->drop.endFrame();
}

} // namespace lumo::ui
