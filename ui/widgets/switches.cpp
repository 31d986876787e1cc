/*
 * Handles two-state controls and draws the frames of panels. A control tests its box for a click,
 * flips its bool or parameter, and draws the new state in the same frame. A panel paints its frame
 * and title first and then clips to its content, so each begun panel needs its endPanel to restore
 * the clip. A switched-off panel remembers where its contents start in the draw list, and endPanel
 * rewrites the alpha of the vertices added since then.
 */
#include "ui/widgets/switches.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <string>

#include <imgui_internal.h>

#include "ui/core/colour.h"
#include "ui/core/context.h"
#include "ui/core/shared_ops.h"
#include "ui/paint/paint.h"
#include "ui/text/text.h"
#include "ui/theme/painters.h"
#include "ui/theme/contrast.h"
#include "ui/theme/palette.h"
#include "ui/widgets/interact.h"

namespace lumo::ui {

namespace {

// Stores the other end of a two-state parameter as one edit.
void flipParam(Param& param, bool wasOn) {
    const ParamInfo& info = param.info();
    // The value goes to a full end of the range even if it lay between them: in a range of 0 to 1,
    // 0.7 counts as on and flips to 0.
    const float target = clamp(info, wasOn ? info.min : info.max);
    // Leaving before beginEdit means that a target that is not finite opens no edit at all.
    if (!std::isfinite(target)) return;
    param.beginEdit();
    param.setValue(target);
    param.endEdit();
}

// Shared hit test of the switches and toggle buttons. A click counts only if the pointer is also
// over the box, and the box is the only thing the caller has to supply besides the id and tooltip.
ButtonState pressOnBox(const char* id, const Rect& box, const char* tooltip) {
    HitTarget target;
    target.shape = 3;
    target.rect = box;
    target.grab = 8.0f;
    target.dragAxis = 0;
    target.cursor = ImGuiMouseCursor_Hand;
    target.tooltip = tooltip;
    const Interaction in = interact(id, target);
    return {in.clicked && in.hovered, in.hovered, in.held};
}

} // namespace

bool paramIsOn(const Param& param) {
    const ParamInfo& info = param.info();
    // The comparison is strict, so a value exactly in the middle is off, as is a parameter whose
    // two ends are equal.
    return param.value() > (info.min + info.max) / 2.0f;
}

float switchPosition(const char* id, bool on) {
    ImGui::PushID(id);
    const ImGuiID key = ImGui::GetID("position");
    ImGui::PopID();
    ImGuiStorage* cells = ImGui::GetStateStorage();
    // Real positions lie in 0..1, so -1 can mark a switch that has nothing stored yet. A default
    // of 0 would look like a switch resting at off and would animate one that starts on.
    const float stored = cells->GetFloat(key, -1.0f);
    const float target = on ? 1.0f : 0.0f;
    float position = target;
    if (stored >= 0.0f) position = smoothTowards(stored, target, ImGui::GetIO().DeltaTime, 0.12f);
    cells->SetFloat(key, position);
    return position;
}

void drawSwitch(const Rect& square, float t, const ButtonState& state) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float s = scale();
    const float w = square.width;
    const ImVec2 c(square.x + w / 2.0f, square.y + square.height / 2.0f);
    if (t > 0.01f) {
        // The glow grows with the position: at t = 1 its alpha is 0.2 * 255 + 0.5, cut to 51, and
        // it fades to 0 at the rim.
        const auto alpha = static_cast<std::uint32_t>(std::min(std::max(0.2f * t, 0.0f), 1.0f) * 255.0f + 0.5f);
        radialDisc(list, c, 0.62f * w, palette(Col::Accent, alpha), palette(Col::Accent, 0));
    }
    std::uint32_t colour = mixColour(palette(Col::TextDisabled), palette(Col::Accent), t);
    // The OR fills the three colour bytes and leaves the alpha byte alone, so the mix moves a
    // fifth of the way to white at the same opacity.
    if (state.hovered || state.held) colour = mixColour(colour, colour | 0x00FFFFFFu, 0.2f);
    const float r = 0.3f * w;
    const float thickness = std::max(0.085f * w, 1.5f * s);
    if (!(r > 0.0f) || !std::isfinite(r)) return;
    const ImU32 im = toImColour(colour);
    // Angles grow clockwise on screen because y points down. The arc leaves a gap of about 1.44
    // radians centred on the top, where the upright stroke of the power sign goes.
    list->PathArcTo(c, r, -0.8507963f, 3.9923892f);
    list->PathStroke(im, ImDrawFlags_None, thickness);
    list->AddLine(ImVec2(c.x, c.y - 1.2f * r), ImVec2(c.x, c.y - 0.2f * r), im, thickness);
}

