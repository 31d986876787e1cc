/*
 * Checks the planner that turns a movement choice and a target row into a modulation plan: a
 * source, its depth and scope, and the parameter rows to set with it. A table drives most of the
 * checks. Each case lists the sources already in use, these become routings, and the plan made
 * from them is compared field by field with the case. Two rules run through the LFO and envelope
 * cases: the first free source is taken and its own rows are set, but when none is free the first
 * one is shared and its rows are left alone.
 */
#include "presets/vocabulary/movement_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace movement_plan_test {

using namespace lumo::editor;
using lumo::dsp::ModRouting;
using R = lumo::instrument::ParamRow;

namespace {

// Stands for no row, both in the expected plan and as the target of the last table case.
constexpr std::uint32_t kNone = lumo::instrument::kNoParam;

// Source numbers, named as the modulation matrix names them.
constexpr std::uint32_t Lfo1 = 0, Lfo2 = 1, Lfo3 = 2, Lfo4 = 3, Env1 = 4, Env2 = 5, Macro1 = 6, Macro2 = 7,
                        Vel = 9, MW = 10, Rnd1 = 19, Rnd2 = 20, Macro3 = 24, Macro4 = 25;

// Keeps the order of the given sources, so a case can list them out of order and show that the
// planner's choice does not depend on it.
std::vector<ModRouting> routingsFrom(const std::vector<std::uint32_t>& sources) {
    std::vector<ModRouting> out;
    // Targets do not matter: a source is in use whatever it modulates.
    for (std::uint32_t s : sources) out.push_back({s, static_cast<std::uint32_t>(R::amp_attack), 0.3f, 0, false, 0});
    return out;
}

// Rows of the table are filled by position, so a field added in the middle shifts the values of
// all rows after it. The expected setParam and setFull flags are not stored but follow from
// paramRow and fullRow.
struct Case {
    const char* what;
    MovementIntent intent;
    std::uint32_t target;
    std::vector<std::uint32_t> inUse;
    std::uint32_t source;
    float depth;
    // Goes with the kind of source in the table: 0 for LFOs, macros and the mod wheel, 1 for
    // envelopes, 2 for velocity and the random sources.
    std::uint32_t scope;
    std::uint32_t paramRow;  // kNone: no setParam
    float paramValue;
    std::uint32_t fullRow;   // kNone: no setFull
    // Compared in order. The slides that find a free envelope fill it with decay and sustain; the
    // slide that shares one leaves it empty.
    std::vector<ParamEdit> extra;
};

} // namespace

TEST(MovementIntents, MenuInOrder) {
    const char* labels[] = {"Wobble",          "Fade in",           "Fade out",
                            "Follow mod wheel", "Follow velocity",   "Follow macro",
                            "Humanize per voice", "Pitch slide up", "Pitch slide down"};
    // Stops the test here on a wrong size, since the loop would otherwise index past the end.
    ASSERT_EQ(movementIntents.size(), 9u);
    for (std::uint32_t i = 0; i < 9; ++i) {
        // The intent number equals the menu position, which is what lets the plan table use bare
        // numbers: 6 there is "Humanize per voice" here.
        EXPECT_EQ(movementIntents[i].intent, i);
        EXPECT_STREQ(movementIntents[i].label, labels[i]);
    }
}

