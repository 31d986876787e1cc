#pragma once
// Conversions between a 0..1 value and one of `count` evenly spaced choices,
// shared by the editor's faders, the simple-mode models and the documents that
// store the simple mode's steps. No toolkit header: the preset code and the
// migration tool use them without the editor. Pure functions, any thread.
#include <cstdint>

namespace lumo::editor {

// The choice nearest to the value: -1 when count (read as signed) is below 1;
// 0 when it is 1; otherwise lround((count - 1) x clamp(value, 0, 1)), halves
// away from zero. A NaN value reads as 0.
std::int32_t choiceIndex(std::uint32_t count, float value);

// The value of a choice: 0 when count (read as signed) is below 2 or the index
// is negative; otherwise index / (count - 1), not clamped above (an index past
// the last choice gives more than 1).
float choiceValue(std::int32_t index, std::uint32_t count);

} // namespace lumo::editor