bool switchControl(const char* id, const Rect& rect, bool on, const char* tooltip, bool& clicked) {
    const float m = std::max(std::min(rect.width, rect.height), 0.0f);
    // The largest centred square in the rectangle: 60 by 24 at x = 0 gives a side of 24 at x = 18.
    // Only this square reacts to the pointer.
    const Rect square{rect.x + (rect.width - m) / 2.0f, rect.y + (rect.height - m) / 2.0f, m, m};
    const ButtonState state = pressOnBox(id, square, tooltip);
    clicked = state.clicked;
    // The caller stores the new value after this returns, so the flipped state is worked out here
    // to start the animation in the frame of the click.
    const bool shown = clicked ? !on : on;
    drawSwitch(square, switchPosition(id, shown), state);
    return clicked;
}

bool paramSwitch(const char* id, const Rect& rect, Param& param, const char* tooltip) {
    const bool on = paramIsOn(param);
    const std::string& own = param.info().tooltip;
    // A tooltip from the caller wins over the parameter's own. The pointer refers into own, which
    // has to stay bound until switchControl returns.
    if (tooltip == nullptr && !own.empty()) tooltip = own.c_str();
    bool clicked = false;
    switchControl(id, rect, on, tooltip, clicked);
    if (clicked) flipParam(param, on);
    return clicked;
}

bool toggleButton(const char* id, const Rect& area, std::string_view label, bool& value,
                  const ButtonOptions& options) {
    ItemBox box = buttonBox(area, options, label, false);
    ButtonState state;
    // A disabled button makes no hit target, so its state keeps the defaults, but it is still laid
    // out and drawn.
    if (!options.disabled) state = pressOnBox(id, box.rect, options.tooltip);
    if (state.clicked) value = !value;
    drawButtonFrame(box.rect, label, value, state, options, nullptr);
    endItem(box);
    return state.clicked;
}

bool paramToggleButton(const char* id, const Rect& area, std::string_view label, Param& param,
                       const ButtonOptions& options) {
    ItemBox box = buttonBox(area, options, label, false);
    ButtonState state;
    if (!options.disabled) state = pressOnBox(id, box.rect, options.tooltip);
    // Read before the flip, since both the flip and the drawing below work from the state before
    // the click.
    const bool on = paramIsOn(param);
    if (state.clicked) flipParam(param, on);
    drawButtonFrame(box.rect, label, state.clicked ? !on : on, state, options, nullptr);
    endItem(box);
    return state.clicked;
}

Rect panelTitleRect(const Rect& frame) {
    const float s = scale();
    return {frame.x + 10.0f * s, frame.y + 2.0f * s, std::max(frame.width - 20.0f * s, 0.0f), 24.0f * s};
}

Rect drawPanelFrame(ImDrawList* list, const Rect& frame, std::string_view title, std::uint32_t style) {
    const float s = scale();
    const float radius = 8.0f * s;
    if (style == 0) {
        drawShadow(list, frame, 0.45f, 2.0f);
        constexpr std::uint32_t top = palette(Col::PanelTop);
        const std::uint32_t bottom = mixColour(top, palette(Col::PanelBottom), 0.55f);
        // Three quarters of the colour change falls in the top 12 percent of the height, the rest
        // is spread over the remainder.
        const ColourStop stops[3] = {{0.0f, top}, {0.12f, mixColour(top, bottom, 0.75f)}, {1.0f, bottom}};
        drawGradientShape(list, frame, radius, stops, 3);
        list->AddLine(ImVec2(frame.x + radius, frame.y + 0.5f), ImVec2(frame.x + frame.width - radius, frame.y + 0.5f),
                      toImColour(palette(Col::PanelSheen)), s);
    } else {
        rectFilled(list, frame, palette(Col::Well), radius);
    }
    const float inset = 0.5f * s;
    rectOutline(list, {frame.x + inset, frame.y + inset, frame.width - 2.0f * inset, frame.height - 2.0f * inset},
                palette(Col::Border), radius, s);
    const float pad = 10.0f * s;
    Rect content = frame.inset(pad);
    if (!title.empty()) {
        const Rect row = panelTitleRect(frame);
        drawLabel(list, row, title, 3, palette(Col::TextDim), 0);
        const float ruleY = row.y + row.height - 0.5f * s;
        list->AddLine(ImVec2(frame.x + 6.0f * s, ruleY), ImVec2(frame.x + frame.width - 6.0f * s, ruleY),
                      toImColour(palette(Col::PanelRule)), s);
        // Only the top edge moves down for the title, the bottom edge stays. At scale 1 the
        // content then starts 2 + 24 + 4 = 30 below the top of the frame; a frame too low for that
        // gets a height of 0.
        const float bottom = content.y + content.height;
        content.y = row.y + row.height + 4.0f * s;
        content.height = std::max(bottom - content.y, 0.0f);
    }
    return content;
}

namespace {

Panel openPanel(const Rect& frame, std::string_view title, std::uint32_t style) {
    Panel panel;
    panel.frame = frame;
    panel.drawList = ImGui::GetWindowDrawList();
    panel.content = drawPanelFrame(panel.drawList, frame, title, style);
    panel.dimFromVertex = -1;
    return panel;
}

void clipToContent(const Panel& panel) {
    // Passing true intersects with the clip already in force, so a nested panel cannot draw
    // outside the one around it.
    panel.drawList->PushClipRect(panel.content.min(), panel.content.max(), true);
}

} // namespace

