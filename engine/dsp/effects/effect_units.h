#pragma once
// What the chain does with each of its units: EffectUnit<kind> names the
// unit in the chain and turns the working values of the unit's rows (its
// row in effect_table.h) into the unit's settings, once per span. Besides
// `of` and `take`, a unit states only what sets it apart:
//   kFollowsTransport  it takes the host's tempo and beat before its settings
//   settingTempo       the tempo its settings depend on (0 where none does),
//                      so a changed tempo has them taken again
//   kBuffers, lacksBuffers
//                      the module buffers it needs (module_buffers.h) and
//                      whether it lacks them while switched on
//   playsFromSilence, rowsPlayFromSilence
//                      whether it can sound without input (running, or
//                      from its rows before it ran)
//   reseed             its random stream from the engine's seed
// and the chain finds setSimdLevel on the units that have one. Read only by
// effect_chain.cpp; the conversions run on the audio thread, once per span,
// never per sample.
#include "engine/dsp/common/divisions.h"
#include "engine/dsp/common/module_buffers.h"
#include "engine/dsp/effects/drift_lfo.h"
#include "engine/dsp/effects/effect_chain.h"
#include "engine/param_table.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace lumo::dsp {

namespace effect_rows {

using lumo::instrument::ParamRow;
using lumo::instrument::paramDefs;

inline const lumo::instrument::ParamDef& def(int row) { return paramDefs[static_cast<std::size_t>(row)]; }

// The working value of a row: from a plain array of the 384 values, or read
// in place from the engine's slots.
inline float rowValue(const float* w, int row) { return w[row]; }
inline float rowValue(const ParamSlot* w, int row) { return w[row].working; }

// A working value; NaN (which clamping lets through) reads as the row default.
template <class W>
float param(const W* w, int row) {
    const float v = rowValue(w, row);
    return std::isnan(v) ? def(row).defaultValue : v;
}

// Limited to the row's own range, so a unit sees every value the row can hold
// and no other.
template <class W>
float clamped(const W* w, int row) { return std::clamp(param(w, row), def(row).min, def(row).max); }

// Nearest whole number, halves away from zero, limited to lo..hi before the
// conversion so that a huge value never overflows.
template <class W>
int roundedBetween(const W* w, int row, int lo, int hi) {
    const float r = std::round(param(w, row));
    if (r <= static_cast<float>(lo)) return lo;
    if (r >= static_cast<float>(hi)) return hi;
    return static_cast<int>(r);
}

// Truncated toward zero, limited to lo..hi.
template <class W>
int truncatedBetween(const W* w, int row, int lo, int hi) {
    const float t = std::trunc(param(w, row));
    if (t <= static_cast<float>(lo)) return lo;
    if (t >= static_cast<float>(hi)) return hi;
    return static_cast<int>(t);
}

// A stepped row, rounded or truncated within its own (whole) range.
template <class W>
int rounded(const W* w, int row) {
    return roundedBetween(w, row, static_cast<int>(def(row).min), static_cast<int>(def(row).max));
}
template <class W>
int truncated(const W* w, int row) {
    return truncatedBetween(w, row, static_cast<int>(def(row).min), static_cast<int>(def(row).max));
}

// A stepped row read over a range of the unit's own that takes in the row's
// (every note division, an insert position before the order's clamp): the
// row can never hold a value the conversion cuts off.
template <int Row, int Lo, int Hi, class W>
int roundedWithin(const W* w) {
    static_assert(Lo <= paramDefs[Row].min && paramDefs[Row].max <= Hi, "the conversion must take the row's range");
    return roundedBetween(w, Row, Lo, Hi);
}

template <class W>
bool on(const W* w, int row) { return param(w, row) > 0.5f; }

// The common bypass rule: bypassed above 0.5, or a mix too small to hear.
template <class W>
bool inactiveRule(const W* w, int bypassRow, float mix) { return on(w, bypassRow) || mix < 0.01f; }

inline bool usableTempo(double tempo) { return std::isfinite(tempo) && tempo > 0.0; }

// Positions the units cannot use (NaN, infinite) count as unknown.
inline double beatOrUnknown(double beat) { return std::isfinite(beat) ? beat : -1.0; }

// The synced sweep rate: one sweep per division at the tempo, held to the
// rate row's range like the free one.
template <class W>
float sweepRate(const W* w, int rateRow, int syncRow, int division, const EffectTransport& t) {
    float rate = param(w, rateRow);
    if (on(w, syncRow)) {
        const float beats = divisionBeats(static_cast<std::uint32_t>(division));
        rate = syncedRate(rate, beats, usableTempo(t.tempo) ? t.tempo : 0.0);
    }
    return std::clamp(rate, def(rateRow).min, def(rateRow).max);
}

} // namespace effect_rows

