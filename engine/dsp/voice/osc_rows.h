/*
 * Maps an oscillator index to the parameter rows that belong to it, so one rendering routine can
 * serve all three oscillators. A caller picks its entry once, as in kOscRows[o], and then uses the
 * fields as indexes into the voice's array of parameter slots. The table is constant and holds no
 * parameter values, so nothing here changes while notes play.
 */
#pragma once
// Parameter rows of each voice oscillator (index 0..2 for osc 1..3).
#include "engine/param_table.h"

namespace lumo::dsp {

// Every field is a plain int, and the table below fills them by position. The compiler therefore
// accepts two swapped rows without complaint, and a row left off the end of an entry becomes 0,
// which is itself a usable index. Add or move a field here and in all three entries together.
struct OscRows {
    // Positions 1 to 17 of an entry. Apart from level, enabled, pan and stereoWidth, these feed
    // the pitch calculation, the choice of mode and the unison settings.
    int tune, octave, semi, mode, wtPos, unison, detune, driftAmt, driftRate, ssMix, warpMode, warpAmt, spreadCurve,
        level, enabled, pan, stereoWidth;
    // Positions 18 to 22. The unison settings take nothing from here to the end of the struct.
    int ksDamping, ksBrightness, ksPickPos, ksStretch, ksPickDir;
    // Positions 23 to 25.
    int modalDamp, modalInharm, modalPos;
    // Positions 26 to 32, the last of the entry.
    int granDensity, granSize, granPosition, granSpray, granPitchJitter, granReverse, granSource;
};

// Entry o belongs to oscillator o + 1: kOscRows[1].level is osc2_level, the same slot that code
// naming ParamRow::osc2_level reads directly. The index is not checked, so it must be 0, 1 or 2.
// Each entry repeats the same 32 names in the order of the struct, differing only in the
// oscillator number. Being inline, the table is a single object shared by all sources that include
// it.
inline constexpr OscRows kOscRows[3] = {
    {lumo::instrument::ParamRow::osc1_tune, lumo::instrument::ParamRow::osc1_octave,
     lumo::instrument::ParamRow::osc1_semi, lumo::instrument::ParamRow::osc1_mode,
     lumo::instrument::ParamRow::osc1_wt_pos, lumo::instrument::ParamRow::osc1_unison,
     lumo::instrument::ParamRow::osc1_detune, lumo::instrument::ParamRow::osc1_drift_amt,
     lumo::instrument::ParamRow::osc1_drift_rate, lumo::instrument::ParamRow::osc1_ss_mix,
     lumo::instrument::ParamRow::osc1_warp_mode, lumo::instrument::ParamRow::osc1_warp_amt,
     lumo::instrument::ParamRow::osc1_spread_curve, lumo::instrument::ParamRow::osc1_level,
     lumo::instrument::ParamRow::osc1_enabled, lumo::instrument::ParamRow::osc1_pan,
     lumo::instrument::ParamRow::osc1_stereo_width, lumo::instrument::ParamRow::osc1_ks_damping,
     lumo::instrument::ParamRow::osc1_ks_brightness, lumo::instrument::ParamRow::osc1_ks_pick_pos,
     lumo::instrument::ParamRow::osc1_ks_stretch, lumo::instrument::ParamRow::osc1_ks_pick_dir,
     lumo::instrument::ParamRow::osc1_modal_damp, lumo::instrument::ParamRow::osc1_modal_inharm,
     lumo::instrument::ParamRow::osc1_modal_pos, lumo::instrument::ParamRow::osc1_gran_density,
     lumo::instrument::ParamRow::osc1_gran_size, lumo::instrument::ParamRow::osc1_gran_position,
     lumo::instrument::ParamRow::osc1_gran_spray, lumo::instrument::ParamRow::osc1_gran_pitch_jitter,
     lumo::instrument::ParamRow::osc1_gran_reverse, lumo::instrument::ParamRow::osc1_gran_source},
    {lumo::instrument::ParamRow::osc2_tune, lumo::instrument::ParamRow::osc2_octave,
     lumo::instrument::ParamRow::osc2_semi, lumo::instrument::ParamRow::osc2_mode,
     lumo::instrument::ParamRow::osc2_wt_pos, lumo::instrument::ParamRow::osc2_unison,
     lumo::instrument::ParamRow::osc2_detune, lumo::instrument::ParamRow::osc2_drift_amt,
     lumo::instrument::ParamRow::osc2_drift_rate, lumo::instrument::ParamRow::osc2_ss_mix,
     lumo::instrument::ParamRow::osc2_warp_mode, lumo::instrument::ParamRow::osc2_warp_amt,
     lumo::instrument::ParamRow::osc2_spread_curve, lumo::instrument::ParamRow::osc2_level,
     lumo::instrument::ParamRow::osc2_enabled, lumo::instrument::ParamRow::osc2_pan,
     lumo::instrument::ParamRow::osc2_stereo_width, lumo::instrument::ParamRow::osc2_ks_damping,
     lumo::instrument::ParamRow::osc2_ks_brightness, lumo::instrument::ParamRow::osc2_ks_pick_pos,
     lumo::instrument::ParamRow::osc2_ks_stretch, lumo::instrument::ParamRow::osc2_ks_pick_dir,
     lumo::instrument::ParamRow::osc2_modal_damp, lumo::instrument::ParamRow::osc2_modal_inharm,
     lumo::instrument::ParamRow::osc2_modal_pos, lumo::instrument::ParamRow::osc2_gran_density,
     lumo::instrument::ParamRow::osc2_gran_size, lumo::instrument::ParamRow::osc2_gran_position,
     lumo::instrument::ParamRow::osc2_gran_spray, lumo::instrument::ParamRow::osc2_gran_pitch_jitter,
     lumo::instrument::ParamRow::osc2_gran_reverse, lumo::instrument::ParamRow::osc2_gran_source},
    {lumo::instrument::ParamRow::osc3_tune, lumo::instrument::ParamRow::osc3_octave,
     lumo::instrument::ParamRow::osc3_semi, lumo::instrument::ParamRow::osc3_mode,
     lumo::instrument::ParamRow::osc3_wt_pos, lumo::instrument::ParamRow::osc3_unison,
     lumo::instrument::ParamRow::osc3_detune, lumo::instrument::ParamRow::osc3_drift_amt,
     lumo::instrument::ParamRow::osc3_drift_rate, lumo::instrument::ParamRow::osc3_ss_mix,
     lumo::instrument::ParamRow::osc3_warp_mode, lumo::instrument::ParamRow::osc3_warp_amt,
     lumo::instrument::ParamRow::osc3_spread_curve, lumo::instrument::ParamRow::osc3_level,
     lumo::instrument::ParamRow::osc3_enabled, lumo::instrument::ParamRow::osc3_pan,
     lumo::instrument::ParamRow::osc3_stereo_width, lumo::instrument::ParamRow::osc3_ks_damping,
     lumo::instrument::ParamRow::osc3_ks_brightness, lumo::instrument::ParamRow::osc3_ks_pick_pos,
     lumo::instrument::ParamRow::osc3_ks_stretch, lumo::instrument::ParamRow::osc3_ks_pick_dir,
     lumo::instrument::ParamRow::osc3_modal_damp, lumo::instrument::ParamRow::osc3_modal_inharm,
     lumo::instrument::ParamRow::osc3_modal_pos, lumo::instrument::ParamRow::osc3_gran_density,
     lumo::instrument::ParamRow::osc3_gran_size, lumo::instrument::ParamRow::osc3_gran_position,
     lumo::instrument::ParamRow::osc3_gran_spray, lumo::instrument::ParamRow::osc3_gran_pitch_jitter,
     lumo::instrument::ParamRow::osc3_gran_reverse, lumo::instrument::ParamRow::osc3_gran_source},
};

} // namespace lumo::dsp
