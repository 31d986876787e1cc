#pragma once
// Movement intents: ready-made ways to make one control move ("Wobble" it with
// an LFO, fade it with an envelope, follow the mod wheel, velocity or a macro,
// humanize it per voice, slide its pitch). planMovementIntent turns an intent,
// the target row and the sound's routings into a plan: the routing to add and
// the supporting parameters to set first. It only plans; the movement editor
// and the simple-mode movement lanes carry plans out. No toolkit header: the
// plug-in core uses this without the editor. Pure functions, any thread.
#include "engine/dsp/modulation/mod_matrix.h"
#include "engine/param_table.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace lumo::editor {

using MovementIntent = std::int32_t;

inline constexpr MovementIntent kIntentWobble = 0;
inline constexpr MovementIntent kIntentFadeIn = 1;
inline constexpr MovementIntent kIntentFadeOut = 2;
inline constexpr MovementIntent kIntentFollowModWheel = 3;
inline constexpr MovementIntent kIntentFollowVelocity = 4;
inline constexpr MovementIntent kIntentFollowMacro = 5;
inline constexpr MovementIntent kIntentHumanize = 6;
inline constexpr MovementIntent kIntentPitchSlideUp = 7;
inline constexpr MovementIntent kIntentPitchSlideDown = 8;

struct MovementIntentRow {
    std::uint32_t intent;
    const char* label;
};

// The "Add movement" menu, in menu order.
inline constexpr std::array<MovementIntentRow, 9> movementIntents = {{
    {0, "Wobble"},
    {1, "Fade in"},
    {2, "Fade out"},
    {3, "Follow mod wheel"},
    {4, "Follow velocity"},
    {5, "Follow macro"},
    {6, "Humanize per voice"},
    {7, "Pitch slide up"},
    {8, "Pitch slide down"},
}};

// One plain parameter value to set.
struct ParamEdit {
    std::uint32_t row = lumo::instrument::kNoParam;
    float value = 0.0f;
};

// Carried out in this order, each setting one store gesture (begin, set, end):
// paramRow := paramValue when setParam; fullRow := 1.0 when setFull; every
// extra edit in order; then the routing {source, target row, depth, scope}.
struct MovementPlan {
    std::uint32_t source = 0;  // lumo::dsp::ModSource
    float depth = 0.5f;        // -1..1
    std::uint32_t scope = 0;   // lumo::dsp::ModScope
    bool setParam = false;
    std::uint32_t paramRow = lumo::instrument::kNoParam;
    float paramValue = 0.0f;
    bool setFull = false;
    std::uint32_t fullRow = lumo::instrument::kNoParam;
    std::vector<ParamEdit> extraEdits;
};

// The plan for an intent on a target row given the sound's routings (only
// their sources are read: a source is in use when any routing starts from it).
// An intent outside 0..8 gives the default plan.
MovementPlan planMovementIntent(MovementIntent intent, std::uint32_t targetRow,
                                std::span<const lumo::dsp::ModRouting> routings);

} // namespace lumo::editor