// What a unit does not state, it does not do.
struct EffectUnitDefaults {
    static constexpr bool kFollowsTransport = false;
    static constexpr std::uint32_t kBuffers = 0;
    template <class U>
    static double settingTempo(const U&, const EffectTransport&) { return 0.0; }
    template <class U>
    static bool lacksBuffers(const U&) { return false; }
    template <class U>
    static bool playsFromSilence(const U&) { return false; }
    template <class W>
    static bool rowsPlayFromSilence(const W*) { return false; }
    template <class U>
    static void reseed(U&, std::uint64_t) {}
};

template <EffectKind K>
struct EffectUnit;

template <>
struct EffectUnit<EffectKind::AutoFilter> : EffectUnitDefaults {
    static AutoFilter& of(EffectChain& c) { return c.autoFilter; }
    static const AutoFilter& of(const EffectChain& c) { return c.autoFilter; }
    template <class W>
    static void take(AutoFilter& u, const W* w, const EffectTransport&) {
        using namespace effect_rows;
        u.position = clamped(w, ParamRow::autofilter_position);
        u.rate = clamped(w, ParamRow::autofilter_rate);
        u.depth = clamped(w, ParamRow::autofilter_depth);
        u.mix = clamped(w, ParamRow::autofilter_mix);
        u.reso = clamped(w, ParamRow::autofilter_reso);
        u.inactive = inactiveRule(w, ParamRow::autofilter_bypass, u.mix);
    }
};

template <>
struct EffectUnit<EffectKind::Chorus> : EffectUnitDefaults {
    static Chorus& of(EffectChain& c) { return c.chorus; }
    static const Chorus& of(const EffectChain& c) { return c.chorus; }
    template <class W>
    static void take(Chorus& u, const W* w, const EffectTransport&) {
        using namespace effect_rows;
        u.rate = clamped(w, ParamRow::chorus_rate);
        u.depth = clamped(w, ParamRow::chorus_depth);
        const float mix = clamped(w, ParamRow::chorus_mix);
        u.mix.request(mix);
        u.mode = static_cast<std::uint32_t>(truncated(w, ParamRow::chorus_mode));
        u.inactive = inactiveRule(w, ParamRow::chorus_bypass, mix);
    }
};

template <>
struct EffectUnit<EffectKind::MultibandSat> : EffectUnitDefaults {
    static MultibandSat& of(EffectChain& c) { return c.multibandSat; }
    static const MultibandSat& of(const EffectChain& c) { return c.multibandSat; }
    template <class W>
    static void take(MultibandSat& u, const W* w, const EffectTransport&) {
        using namespace effect_rows;
        u.drive[0] = clamped(w, ParamRow::mbsat_low_drive);
        u.drive[1] = clamped(w, ParamRow::mbsat_mid_drive);
        u.drive[2] = clamped(w, ParamRow::mbsat_high_drive);
        u.bandMix[0] = clamped(w, ParamRow::mbsat_low_mix);
        u.bandMix[1] = clamped(w, ParamRow::mbsat_mid_mix);
        u.bandMix[2] = clamped(w, ParamRow::mbsat_high_mix);
        u.setCrossovers(clamped(w, ParamRow::mbsat_low_xover), clamped(w, ParamRow::mbsat_high_xover));
        const float mix = clamped(w, ParamRow::mbsat_mix);
        u.mix.request(mix);
        u.inactive = inactiveRule(w, ParamRow::mbsat_bypass, mix);
    }
};

