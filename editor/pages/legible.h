#pragma once
// What the pages keep for their controls when the strips below them leave
// little room. The toolkit fits a knob into its place by scaling all of it,
// label and value text included; a page gives each knob at least the size at
// which its label still reads, and lets graphs and spare room yield first.
// All sizes are units (times the UI scale at the moment of use).

namespace lumo::editor {

// A page knob (56-unit dial with its label and value rows) at full size.
inline constexpr float kKnobDesignWidth = 64.0f;
inline constexpr float kKnobDesignHeight = 90.0f;
// The smallest place the pages lay a knob out in: fitted at 0.82 of its
// size, its 11 px label reads at 9 px and its value at 10 px.
inline constexpr float kLegibleKnobWidth = 53.0f;
inline constexpr float kLegibleKnobHeight = 74.0f;
// A titled panel's frame around its content: the 30-unit title row and the
// 10-unit margin below.
inline constexpr float kPanelChromeHeight = 40.0f;
inline constexpr float kPanelChromeWidth = 20.0f;
// A titled panel holding one row of knobs at their legible size.
inline constexpr float kLegibleKnobPanelHeight = kPanelChromeHeight + kLegibleKnobHeight;

// In pixels at UI size 1: the least a knob's label and value may shrink to,
// and the smallest text a page draws at all (the digits in the routing
// diagrams of the Filter & Amp page).
inline constexpr float kLegibleTextPixels = 8.0f;
inline constexpr float kSmallestTextPixels = 7.0f;

} // namespace lumo::editor
