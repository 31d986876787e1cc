#pragma once
// The time axis of the Modulation page's timeline: a take of 480 samples at
// 60 a second spans the plot exactly, sample j at x + j w / 479, and the
// pointer picks the nearest recorded sample. Pure; main thread.
#include <cstdint>

namespace lumo::editor {

inline constexpr std::uint32_t kTimelineSamples = 480;

// Pixel x of sample j on a plot starting at plotX, `width` wide.
float timelineSampleX(float plotX, float width, std::uint32_t j);

// The recorded sample nearest to the pointer, clamped to 0..count-1; -1 when
// nothing is recorded or the pointer is not a number. A plot without width
// holds every sample at its left edge: the pointer left of it picks the first,
// anywhere else the last.
std::int32_t timelineScrubIndex(float pointerX, float plotX, float width, std::uint32_t count);

} // namespace lumo::editor