template <>
struct EffectUnit<EffectKind::Delay> : EffectUnitDefaults {
    static Delay& of(EffectChain& c) { return c.delay; }
    static const Delay& of(const EffectChain& c) { return c.delay; }
    static constexpr bool kFollowsTransport = true;
    static constexpr std::uint32_t kBuffers = kDelayBuffers;
    // The synced times follow the tempo the unit holds: the transport's when
    // usable, else the last it took.
    static double settingTempo(const Delay& u, const EffectTransport& t) {
        return effect_rows::usableTempo(t.tempo) ? t.tempo : u.tempo;
    }
    static bool lacksBuffers(const Delay& u) { return u.lineLeft.empty(); }
    // Beat-repeat mode plays its slices on without input.
    static bool playsFromSilence(const Delay& u) { return !u.inactive && u.repeats > 0; }
    template <class W>
    static bool rowsPlayFromSilence(const W* w) {
        using namespace effect_rows;
        return !inactiveRule(w, ParamRow::delay_bypass, clamped(w, ParamRow::delay_mix)) &&
               truncated(w, ParamRow::delay_stutter) > 0;
    }
    template <class W>
    static void take(Delay& u, const W* w, const EffectTransport&) {
        using namespace effect_rows;
        const double syncedBeats =
            on(w, ParamRow::delay_sync)
                ? static_cast<double>(divisionBeats(static_cast<std::uint32_t>(truncated(w, ParamRow::delay_division))))
                : 0.0;
        u.setTimes(syncedBeats, param(w, ParamRow::delay_time_l), param(w, ParamRow::delay_time_r));
        u.feedback = clamped(w, ParamRow::delay_feedback);
        u.repeats = truncated(w, ParamRow::delay_stutter);
        const float mix = clamped(w, ParamRow::delay_mix);
        u.mix.request(mix);
        u.inactive = inactiveRule(w, ParamRow::delay_bypass, mix);
    }
};

template <>
struct EffectUnit<EffectKind::Reverb> : EffectUnitDefaults {
    static Reverb& of(EffectChain& c) { return c.reverb; }
    static const Reverb& of(const EffectChain& c) { return c.reverb; }
    template <class W>
    static void take(Reverb& u, const W* w, const EffectTransport&) {
        using namespace effect_rows;
        u.size = clamped(w, ParamRow::reverb_size);
        u.damp = clamped(w, ParamRow::reverb_damp);
        u.setPreDelay(clamped(w, ParamRow::reverb_pre_delay));
        u.setLongMode(on(w, ParamRow::reverb_long_mode));
        u.shimmerAmount = clamped(w, ParamRow::reverb_shimmer_amount);
        u.setShimmerPitch(clamped(w, ParamRow::reverb_shimmer_pitch));
        u.shimmerDamp = clamped(w, ParamRow::reverb_shimmer_damp);
        u.gate = clamped(w, ParamRow::reverb_gate);
        const float mix = clamped(w, ParamRow::reverb_mix);
        u.mix.request(mix);
        u.inactive = inactiveRule(w, ParamRow::reverb_bypass, mix);
    }
};

template <>
struct EffectUnit<EffectKind::Eq> : EffectUnitDefaults {
    static Eq3& of(EffectChain& c) { return c.eq; }
    static const Eq3& of(const EffectChain& c) { return c.eq; }
    // No mix: switched off also while all three gains are within 0.1 dB of 0.
    template <class W>
    static void take(Eq3& u, const W* w, const EffectTransport&) {
        using namespace effect_rows;
        u.setGains(clamped(w, ParamRow::eq_low_gain), clamped(w, ParamRow::eq_mid_gain),
                   clamped(w, ParamRow::eq_high_gain));
        const bool flat = std::fabs(u.lowGain) < 0.1f && std::fabs(u.midGain) < 0.1f && std::fabs(u.highGain) < 0.1f;
        u.inactive = on(w, ParamRow::eq_bypass) || flat;
    }
};

