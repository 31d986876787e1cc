/*
 * Sizes, places, hit-tests and paints push buttons that show a text or an icon. Both kinds run the
 * same steps in one call: buttonBox finds the place, pressOn turns the pointer's interaction into
 * a ButtonState, drawButtonFrame paints from that state, and endItem closes the item. Input is
 * read before painting, so a press shows in the same frame. Nothing is kept here between frames,
 * and lengths are logical pixels multiplied by scale().
 */
#include "ui/widgets/buttons.h"

#include <algorithm>
#include <cmath>

#include "ui/core/colour.h"
#include "ui/core/context.h"
#include "ui/text/text.h"
#include "ui/theme/palette.h"
#include "ui/widgets/interact.h"

namespace lumo::ui {

namespace {

float buttonHeight(const ButtonOptions& o) { return (o.compact ? 18.0f : 24.0f) * scale(); }
TextKind buttonText(const ButtonOptions& o) { return o.compact ? 1 : 2; }

ButtonState pressOn(const char* id, const ItemBox& box, const ButtonOptions& options, const char* tooltip) {
    ButtonState state;
    // Leaves before interact is called, so a disabled button gets no hover, no press and no
    // tooltip, which travels in the target.
    if (options.disabled) return state;
    HitTarget target;
    target.shape = 3;
    target.rect = box.rect;
    target.grab = 8.0f;
    target.dragAxis = 0;
    target.cursor = ImGuiMouseCursor_Hand;
    target.tooltip = tooltip;
    const Interaction i = interact(id, target);
    state.hovered = i.hovered;
    state.held = i.held;
    state.clicked = i.clicked && i.hovered; // released over the button
    // Clicked quickly again: the second press counts at once.
    if (options.everyClick && i.doubleClicked) state.clicked = true;
    return state;
}

} // namespace

ImVec2 buttonSize(std::string_view label, const ButtonOptions& options) {
    const float s = scale();
    // The minimum wins for short labels: at scale 1 a 30 px wide text needs 58 px, so a normal
    // button becomes 64 px wide while a compact one stays at 58.
    const float minWidth = (options.compact ? 44.0f : 64.0f) * s;
    return {std::max(measureText(label, buttonText(options)).x + 28.0f * s, minWidth), buttonHeight(options)};
}

ItemBox buttonBox(const Rect& area, const ButtonOptions& options, std::string_view label, bool square) {
    const float h = buttonHeight(options);
    const ImVec2 design = square ? ImVec2(h, h) : buttonSize(label, options);
    return placeItem(area, options.sizing, design, options.alignX, 1);
}

bool button(const char* id, const Rect& area, std::string_view label, const ButtonOptions& options) {
    ItemBox box = buttonBox(area, options, label, false);
    const ButtonState state = pressOn(id, box, options, options.tooltip);
    drawButtonFrame(box.rect, label, false, state, options, nullptr);
    endItem(box);
    return state.clicked;
}

bool iconButton(const char* id, const Rect& area, const IconPainter& paint, const char* tooltip, bool selected,
                const ButtonOptions& options) {
    ItemBox box = buttonBox(area, options, {}, true);
    const ButtonState state = pressOn(id, box, options, tooltip);
    drawButtonFrame(box.rect, {}, selected, state, options, &paint);
    endItem(box);
    return state.clicked;
}

void drawButtonFrame(const Rect& rect, std::string_view label, bool selected, const ButtonState& state,
                     const ButtonOptions& options, const IconPainter* paint) {
    std::uint32_t base = palette(Col::Button), text = palette(Col::Text);
    if (options.style == 1) {
        base = palette(Col::Raised);
        text = palette(Col::Accent);
    } else if (options.style == 2) {
        base = mixColour(palette(Col::Alert), palette(Col::Button), 0.55f);
    }
    if (selected) {
        // Selection overrides the colours of the style, so a selected alert button loses its tint.
        base = palette(Col::Accent);
        text = palette(Col::TextOnAccent);
    }
    // Held is tested before hovered, since a pressed button is usually both. The hover tint mixes
    // in a white that carries the top byte of base, so that byte stays as it was.
    std::uint32_t fill = base;
    if (state.held) fill = selected ? palette(Col::Hover) : palette(Col::Raised);
    else if (state.hovered) fill = mixColour(base, (base & 0xFF000000u) | 0x00FFFFFFu, 0.08f);
    if (options.disabled) {
        fill = scaleAlpha(fill, 0.5f);
        text = scaleAlpha(text, 0.5f);
    }
    const float s = scale();
    const float radius = (options.compact ? 4.0f : 6.0f) * s;
    // A selected accent button (the open one of a row of toggles) differs from
    // the plain ones toggled on: lighter, inside a ring.
    const bool open = options.style == 1 && selected;
    if (open && !state.held) {
        fill = state.hovered ? mixColour(palette(Col::OpenFill), palette(Col::White), 0.08f) : palette(Col::OpenFill);
        // The open fill has just replaced the one dimmed above, so the dimming has to be applied
        // again.
        if (options.disabled) fill = scaleAlpha(fill, 0.5f);
    }
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(rect.min(), rect.max(), toImColour(fill), radius);
    if (open) {
        const float ring = 2.0f * s;
        // ImGui centres a stroke on its path, so moving the path in by half the thickness keeps
        // the ring inside the button. The corner radius shrinks with it, from 6 to 5 at scale 1.
        const float inset = ring / 2.0f;
        const std::uint32_t edge = options.disabled ? scaleAlpha(palette(Col::OpenRing), 0.5f) : palette(Col::OpenRing);
        list->AddRect(ImVec2(rect.x + inset, rect.y + inset),
                      ImVec2(rect.x + rect.width - inset, rect.y + rect.height - inset), toImColour(edge),
                      std::max(radius - inset, 0.0f), 0, ring);
    } else {
        list->AddRect(rect.min(), rect.max(), toImColour(selected ? palette(Col::Hover) : palette(Col::Border)), radius, 0, s);
    }
    if (paint != nullptr && *paint) {
        // A 24 px square button gives a face of 14.4 px with 4.8 px free on each side.
        const float side = 0.6f * std::min(rect.width, rect.height);
        const Rect face{rect.x + (rect.width - side) / 2.0f, rect.y + (rect.height - side) / 2.0f, side, side};
        (*paint)(list, face, toImColour(text));
    } else if (paint == nullptr) {
        // Leaves 6 px free at both ends; the clamp keeps a button narrower than 12 px from giving
        // a negative width.
        const Rect inner{rect.x + 6.0f * s, rect.y, std::max(rect.width - 12.0f * s, 0.0f), rect.height};
        drawLabel(list, inner, label, buttonText(options), text, 1);
    }
}

} // namespace lumo::ui
