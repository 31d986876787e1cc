/*
 * Moves one chip's value from the item just drawn to a rectangle by way of ImGui's drag payload.
 * Source and target keep no state of their own: the source rewrites the payload while its drag
 * runs, and the target finds it there by type. Both pass the type through the same function, so a
 * name that is cut or altered still matches itself.
 */
#include "ui/widgets/drag_drop.h"

#include <algorithm>
#include <cstring>

#include <imgui.h>
#include <imgui_internal.h>

#include "ui/core/colour.h"
#include "ui/core/context.h"
#include "ui/paint/paint.h"
#include "ui/text/text.h"
#include "ui/theme/palette.h"

namespace lumo::ui {

// Types that agree in their first 31 characters count as one type, and "_clip" is stored as
// "-clip".
std::string payloadType(std::string_view type) {
    std::string out(type.substr(0, 31));
    if (!out.empty() && out.front() == '_')
        out.front() = '-';
    return out;
}

DragPayload makePayload(const DragChip& chip) {
    DragPayload p; // every member starts at zero; the layout has no padding
    p.value = chip.value;
    p.colour = chip.colour;
    // At most 63 bytes are copied, so the label's last byte stays zero and ends the text.
    const std::size_t n = std::min<std::size_t>(chip.label.size(), sizeof p.label - 1);
    std::memcpy(p.label, chip.label.data(), n);
    return p;
}

bool dragSource(const DragChip& chip) {
    if (!ImGui::BeginDragDropSource(ImGuiDragDropFlags_None))
        return false;
    const DragPayload payload = makePayload(chip);
    const std::string type = payloadType(chip.type);
    ImGui::SetDragDropPayload(type.c_str(), &payload, sizeof payload, ImGuiCond_Always);

    const float s = scale();
    const float r = 3.0f * s, pad = 8.0f * s, h = 18.0f * s;
    const float w = measureText(chip.label, 1).x;
    // At scale 1 this is 26 px plus the text: the dot's centre lies 11 px in and the text starts
    // at 18.
    const ImVec2 size(pad + 2.0f * r + 4.0f * s + w + pad, h);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The painting below goes straight to the draw list and takes no layout space, so this item
    // gives the preview its size.
    ImGui::Dummy(size);
    ImDrawList* list = ImGui::GetWindowDrawList();
    circleFilled(list, ImVec2(at.x + pad + r, at.y + 9.0f * s), r, chip.colour);
    drawLabel(list, {at.x + pad + 2.0f * r + 4.0f * s, at.y, w + pad, h}, chip.label, 1, palette(Col::Text), 0);
    ImGui::EndDragDropSource();
    return true;
}

DropResult dropTarget(const char* id, const Rect& rect, std::string_view type) {
    DropResult result;
    const std::string stored = payloadType(type);
    const ImGuiPayload* inFlight = ImGui::GetDragDropPayload();
    if (!ImGui::GetCurrentContext()->DragDropActive || inFlight == nullptr || !inFlight->IsDataType(stored.c_str()))
        return result;

    const ImRect box(rect.min(), rect.max());
    if (ImGui::BeginDragDropTargetCustom(box, ImGui::GetID(id))) {
        // Accepting before delivery returns the payload while the chip still hovers, which the
        // highlight needs; IsDelivery then tells the release apart.
        const ImGuiPayload* accepted = ImGui::AcceptDragDropPayload(
            stored.c_str(), ImGuiDragDropFlags_AcceptBeforeDelivery | ImGuiDragDropFlags_AcceptNoDrawDefaultRect);
        if (accepted != nullptr) {
            result.hovered = true;
            if (accepted->IsDelivery() && accepted->DataSize == static_cast<int>(sizeof(DragPayload))) {
                std::uint64_t value = 0;
                // The value is the record's first member, so copying from its start is enough.
                std::memcpy(&value, accepted->Data, sizeof value);
                result.value = value;
                result.dropped = true;
            }
        }
        ImGui::EndDragDropTarget();
    }

    const float s = scale();
    ImDrawList* list = ImGui::GetWindowDrawList();
    const Rect inset = rect.inset(s);
    if (result.hovered) {
        rectFilled(list, rect, palette(Col::AccentTint), 4.0f); // painters scale radii and widths
        rectOutline(list, inset, palette(Col::Accent), 4.0f, 1.5f);
    } else {
        rectOutline(list, inset, palette(Col::AccentDark), 4.0f, 1.0f);
    }
    return result;
}

} // namespace lumo::ui