template <>
struct EffectUnit<EffectKind::VolumeShaper> : EffectUnitDefaults {
    static VolumeShaper& of(EffectChain& c) { return c.volumeShaper; }
    static const VolumeShaper& of(const EffectChain& c) { return c.volumeShaper; }
    static constexpr bool kFollowsTransport = true;
    template <class W>
    static void take(VolumeShaper& u, const W* w, const EffectTransport&) {
        using namespace effect_rows;
        u.division = truncated(w, ParamRow::volshaper_division);
        const float phase = param(w, ParamRow::volshaper_phase);
        u.phaseOffset = std::isfinite(phase) ? phase - std::floor(phase) : 0.0f;
        if (!(u.phaseOffset < 1.0f)) u.phaseOffset = 0.0f; // -1e-9 - floor gives 1.0f
        const float mix = clamped(w, ParamRow::volshaper_mix);
        u.mix.request(mix);
        u.inactive = inactiveRule(w, ParamRow::volshaper_bypass, mix);
    }
};

template <>
struct EffectUnit<EffectKind::Tape> : EffectUnitDefaults {
    static Tape& of(EffectChain& c) { return c.tape; }
    static const Tape& of(const EffectChain& c) { return c.tape; }
    // The flutter's walk: the "tape-flutter" stream.
    static void reseed(Tape& u, std::uint64_t engineSeed) { u.setSeed(tapeFlutterSeed(engineSeed)); }
    template <class W>
    static void take(Tape& u, const W* w, const EffectTransport&) {
        using namespace effect_rows;
        u.setDrive(clamped(w, ParamRow::tape_drive));
        u.setTone(clamped(w, ParamRow::tape_tone));
        u.wobble.setDepths(clamped(w, ParamRow::tape_wow), clamped(w, ParamRow::tape_flutter));
        u.bias = clamped(w, ParamRow::tape_bias) * 0.3f;
        const float mix = clamped(w, ParamRow::tape_mix);
        u.mix.request(mix);
        u.inactive = inactiveRule(w, ParamRow::tape_bypass, mix);
    }
};

template <>
struct EffectUnit<EffectKind::Phaser> : EffectUnitDefaults {
    static Phaser& of(EffectChain& c) { return c.phaser; }
    static const Phaser& of(const EffectChain& c) { return c.phaser; }
    // The synced sweep follows the transport's tempo.
    static double settingTempo(const Phaser&, const EffectTransport& t) { return t.tempo; }
    template <class W>
    static void take(Phaser& u, const W* w, const EffectTransport& t) {
        using namespace effect_rows;
        u.rate = sweepRate(w, ParamRow::phaser_rate, ParamRow::phaser_sync,
                           roundedWithin<ParamRow::phaser_division, 0, 12>(w), t);
        u.depth = clamped(w, ParamRow::phaser_depth);
        u.centre = clamped(w, ParamRow::phaser_center);
        u.feedback = clamped(w, ParamRow::phaser_feedback);
        u.stages = rounded(w, ParamRow::phaser_stages);
        u.spread = clamped(w, ParamRow::phaser_spread);
        u.organic = roundedWithin<ParamRow::phaser_mode, -1, 1>(w) != 0 ? 1u : 0u;
        const float mix = clamped(w, ParamRow::phaser_mix);
        u.mix.request(mix);
        u.inactive = inactiveRule(w, ParamRow::phaser_bypass, mix);
    }
};

template <>
struct EffectUnit<EffectKind::Flanger> : EffectUnitDefaults {
    static Flanger& of(EffectChain& c) { return c.flanger; }
    static const Flanger& of(const EffectChain& c) { return c.flanger; }
    static double settingTempo(const Flanger&, const EffectTransport& t) { return t.tempo; }
    template <class W>
    static void take(Flanger& u, const W* w, const EffectTransport& t) {
        using namespace effect_rows;
        u.rate = sweepRate(w, ParamRow::flanger_rate, ParamRow::flanger_sync,
                           roundedWithin<ParamRow::flanger_division, 0, 12>(w), t);
        u.depth = clamped(w, ParamRow::flanger_depth);
        u.manual = clamped(w, ParamRow::flanger_manual);
        u.feedback = clamped(w, ParamRow::flanger_feedback);
        u.throughZero = on(w, ParamRow::flanger_tzf);
        u.spread = clamped(w, ParamRow::flanger_spread);
        u.organic = roundedWithin<ParamRow::flanger_mode, -1, 1>(w) != 0 ? 1u : 0u;
        u.mix = clamped(w, ParamRow::flanger_mix);
        u.inactive = inactiveRule(w, ParamRow::flanger_bypass, u.mix);
    }
};