Panel beginPanel(const Rect& frame, std::string_view title, std::uint32_t style) {
    Panel panel = openPanel(frame, title, style);
    clipToContent(panel);
    return panel;
}

Panel beginSwitchPanel(const Rect& frame, std::string_view title, Param& enable, std::uint32_t style) {
    Panel panel = openPanel(frame, title, style);
    const float s = scale();
    const Rect row = panelTitleRect(frame);
    const float side = 18.0f * s;
    Rect square{row.x + row.width - side, row.y + (row.height - side) / 2.0f, side, side};
    if (row.width < side) square.x = row.x + (row.width - side) / 2.0f;
    // The switch has the same id in every panel, so the title sets them apart. Panels with equal
    // titles need different id scopes around them, or they share one switch state.
    ImGui::PushID(title.data(), title.data() + title.size());
    paramSwitch("enable", square, enable, nullptr);
    ImGui::PopID();
    // Asked after the switch has run, so a click counts in this frame. The frame, title and switch
    // are already in the list and keep their full alpha, which leaves the switch readable while
    // the panel is off.
    if (!paramIsOn(enable)) panel.dimFromVertex = panel.drawList->VtxBuffer.Size;
    // Clipping starts only now because the switch sits in the title row, above the content of a
    // titled panel.
    clipToContent(panel);
    return panel;
}

void endPanel(Panel& panel) {
    // A default Panel that was never begun has no draw list and pushed no clip, so there is
    // nothing to undo.
    if (panel.drawList == nullptr) return;
    panel.drawList->PopClipRect();
    if (panel.dimFromVertex < 0) return;
    dimSwitchedOff(panel.drawList, panel.dimFromVertex);
}

void dimSwitchedOff(ImDrawList* list, int firstVertex) {
    // Glyphs (and pictures) sample the atlas away from its white pixel and its
    // anti-aliased line strip: they keep enough alpha to read. Everything
    // else fades to kOffDim.
    const ImDrawListSharedData* shared = list->_Data;
    const ImVec2 white = shared != nullptr ? shared->TexUvWhitePixel : ImVec2(0.0f, 0.0f);
    // The bounds start inside out, so without a line table no texture coordinate falls within
    // them.
    ImVec2 linesMin(FLT_MAX, FLT_MAX), linesMax(-FLT_MAX, -FLT_MAX);
    if (shared != nullptr && shared->TexUvLines != nullptr)
        for (int i = 0; i <= IM_DRAWLIST_TEX_LINES_WIDTH_MAX; ++i) {
            // Each entry holds two texture points, x y and z w; the box has to take in both.
            const ImVec4& r = shared->TexUvLines[i];
            linesMin = ImVec2(std::min({linesMin.x, r.x, r.z}), std::min({linesMin.y, r.y, r.w}));
            linesMax = ImVec2(std::max({linesMax.x, r.x, r.z}), std::max({linesMax.y, r.y, r.w}));
        }
    const auto glyph = [&](const ImVec2& uv) {
        // Exact comparison works here because plain shapes carry the white pixel's coordinates
        // unchanged.
        if (uv.x == white.x && uv.y == white.y) return false;
        return !(uv.x >= linesMin.x && uv.x <= linesMax.x && uv.y >= linesMin.y && uv.y <= linesMax.y);
    };
    const std::uint32_t ground = offTextGround();
    // A page draws its text in a few colours: remember their alphas.
    struct Known {
        ImU32 colour;
        ImU32 alpha;
    };
    std::array<Known, 16> known{};
    std::size_t knownCount = 0;
    ImDrawVert* v = list->VtxBuffer.Data;
    // Only vertices already in this list are reached, so this has to run after the contents are
    // drawn.
    for (int i = std::max(firstVertex, 0); i < list->VtxBuffer.Size; ++i) {
        const ImU32 a = (v[i].col >> IM_COL32_A_SHIFT) & 0xFF;
        ImU32 dimmed = static_cast<ImU32>(static_cast<float>(a) * kOffDim);
        if (glyph(v[i].uv)) {
            const Known* hit = nullptr;
            for (std::size_t k = 0; k < knownCount; ++k)
                if (known[k].colour == v[i].col) hit = &known[k];
            if (hit != nullptr) {
                dimmed = hit->alpha;
            } else {
                // The vertex colour is in the UI library's packing: the swap is its own inverse.
                dimmed = offTextAlpha(toImColour(v[i].col), ground);
                // Once the 16 places are taken, further colours are worked out anew for each
                // vertex, with the same result.
                if (knownCount < known.size()) known[knownCount++] = {v[i].col, dimmed};
            }
        }
        // Only the alpha bits are replaced, the colour itself stays.
        v[i].col = (v[i].col & ~IM_COL32_A_MASK) | (dimmed << IM_COL32_A_SHIFT);
    }
}

} // namespace lumo::ui
