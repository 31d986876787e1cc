#pragma once
// Dragging small chips onto widgets: a source turns the item just drawn into a
// drag carrying a fixed 80-byte record, a target accepts records of one type over
// a rectangle, lights up while a matching chip is in flight and reports the drop.
// The record lives in the UI library's payload buffer and never leaves the process.
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/core/rect.h"

namespace lumo::ui {

struct DragChip {
    std::string type;          // only its first 31 characters count
    std::uint64_t value = 0;   // delivered to the drop target
    std::string label;         // shown whole on the chip; the record keeps 63 bytes
    std::uint32_t colour = 0;  // the chip's dot, 0xAARRGGBB
};

struct DragPayload {
    std::uint64_t value = 0;
    std::uint32_t colour = 0;
    char label[64] = {};       // zero-terminated, zero-padded
    std::uint32_t reserved = 0;
};
static_assert(sizeof(DragPayload) == 80, "the drag record is 80 bytes");

struct DropResult {
    bool hovered = false;      // a payload of the type is over the rectangle and accepted
    std::uint64_t value = 0;   // valid only when dropped
    bool dropped = false;      // released over the rectangle in this frame
};

// The type text both sides store: the first 31 characters, a leading '_' made '-'
// (the UI library keeps types starting with '_' for itself).
std::string payloadType(std::string_view type);
// The record a chip becomes: every byte zero before filling.
DragPayload makePayload(const DragChip& chip);

// Call right after drawing the draggable item; true while it is a drag's source.
bool dragSource(const DragChip& chip);
// Call every frame for each rectangle that accepts the type.
DropResult dropTarget(const char* id, const Rect& rect, std::string_view type);

} // namespace lumo::ui
