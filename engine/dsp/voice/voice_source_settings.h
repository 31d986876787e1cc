#pragma once
// The settings of the voice's string, modal, granular, texture, noise and sub
// sources, read from the voice's working values through working(row) -> float,
// e.g. [&](int row) { return params[row].working; }. Plain reads: each unit
// clamps what it takes, so values that are not finite are safe to pass on.
#include "engine/dsp/common/clamp_finite.h"
#include "engine/dsp/voice/grain_engine.h"
#include "engine/dsp/voice/karplus_strong.h"
#include "engine/dsp/voice/modal_bank.h"
#include "engine/dsp/voice/noise.h"
#include "engine/dsp/voice/sub_oscillator.h"
#include "engine/dsp/voice/texture.h"
#include "engine/param_table.h"

#include <cmath>

namespace lumo::dsp {

// Rows of the string, modal and granular settings of one oscillator.
struct OscSourceRows {
    int ksDamping, ksBrightness, ksPickPos, ksStretch, ksPickDir;
    int modalDamp, modalInharm, modalPos;
    int granDensity, granSize, granPosition, granSpray, granPitchJitter, granReverse, granSource;
};

namespace source_rows {
using R = lumo::instrument::ParamRow;
inline constexpr OscSourceRows kOsc[3] = {
    {R::osc1_ks_damping, R::osc1_ks_brightness, R::osc1_ks_pick_pos, R::osc1_ks_stretch,
     R::osc1_ks_pick_dir, R::osc1_modal_damp, R::osc1_modal_inharm, R::osc1_modal_pos,
     R::osc1_gran_density, R::osc1_gran_size, R::osc1_gran_position, R::osc1_gran_spray,
     R::osc1_gran_pitch_jitter, R::osc1_gran_reverse, R::osc1_gran_source},
    {R::osc2_ks_damping, R::osc2_ks_brightness, R::osc2_ks_pick_pos, R::osc2_ks_stretch,
     R::osc2_ks_pick_dir, R::osc2_modal_damp, R::osc2_modal_inharm, R::osc2_modal_pos,
     R::osc2_gran_density, R::osc2_gran_size, R::osc2_gran_position, R::osc2_gran_spray,
     R::osc2_gran_pitch_jitter, R::osc2_gran_reverse, R::osc2_gran_source},
    {R::osc3_ks_damping, R::osc3_ks_brightness, R::osc3_ks_pick_pos, R::osc3_ks_stretch,
     R::osc3_ks_pick_dir, R::osc3_modal_damp, R::osc3_modal_inharm, R::osc3_modal_pos,
     R::osc3_gran_density, R::osc3_gran_size, R::osc3_gran_position, R::osc3_gran_spray,
     R::osc3_gran_pitch_jitter, R::osc3_gran_reverse, R::osc3_gran_source},
};
} // namespace source_rows

// Rows of oscillator index 0..2 (osc 1..3); other indices read osc 1.
inline const OscSourceRows& oscSourceRows(int oscillator) {
    return source_rows::kOsc[oscillator >= 0 && oscillator < 3 ? oscillator : 0];
}

// oscN_ks_*; the pick direction rounded (0 down, 1 up).
template <class Working>
KarplusStrongSettings readKarplusStrongSettings(int oscillator, Working&& working) {
    const OscSourceRows& r = oscSourceRows(oscillator);
    KarplusStrongSettings s;
    s.damping = working(r.ksDamping);
    s.brightness = working(r.ksBrightness);
    s.pickPosition = working(r.ksPickPos);
    s.stretch = working(r.ksStretch);
    s.pickDirection = static_cast<int>(std::lround(clampFinite(working(r.ksPickDir), 0.0f, 1.0f)));
    return s;
}

// oscN_modal_*.
template <class Working>
ModalSettings readModalSettings(int oscillator, Working&& working) {
    const OscSourceRows& r = oscSourceRows(oscillator);
    return ModalSettings{working(r.modalDamp), working(r.modalInharm), working(r.modalPos)};
}

// oscN_gran_* with a spray scale of 1 (the granular oscillator's settings).
template <class Working>
GrainSettings readGrainSettings(int oscillator, Working&& working) {
    const OscSourceRows& r = oscSourceRows(oscillator);
    return GrainSettings{working(r.granDensity), working(r.granSize),
                         working(r.granPosition), working(r.granSpray),
                         working(r.granPitchJitter), working(r.granReverse),
                         1.0f};
}

// oscN_gran_source as read (chooseGrainSource rounds it).
template <class Working>
float readGrainSourceChoice(int oscillator, Working&& working) {
    return working(oscSourceRows(oscillator).granSource);
}

// texture_*.
template <class Working>
TextureSettings readTextureSettings(Working&& working) {
    using R = lumo::instrument::ParamRow;
    return TextureSettings{working(R::texture_amount), working(R::texture_size),
                           working(R::texture_density), working(R::texture_delay),
                           working(R::texture_scatter), working(R::texture_bypass)};
}

// noise_level, noise_cutoff, noise_filter_mode, pick_attack.
template <class Working>
NoiseSettings readNoiseSettings(Working&& working) {
    using R = lumo::instrument::ParamRow;
    return NoiseSettings{working(R::noise_level), working(R::noise_cutoff),
                         working(R::noise_filter_mode), working(R::pick_attack)};
}

// sub_level, sub_shape and osc 1's octave, tune and semitone.
template <class Working>
SubSettings readSubSettings(Working&& working) {
    using R = lumo::instrument::ParamRow;
    return SubSettings{working(R::sub_level), working(R::sub_shape), working(R::osc1_octave),
                       working(R::osc1_tune), working(R::osc1_semi)};
}

} // namespace lumo::dsp
