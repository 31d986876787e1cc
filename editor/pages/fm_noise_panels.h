#pragma once
// The FM panel's model (which controls the chosen FM mode and algorithm use,
// and why the others are off) and the noise graph's drawing helpers. The
// panels themselves are parts of the Oscillators page. Main thread only.
#include <array>
#include <cstdint>

#include <imgui.h>

#include "ui/core/rect.h"

namespace lumo::editor {

struct EditorContext;

// What the FM mode and algorithm (the store's values to the nearest integer) use.
struct FmFlags {
    bool on = false;       // Phase FM
    bool advanced = false; // on, with Dual Pair or a later algorithm
    bool dualPair = false; // on, with exactly Dual Pair
};
FmFlags fmFlags(float mode, float algorithm);

struct FmOperator {
    const char* name;
    const char* role;
    std::uint32_t envelope; // row of the attack; decay, sustain and release follow
    std::uint32_t feedback;
};
extern const std::array<FmOperator, 4> fmOperators;

inline constexpr const char* kFmOffReason = "FM is off. Pick Phase FM to use it.";
inline constexpr const char* kFmSimpleReason =
    "This algorithm uses only Depth and OP2's feedback. Pick Dual Pair or later.";
inline constexpr const char* kFmOp3Reason = "OP3 plays only in Dual Pair.";

// Whether operator 0..3 uses its envelope and its feedback under the flags.
bool fmEnvelopeOn(const FmFlags& flags, std::size_t op);
bool fmFeedbackOn(const FmFlags& flags, std::size_t op);
// The disabled reason of each control, null when it is live.
const char* fmDepthReason(const FmFlags& flags);
const char* fmRatioReason(const FmFlags& flags); // "Ratio Off" and OP4's "Ratio"
const char* fmEnvelopeReason(const FmFlags& flags, std::size_t op);
const char* fmFeedbackReason(const FmFlags& flags, std::size_t op);

// A strip of the noise graph: a track from the strip's top to the baseline, a
// bar from the value to the baseline in the colour (0xAARRGGBB), and the label
// above the baseline.
void drawNoiseStrip(ImDrawList* list, const lumo::ui::Rect& strip, float baseY, float valueY, std::uint32_t colour,
                    const char* label);
// Records "knob/<id>" over a 16-unit square around a graph handle, as the knob
// binder does for knobs, when the context keeps a registry of areas.
void registerHandleArea(EditorContext& context, std::uint32_t row, ImVec2 point);

} // namespace lumo::editor