TEST(MovementIntents, PlansTable) {
    // For example, with LFO 1 and 2 in use, a wobble on the cutoff takes source 2 (Lfo3) and must
    // set lfo3_rate to 2.0 and name lfo3_depth as the full row. The rows have to follow the chosen
    // source, not stay with LFO 1.
    const Case cases[] = {
        // Wobble: the first free LFO, its rate from the target, its depth full.
        {"wobble cutoff, nothing in use", 0, R::filt_cutoff, {}, Lfo1, 0.5f, 0, R::lfo1_rate, 2.0f, R::lfo1_depth, {}},
        {"wobble cutoff, LFO 1 and 2 in use", 0, R::filt_cutoff, {Lfo1, Lfo2}, Lfo3, 0.5f, 0, R::lfo3_rate, 2.0f,
         R::lfo3_depth, {}},
        {"wobble, only LFO 4 free", 0, R::osc1_wt_pos, {Lfo3, Lfo1, Lfo2}, Lfo4, 0.6f, 0, R::lfo4_rate, 0.1f,
         R::lfo4_depth, {}},
        {"wobble, all LFOs in use: shares LFO 1", 0, R::filt_cutoff, {Lfo1, Lfo2, Lfo3, Lfo4}, Lfo1, 0.5f, 0, kNone,
         0.0f, kNone, {}},
        {"wobble reso", 0, R::filt_reso, {}, Lfo1, 0.4f, 0, R::lfo1_rate, 1.0f, R::lfo1_depth, {}},
        {"wobble detune", 0, R::osc2_detune, {Env1}, Lfo1, 0.2f, 0, R::lfo1_rate, 0.5f, R::lfo1_depth, {}},
        {"wobble tune", 0, R::osc1_tune, {}, Lfo1, 0.05f, 0, R::lfo1_rate, 5.0f, R::lfo1_depth, {}},
        {"wobble pan", 0, R::osc3_pan, {}, Lfo1, 0.3f, 0, R::lfo1_rate, 1.0f, R::lfo1_depth, {}},
        {"wobble another row", 0, R::delay_mix, {}, Lfo1, 0.4f, 0, R::lfo1_rate, 1.0f, R::lfo1_depth, {}},
        // Fades: the first free envelope, the attack by the target.
        {"fade in cutoff", 1, R::filt_cutoff, {}, Env1, 0.5f, 1, R::modenv1_attack, 0.8f, kNone, {}},
        {"fade out wavetable, Env1 in use", 2, R::osc1_wt_pos, {Env1}, Env2, -0.6f, 1, R::modenv2_attack, 1.5f, kNone,
         {}},
        {"fade in osc2 wavetable", 1, R::osc2_wt_pos, {}, Env1, 0.6f, 1, R::modenv1_attack, 1.5f, kNone, {}},
        {"fade in reso", 1, R::filt_reso, {}, Env1, 0.5f, 1, R::modenv1_attack, 0.8f, kNone, {}},
        {"fade out, both envelopes in use", 2, R::master_vol, {Env2, Env1}, Env1, -0.3f, 1, kNone, 0.0f, kNone, {}},
        // Followers: fixed sources, depth by the target.
        {"mod wheel on reso", 3, R::filt_reso, {}, MW, 0.5f, 0, kNone, 0.0f, kNone, {}},
        {"mod wheel in use already", 3, R::filt_cutoff, {MW}, MW, 0.5f, 0, kNone, 0.0f, kNone, {}},
        {"velocity on an unlisted row", 4, R::reverb_mix, {}, Vel, 0.4f, 2, kNone, 0.0f, kNone, {}},
        {"velocity on level", 4, R::osc1_level, {}, Vel, 0.3f, 2, kNone, 0.0f, kNone, {}},
        {"macro, nothing in use", 5, R::filt_cutoff, {}, Macro1, 0.5f, 0, kNone, 0.0f, kNone, {}},
        {"macro, 1 and 2 in use", 5, R::filt_cutoff, {Macro1, Macro2}, Macro3, 0.5f, 0, kNone, 0.0f, kNone, {}},
        {"macro, 1 to 3 in use", 5, R::filt_reso, {Macro3, Macro1, Macro2}, Macro4, 0.5f, 0, kNone, 0.0f, kNone, {}},
        {"macro, all in use", 5, R::filt_cutoff, {Macro1, Macro2, Macro3, Macro4}, Macro1, 0.5f, 0, kNone, 0.0f,
         kNone, {}},
        // Humanize: Rnd1 unless it is taken, whatever Rnd2 does.
        {"humanize, nothing in use", 6, R::filt_cutoff, {}, Rnd1, 0.15f, 2, kNone, 0.0f, kNone, {}},
        {"humanize, only Rnd2 in use", 6, R::filt_cutoff, {Rnd2}, Rnd1, 0.15f, 2, kNone, 0.0f, kNone, {}},
        {"humanize, Rnd1 in use", 6, R::osc1_tune, {Rnd1}, Rnd2, 0.15f, 2, kNone, 0.0f, kNone, {}},
        {"humanize, both in use", 6, R::osc1_tune, {Rnd1, Rnd2}, Rnd2, 0.15f, 2, kNone, 0.0f, kNone, {}},
        // Pitch slides: a short envelope from the offset to the set value.
        {"slide up osc2 tune", 7, R::osc2_tune, {}, Env1, -0.25f, 1, R::modenv1_attack, 0.001f, kNone,
         {{R::modenv1_decay, 0.08f}, {R::modenv1_sustain, 0.0f}}},
        {"slide down, Env1 in use", 8, R::osc1_tune, {Env1}, Env2, 0.25f, 1, R::modenv2_attack, 0.001f, kNone,
         {{R::modenv2_decay, 0.08f}, {R::modenv2_sustain, 0.0f}}},
        {"slide up, both envelopes in use", 7, R::master_tune, {Env1, Env2}, Env1, -0.25f, 1, kNone, 0.0f, kNone, {}},
        // Outside the menu: the initial plan.
        {"intent 9", 9, R::filt_cutoff, {}, 0, 0.5f, 0, kNone, 0.0f, kNone, {}},
        {"intent -1", -1, R::filt_cutoff, {Lfo1}, 0, 0.5f, 0, kNone, 0.0f, kNone, {}},
        // A target beyond the table takes the default motion.
        {"wobble on no row", 0, kNone, {}, Lfo1, 0.4f, 0, R::lfo1_rate, 1.0f, R::lfo1_depth, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<ModRouting> routings = routingsFrom(c.inUse);
        const MovementPlan plan = planMovementIntent(c.intent, c.target, routings);
        EXPECT_EQ(plan.source, c.source);
        // Exact float equality: a depth reached by arithmetic that rounds differently from the
        // literal would fail.
        EXPECT_EQ(plan.depth, c.depth);
        EXPECT_EQ(plan.scope, c.scope);
        EXPECT_EQ(plan.setParam, c.paramRow != kNone);
        // Also checked when nothing is to be set: the row must then be kNone and the value 0, not
        // something left from a candidate that was passed over.
        EXPECT_EQ(plan.paramRow, c.paramRow);
        EXPECT_EQ(plan.paramValue, c.paramValue);
        EXPECT_EQ(plan.setFull, c.fullRow != kNone);
        EXPECT_EQ(plan.fullRow, c.fullRow);
        // The sizes must agree before the loop indexes both lists. A failure here ends the whole
        // test, so later cases do not run.
        ASSERT_EQ(plan.extraEdits.size(), c.extra.size());
        for (std::size_t i = 0; i < c.extra.size(); ++i) {
            EXPECT_EQ(plan.extraEdits[i].row, c.extra[i].row);
            EXPECT_EQ(plan.extraEdits[i].value, c.extra[i].value);
        }
    }
}

// The target row itself being modulated by the candidate counts as in use,
// and so does a routing with any depth or scope.
TEST(MovementIntents, SourceInUseWhateverItsTarget) {
    // Depth 0 makes this routing silent, yet it still occupies Lfo1, so the wobble has to move on
    // to Lfo2.
    std::vector<ModRouting> routings = {{Lfo1, static_cast<std::uint32_t>(R::filt_cutoff), 0.0f, 2, false, 0}};
    EXPECT_EQ(planMovementIntent(0, R::filt_cutoff, routings).source, Lfo2);
    EXPECT_EQ(planMovementIntent(0, R::filt_cutoff, {}).source, Lfo1);
}

} // namespace movement_plan_test
} // namespace
