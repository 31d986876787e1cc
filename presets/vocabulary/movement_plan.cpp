/*
 * Turns a movement intent into a routing plan by choosing a modulation source, a depth and a
 * scope, plus the parameter values that shape that source. The target row picks the speed and
 * depth first. The routings are then searched for a source that nothing uses yet. Supporting
 * parameters are planned only for a free LFO or envelope, because changing one that is already
 * routed would alter the movements that depend on it. Nothing is stored between calls, so the same
 * input gives the same plan.
 */
#include "presets/vocabulary/movement_plan.h"

#include <algorithm>

namespace lumo::editor {
namespace {

using lumo::dsp::ModScope;
using lumo::dsp::ModSource;
using lumo::instrument::ParamRow;

constexpr std::uint32_t src(ModSource s) { return static_cast<std::uint32_t>(s); }
constexpr std::uint32_t scopeOf(ModScope s) { return static_cast<std::uint32_t>(s); }

// How far (depth d) and how fast (wobble rate r, Hz) a movement goes, by what
// it moves: a cutoff sweeps wide and fast, a tune only a few cents.
struct TargetMotion {
    float rate = 1.0f;
    float depth = 0.4f;
};

// Gives rate and depth for a target row. The rate matters only to a wobble, while the depth also
// serves the fades and the follow intents.
TargetMotion motionFor(MovementIntent intent, std::uint32_t row) {
    switch (row) {
    case ParamRow::filt_cutoff: return {2.0f, 0.5f};
    case ParamRow::osc1_wt_pos:
    case ParamRow::osc2_wt_pos: return {0.1f, 0.6f};
    case ParamRow::osc1_detune:
    case ParamRow::osc2_detune: return {0.5f, 0.2f};
    case ParamRow::osc1_tune:
    case ParamRow::osc2_tune: return {5.0f, 0.05f};
    case ParamRow::osc1_level:
    case ParamRow::osc1_pan:
    case ParamRow::osc2_level:
    case ParamRow::osc2_pan:
    case ParamRow::sub_level:
    case ParamRow::master_vol:
    case ParamRow::osc3_level:
    case ParamRow::osc3_pan: return {1.0f, 0.3f};
    // Resonance is the one row whose depth depends on the intent: 0.4 for a wobble, 0.5 for the
    // rest.
    case ParamRow::filt_reso: return {1.0f, intent == kIntentWobble ? 0.4f : 0.5f};
    // Rows without an entry of their own get the struct's defaults, 1 Hz and 0.4.
    default: return {};
    }
}

bool inUse(std::span<const lumo::dsp::ModRouting> routings, std::uint32_t source) {
    return std::any_of(routings.begin(), routings.end(),
                       [source](const lumo::dsp::ModRouting& r) { return r.source == source; });
}

// The first source of the list that no routing uses; the list's first when all are.
template <std::size_t N>
std::size_t firstFree(std::span<const lumo::dsp::ModRouting> routings, const std::array<std::uint32_t, N>& sources,
                      bool& found) {
    // List order is the order of preference. The result is an index, not a source, because callers
    // also use it to find the matching parameter rows.
    for (std::size_t k = 0; k < N; ++k) {
        if (!inUse(routings, sources[k])) {
            found = true;
            return k;
        }
    }
    // With everything taken, index 0 is still a valid choice, so the new routing shares the first
    // source. A false found tells the caller to leave that source's settings alone.
    found = false;
    return 0;
}

constexpr std::array<std::uint32_t, 4> kLfos = {src(ModSource::Lfo1), src(ModSource::Lfo2), src(ModSource::Lfo3),
                                                src(ModSource::Lfo4)};
constexpr std::array<std::uint32_t, 2> kEnvelopes = {src(ModSource::ModEnv1), src(ModSource::ModEnv2)};
constexpr std::array<std::uint32_t, 4> kMacros = {src(ModSource::Macro1), src(ModSource::Macro2),
                                                  src(ModSource::Macro3), src(ModSource::Macro4)};

struct EnvelopeRows {
    std::uint32_t attack, decay, sustain;
};
// Runs parallel to kEnvelopes: entry k must hold the rows of envelope k, since one index is used
// for both.
constexpr std::array<EnvelopeRows, 2> kEnvelopeRows = {{
    {ParamRow::modenv1_attack, ParamRow::modenv1_decay, ParamRow::modenv1_sustain},
    {ParamRow::modenv2_attack, ParamRow::modenv2_decay, ParamRow::modenv2_sustain},
}};

// A wavetable position sweeps slowly, so its fades take longer.
float fadeAttack(std::uint32_t row) {
    return row == ParamRow::osc1_wt_pos || row == ParamRow::osc2_wt_pos ? 1.5f : 0.8f;
}

} // namespace

MovementPlan planMovementIntent(MovementIntent intent, std::uint32_t targetRow,
                                std::span<const lumo::dsp::ModRouting> routings) {
    MovementPlan plan;
    // An unknown intent leaves with the untouched plan, which sets no parameters.
    if (intent < kIntentWobble || intent > kIntentPitchSlideDown) return plan;
    const TargetMotion motion = motionFor(intent, targetRow);
    bool found = false;

    switch (intent) {
    case kIntentWobble: {
        plan.scope = scopeOf(ModScope::Global);
        plan.depth = motion.depth;
        const std::size_t k = firstFree(routings, kLfos, found);
        plan.source = kLfos[k];
        if (found) {
            // LFO k's rate and depth rows sit three apart from lfo1_rate on.
            plan.setParam = true;
            // For example, when LFO 1 and 2 are in use, k is 2 and the rate row is lfo1_rate + 6.
            // This relies on the parameter table keeping that spacing.
            plan.paramRow = static_cast<std::uint32_t>(ParamRow::lfo1_rate + 3 * k);
            plan.paramValue = motion.rate;
            plan.setFull = true;
            plan.fullRow = static_cast<std::uint32_t>(ParamRow::lfo1_depth + 3 * k);
        }
        break;
    }
    case kIntentFadeIn:
    case kIntentFadeOut: {
        plan.scope = scopeOf(ModScope::PerVoice);
        // A fade out uses the same rising envelope with the depth negated, so a cutoff with depth
        // 0.5 is pulled down by 0.5 as the attack runs.
        plan.depth = intent == kIntentFadeIn ? motion.depth : -motion.depth;
        const std::size_t k = firstFree(routings, kEnvelopes, found);
        plan.source = kEnvelopes[k];
        if (found) {
            plan.setParam = true;
            plan.paramRow = kEnvelopeRows[k].attack;
            plan.paramValue = fadeAttack(targetRow);
        }
        break;
    }
    case kIntentFollowModWheel:
        plan.source = src(ModSource::ModWheel);
        plan.depth = motion.depth;
        plan.scope = scopeOf(ModScope::Global);
        break;
    case kIntentFollowVelocity:
        plan.source = src(ModSource::Velocity);
        plan.depth = motion.depth;
        plan.scope = scopeOf(ModScope::PerNoteCapture);
        break;
    case kIntentFollowMacro:
        // Found is ignored here because a macro has no supporting parameter to set; when all four
        // are taken, the first is shared.
        plan.source = kMacros[firstFree(routings, kMacros, found)];
        plan.depth = motion.depth;
        plan.scope = scopeOf(ModScope::Global);
        break;
    case kIntentHumanize:
        // The second random source is the fallback even if it is in use too, in which case both
        // movements share it.
        plan.source = inUse(routings, src(ModSource::RandomVoice1)) ? src(ModSource::RandomVoice2)
                                                                    : src(ModSource::RandomVoice1);
        plan.depth = 0.15f;
        plan.scope = scopeOf(ModScope::PerNoteCapture);
        break;
    case kIntentPitchSlideUp:
    case kIntentPitchSlideDown: {
        // Attack 1 ms, decay 80 ms, sustain 0: full level at the note's start,
        // gone within 80 ms, so the control glides from the offset to its value.
        plan.scope = scopeOf(ModScope::PerVoice);
        // The sign is opposite to the slide's name: sliding up starts 0.25 below the control's
        // value and rises to it as the envelope decays.
        plan.depth = intent == kIntentPitchSlideUp ? -0.25f : 0.25f;
        const std::size_t k = firstFree(routings, kEnvelopes, found);
        plan.source = kEnvelopes[k];
        if (found) {
            plan.setParam = true;
            plan.paramRow = kEnvelopeRows[k].attack;
            plan.paramValue = 0.001f;
            plan.extraEdits.push_back({kEnvelopeRows[k].decay, 0.08f});
            plan.extraEdits.push_back({kEnvelopeRows[k].sustain, 0.0f});
        }
        break;
    }
    default: break;
    }
    return plan;
}

} // namespace lumo::editor