template <>
struct EffectUnit<EffectKind::Disperser> : EffectUnitDefaults {
    static Disperser& of(EffectChain& c) { return c.disperser; }
    static const Disperser& of(const EffectChain& c) { return c.disperser; }
    template <class W>
    static void take(Disperser& u, const W* w, const EffectTransport&) {
        using namespace effect_rows;
        u.centre = clamped(w, ParamRow::disperser_center);
        u.stages = rounded(w, ParamRow::disperser_amount);
        u.q = Disperser::qForPinch(clamped(w, ParamRow::disperser_pinch));
        u.rate = clamped(w, ParamRow::disperser_rate);
        u.depth = clamped(w, ParamRow::disperser_depth);
        u.spread = clamped(w, ParamRow::disperser_spread);
        u.organic = roundedWithin<ParamRow::disperser_mode, -1, 1>(w) != 0 ? 1u : 0u;
        const float mix = clamped(w, ParamRow::disperser_mix);
        u.mix.request(mix);
        u.inactive = inactiveRule(w, ParamRow::disperser_bypass, mix);
    }
};

template <>
struct EffectUnit<EffectKind::Stutter> : EffectUnitDefaults {
    static Stutter& of(EffectChain& c) { return c.stutter; }
    static const Stutter& of(const EffectChain& c) { return c.stutter; }
    static constexpr bool kFollowsTransport = true;
    static constexpr std::uint32_t kBuffers = kStutterBuffers;
    static bool lacksBuffers(const Stutter& u) { return u.captureLeft.empty(); }
    // Switched on, it repeats what it caught whatever comes in.
    static bool playsFromSilence(const Stutter& u) { return !u.inactive; }
    template <class W>
    static bool rowsPlayFromSilence(const W* w) {
        using namespace effect_rows;
        return !inactiveRule(w, ParamRow::stutter_bypass, clamped(w, ParamRow::stutter_mix));
    }
    // Its chance decisions: the "stutter" stream.
    static void reseed(Stutter& u, std::uint64_t engineSeed) { u.setSeed(stutterSeed(engineSeed)); }
    template <class W>
    static void take(Stutter& u, const W* w, const EffectTransport&) {
        using namespace effect_rows;
        u.grid = std::max(0.0, static_cast<double>(divisionBeats(static_cast<std::uint32_t>(rounded(w, ParamRow::stutter_grid)))));
        static constexpr double kIntervalBeats[5] = {1.0, 2.0, 4.0, 8.0, 16.0};
        const int interval = roundedWithin<ParamRow::stutter_interval, -1, 5>(w);
        u.interval = interval >= 0 && interval <= 4 ? kIntervalBeats[interval] : 4.0;
        const int offsetSixteenths = roundedWithin<ParamRow::stutter_offset, 0, 63>(w);
        u.offset = std::max(0.0, std::min(4.0 * u.interval - 1.0, static_cast<double>(offsetSixteenths)) * 0.25);
        u.length = static_cast<double>(clamped(w, ParamRow::stutter_length)) * u.interval;
        u.chance = clamped(w, ParamRow::stutter_chance);
        u.repeats = rounded(w, ParamRow::stutter_repeats);
        u.decay = clamped(w, ParamRow::stutter_decay);
        u.pitch = clamped(w, ParamRow::stutter_pitch);
        u.ramp = clamped(w, ParamRow::stutter_ramp);
        u.reverse = rounded(w, ParamRow::stutter_reverse);
        u.hold = on(w, ParamRow::stutter_hold);
        u.mode = rounded(w, ParamRow::stutter_mode);
        const float mix = clamped(w, ParamRow::stutter_mix);
        u.mix.request(mix);
        u.inactive = inactiveRule(w, ParamRow::stutter_bypass, mix);
    }
};

} // namespace lumo::dsp
