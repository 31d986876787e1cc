#include "engine/dsp/effects/effect_chain.h"

#include "engine/dsp/common/divisions.h"
#include "engine/dsp/common/module_buffers.h"
#include "engine/dsp/effects/drift_lfo.h"
#include "engine/param_table.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <string_view>

namespace lumo::instrument {

std::array<std::uint32_t, 12> effectOrder(std::uint32_t permutation, const std::int32_t positions[6]) {
    std::uint32_t p = permutation < 720 ? permutation : 0;
    std::array<std::uint32_t, 12> order{};
    std::uint32_t pool[6] = {0, 1, 2, 3, 4, 5};
    std::uint32_t poolSize = 6;
    constexpr std::uint32_t divisors[6] = {120, 24, 6, 2, 1, 1};
    for (std::uint32_t i = 0; i < 6; ++i) {
        const std::uint32_t d = p / divisors[i];
        p %= divisors[i];
        order[i] = pool[d];
        for (std::uint32_t j = d; j + 1 < poolSize; ++j) pool[j] = pool[j + 1];
        --poolSize;
    }
    std::uint32_t length = 6;
    for (std::uint32_t k = 0; k < 6; ++k) {
        const std::int32_t wanted = positions[k];
        const std::uint32_t q = wanted <= 0 ? 0u : std::min(static_cast<std::uint32_t>(wanted), length);
        for (std::uint32_t j = length; j > q; --j) order[j] = order[j - 1];
        order[q] = 6 + k;
        ++length;
    }
    return order;
}

} // namespace lumo::instrument

namespace lumo::dsp {

static_assert(std::tuple_size_v<decltype(EffectChainIdle::lastChainValues)> == lumo::instrument::kParamCount);

namespace {

constexpr bool readByChain(const lumo::instrument::ParamDef& def) {
    const std::string_view group = def.group;
    return group == "FX" || group.starts_with("FX/");
}

constexpr std::size_t kChainRowCount = [] {
    std::size_t n = 0;
    for (const auto& def : lumo::instrument::paramDefs) n += readByChain(def) ? 1 : 0;
    return n;
}();

constexpr std::array<std::uint16_t, kChainRowCount> kChainRows = [] {
    std::array<std::uint16_t, kChainRowCount> rows{};
    std::size_t n = 0;
    for (std::size_t r = 0; r < lumo::instrument::paramDefs.size(); ++r)
        if (readByChain(lumo::instrument::paramDefs[r])) rows[n++] = static_cast<std::uint16_t>(r);
    return rows;
}();

constexpr RowMask kChainRowMask = [] {
    RowMask mask;
    for (const std::uint16_t row : kChainRows) mask.set(row);
    return mask;
}();

} // namespace

std::span<const std::uint16_t> effectChainRows() { return kChainRows; }

constinit const RowMask effectChainRowSet = kChainRowMask;

namespace {

using lumo::instrument::ParamRow;
using lumo::instrument::paramDefs;

const lumo::instrument::ParamDef& def(int row) { return paramDefs[static_cast<std::size_t>(row)]; }

// The working value of a row: from a plain array of the 384 values, or read
// in place from the engine's slots.
float rowValue(const float* w, int row) { return w[row]; }
float rowValue(const ParamSlot* w, int row) { return w[row].working; }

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

bool usableTempo(double tempo) { return std::isfinite(tempo) && tempo > 0.0; }

// Positions the units cannot use (NaN, infinite) count as unknown.
double beatOrUnknown(double beat) { return std::isfinite(beat) ? beat : -1.0; }

template <class W>
void setAutoFilter(AutoFilter& u, const W* w) {
    u.position = clamped(w, ParamRow::autofilter_position);
    u.rate = clamped(w, ParamRow::autofilter_rate);
    u.depth = clamped(w, ParamRow::autofilter_depth);
    u.mix = clamped(w, ParamRow::autofilter_mix);
    u.reso = clamped(w, ParamRow::autofilter_reso);
    u.inactive = inactiveRule(w, ParamRow::autofilter_bypass, u.mix);
}

template <class W>
void setChorus(Chorus& u, const W* w) {
    u.rate = clamped(w, ParamRow::chorus_rate);
    u.depth = clamped(w, ParamRow::chorus_depth);
    const float mix = clamped(w, ParamRow::chorus_mix);
    u.mix.request(mix);
    u.mode = static_cast<std::uint32_t>(truncated(w, ParamRow::chorus_mode));
    u.inactive = inactiveRule(w, ParamRow::chorus_bypass, mix);
}

template <class W>
void setMultibandSat(MultibandSat& u, const W* w) {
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

template <class W>
void setDelay(Delay& u, const W* w) {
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

template <class W>
void setReverb(Reverb& u, const W* w) {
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

template <class W>
void setVolumeShaper(VolumeShaper& u, const W* w) {
    u.division = truncated(w, ParamRow::volshaper_division);
    const float phase = param(w, ParamRow::volshaper_phase);
    u.phaseOffset = std::isfinite(phase) ? phase - std::floor(phase) : 0.0f;
    if (!(u.phaseOffset < 1.0f)) u.phaseOffset = 0.0f; // -1e-9 - floor gives 1.0f
    const float mix = clamped(w, ParamRow::volshaper_mix);
    u.mix.request(mix);
    u.inactive = inactiveRule(w, ParamRow::volshaper_bypass, mix);
}

template <class W>
void setTape(Tape& u, const W* w) {
    u.setDrive(clamped(w, ParamRow::tape_drive));
    u.setTone(clamped(w, ParamRow::tape_tone));
    u.wobble.setDepths(clamped(w, ParamRow::tape_wow), clamped(w, ParamRow::tape_flutter));
    u.bias = clamped(w, ParamRow::tape_bias) * 0.3f;
    const float mix = clamped(w, ParamRow::tape_mix);
    u.mix.request(mix);
    u.inactive = inactiveRule(w, ParamRow::tape_bypass, mix);
}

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

template <class W>
void setPhaser(Phaser& u, const W* w, const EffectTransport& t) {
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

template <class W>
void setFlanger(Flanger& u, const W* w, const EffectTransport& t) {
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

template <class W>
void setDisperser(Disperser& u, const W* w) {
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

template <class W>
void setStutter(Stutter& u, const W* w) {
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

template <class W>
void setEq(Eq3& u, const W* w) {
    u.setGains(clamped(w, ParamRow::eq_low_gain), clamped(w, ParamRow::eq_mid_gain),
               clamped(w, ParamRow::eq_high_gain));
    const bool flat = std::fabs(u.lowGain) < 0.1f && std::fabs(u.midGain) < 0.1f && std::fabs(u.highGain) < 0.1f;
    u.inactive = on(w, ParamRow::eq_bypass) || flat;
}

} // namespace

double effectChainRate(double engineRate) {
    if (!std::isfinite(engineRate) || engineRate < 1000.0) return 44100.0;
    return std::min(engineRate, 1536000.0);
}

void EffectChain::prepare(double sampleRate) {
    const double rate = effectChainRate(sampleRate);
    settingsKnown = 0;
    autoFilter.prepare(rate);
    chorus.prepare(rate);
    multibandSat.prepare(rate);
    delay.prepare(rate);
    reverb.prepare(rate);
    eq.prepare(rate);
    volumeShaper.prepare(rate);
    tape.prepare(rate);
    phaser.prepare(rate);
    flanger.prepare(rate);
    disperser.prepare(rate);
    stutter.prepare(rate);
}

void EffectChain::setSimdLevel(SimdLevel level) {
    chorus.setSimdLevel(level);
    reverb.setSimdLevel(level);
    eq.setSimdLevel(level);
    tape.setSimdLevel(level);
}

void EffectChain::reset() {
    settingsKnown = 0;
    autoFilter.reset();
    chorus.reset();
    multibandSat.reset();
    delay.reset();
    reverb.reset();
    eq.reset();
    volumeShaper.reset();
    tape.reset();
    phaser.reset();
    flanger.reset();
    disperser.reset();
    stutter.reset();
}

void EffectChain::reseed(std::uint64_t engineSeed) {
    tape.setSeed(tapeFlutterSeed(engineSeed));
    stutter.setSeed(stutterSeed(engineSeed));
}

namespace {

// The rows each unit's settings come from (the set functions above read these
// and no others; the order rows belong to no unit).
using R = ParamRow;
constexpr int kAutoFilterRows[] = {R::autofilter_position, R::autofilter_rate, R::autofilter_depth,
                                   R::autofilter_mix,      R::autofilter_reso, R::autofilter_bypass};
constexpr int kChorusRows[] = {R::chorus_rate, R::chorus_depth, R::chorus_mix, R::chorus_mode, R::chorus_bypass};
constexpr int kMultibandSatRows[] = {R::mbsat_low_drive, R::mbsat_mid_drive,  R::mbsat_high_drive, R::mbsat_low_mix,
                                     R::mbsat_mid_mix,   R::mbsat_high_mix,   R::mbsat_low_xover,  R::mbsat_high_xover,
                                     R::mbsat_mix,       R::mbsat_bypass};
constexpr int kDelayRows[] = {R::delay_sync,     R::delay_division, R::delay_time_l, R::delay_time_r,
                              R::delay_feedback, R::delay_stutter,  R::delay_mix,    R::delay_bypass};
constexpr int kReverbRows[] = {R::reverb_size,          R::reverb_damp,           R::reverb_pre_delay,
                               R::reverb_long_mode,     R::reverb_shimmer_amount, R::reverb_shimmer_pitch,
                               R::reverb_shimmer_damp,  R::reverb_gate,           R::reverb_mix,
                               R::reverb_bypass};
constexpr int kVolumeShaperRows[] = {R::volshaper_division, R::volshaper_phase, R::volshaper_mix, R::volshaper_bypass};
constexpr int kTapeRows[] = {R::tape_drive, R::tape_tone, R::tape_wow,   R::tape_flutter,
                             R::tape_bias,  R::tape_mix,  R::tape_bypass};
constexpr int kPhaserRows[] = {R::phaser_rate,     R::phaser_sync,   R::phaser_division, R::phaser_depth,
                               R::phaser_center,   R::phaser_feedback, R::phaser_stages, R::phaser_spread,
                               R::phaser_mode,     R::phaser_mix,    R::phaser_bypass};
constexpr int kFlangerRows[] = {R::flanger_rate,   R::flanger_sync,   R::flanger_division, R::flanger_depth,
                                R::flanger_manual, R::flanger_feedback, R::flanger_tzf,    R::flanger_spread,
                                R::flanger_mode,   R::flanger_mix,    R::flanger_bypass};
constexpr int kDisperserRows[] = {R::disperser_center, R::disperser_amount, R::disperser_pinch,
                                  R::disperser_rate,   R::disperser_depth,  R::disperser_spread,
                                  R::disperser_mode,   R::disperser_mix,    R::disperser_bypass};
constexpr int kStutterRows[] = {R::stutter_grid,    R::stutter_interval, R::stutter_offset, R::stutter_length,
                                R::stutter_chance,  R::stutter_repeats,  R::stutter_decay,  R::stutter_pitch,
                                R::stutter_ramp,    R::stutter_reverse,  R::stutter_hold,   R::stutter_mode,
                                R::stutter_mix,     R::stutter_bypass};
constexpr int kEqRows[] = {R::eq_low_gain, R::eq_mid_gain, R::eq_high_gain, R::eq_bypass};

// The row values (as bits) and the tempo of slot s against those its settings
// last came from; records them and returns true where they differ.
template <std::size_t N, class W>
bool recordSettingValues(EffectChain& chain, std::uint32_t s, const int (&rows)[N], const W* w,
                         std::uint64_t tempoBits) {
    static_assert(N <= std::tuple_size_v<EffectChain::SettingValues>);
    std::uint32_t* const last = chain.settingValues[s].data();
    const std::uint32_t bit = 1u << s;
    std::uint32_t differ = 0;
    for (std::size_t i = 0; i < N; ++i) differ |= std::bit_cast<std::uint32_t>(rowValue(w, rows[i])) ^ last[i];
    if (differ == 0 && tempoBits == chain.settingTempo[s] && (chain.settingsKnown & bit) != 0) return false;
    for (std::size_t i = 0; i < N; ++i) last[i] = std::bit_cast<std::uint32_t>(rowValue(w, rows[i]));
    chain.settingTempo[s] = tempoBits;
    chain.settingsKnown |= bit;
    return true;
}

// Whether a unit must take its settings: always when Always (a slot run on its
// own), else when its rows' values (as bits) or the tempo it reads differ
// from those its settings last came from, or those are not known. The set
// functions give the same settings from the same values, and nothing but
// them, prepare and reset writes a unit's settings, so a unit whose values
// stayed keeps exactly the settings it would take again. With rowsAsLastCall
// the caller vouches that the rows hold the values of the last call: only
// the tempo needs comparing then.
template <bool Always, std::size_t N, class W>
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline bool settingsMoved(EffectChain& chain, bool rowsAsLastCall, EffectSlot slot, const int (&rows)[N], const W* w,
                          double tempo = 0.0) {
    const auto s = static_cast<std::uint32_t>(slot);
    if constexpr (Always) {
        chain.settingsKnown &= ~(1u << s);
        return true;
    } else {
        const auto tempoBits = std::bit_cast<std::uint64_t>(tempo);
        if (rowsAsLastCall && (chain.settingsKnown & (1u << s)) != 0 && tempoBits == chain.settingTempo[s])
            return false;
        return recordSettingValues(chain, s, rows, w, tempoBits);
    }
}

// The transport as the units that follow the host's clock take it.
template <class U>
void takeTransport(U& u, const EffectTransport& t) {
    if (usableTempo(t.tempo)) u.tempo = t.tempo;
    u.beatPosition = beatOrUnknown(t.beatPosition);
}

// The settings a slot's unit takes before it processes (see settingsMoved).
template <bool Always, class W>
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void takeSettings(EffectChain& chain, std::uint32_t slot, const W* w, const EffectTransport& t,
                         bool rowsAsLastCall) {
    using S = EffectSlot;
    switch (static_cast<S>(slot)) {
    case S::AutoFilter:
        if (settingsMoved<Always>(chain, rowsAsLastCall, S::AutoFilter, kAutoFilterRows, w)) setAutoFilter(chain.autoFilter, w);
        break;
    case S::Chorus:
        if (settingsMoved<Always>(chain, rowsAsLastCall, S::Chorus, kChorusRows, w)) setChorus(chain.chorus, w);
        break;
    case S::MultibandSat:
        if (settingsMoved<Always>(chain, rowsAsLastCall, S::MultibandSat, kMultibandSatRows, w)) setMultibandSat(chain.multibandSat, w);
        break;
    case S::Delay:
        takeTransport(chain.delay, t);
        // The synced times follow the tempo the unit holds.
        if (settingsMoved<Always>(chain, rowsAsLastCall, S::Delay, kDelayRows, w, chain.delay.tempo)) setDelay(chain.delay, w);
        break;
    case S::Reverb:
        if (settingsMoved<Always>(chain, rowsAsLastCall, S::Reverb, kReverbRows, w)) setReverb(chain.reverb, w);
        break;
    case S::Eq:
        if (settingsMoved<Always>(chain, rowsAsLastCall, S::Eq, kEqRows, w)) setEq(chain.eq, w);
        break;
    case S::VolumeShaper:
        takeTransport(chain.volumeShaper, t);
        if (settingsMoved<Always>(chain, rowsAsLastCall, S::VolumeShaper, kVolumeShaperRows, w)) setVolumeShaper(chain.volumeShaper, w);
        break;
    case S::Tape:
        if (settingsMoved<Always>(chain, rowsAsLastCall, S::Tape, kTapeRows, w)) setTape(chain.tape, w);
        break;
    case S::Phaser:
        if (settingsMoved<Always>(chain, rowsAsLastCall, S::Phaser, kPhaserRows, w, t.tempo)) setPhaser(chain.phaser, w, t);
        break;
    case S::Flanger:
        if (settingsMoved<Always>(chain, rowsAsLastCall, S::Flanger, kFlangerRows, w, t.tempo)) setFlanger(chain.flanger, w, t);
        break;
    case S::Disperser:
        if (settingsMoved<Always>(chain, rowsAsLastCall, S::Disperser, kDisperserRows, w)) setDisperser(chain.disperser, w);
        break;
    case S::Stutter:
        takeTransport(chain.stutter, t);
        if (settingsMoved<Always>(chain, rowsAsLastCall, S::Stutter, kStutterRows, w)) setStutter(chain.stutter, w);
        break;
    default: break;
    }
}

// A slot's unit on the buffers, with the settings it holds.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void processUnit(EffectChain& chain, std::uint32_t slot, float* left, float* right, int frames) {
    using S = EffectSlot;
    switch (static_cast<S>(slot)) {
    case S::AutoFilter: chain.autoFilter.process(left, right, frames); break;
    case S::Chorus: chain.chorus.process(left, right, frames); break;
    case S::MultibandSat: chain.multibandSat.process(left, right, frames); break;
    case S::Delay:
        chain.delay.process(left, right, frames);
        if (!chain.delay.inactive && chain.delay.lineLeft.empty()) chain.missedBuffers |= kDelayBuffers;
        break;
    case S::Reverb: chain.reverb.process(left, right, frames); break;
    case S::Eq: chain.eq.process(left, right, frames); break;
    case S::VolumeShaper: chain.volumeShaper.process(left, right, frames); break;
    case S::Tape: chain.tape.process(left, right, frames); break;
    case S::Phaser: chain.phaser.process(left, right, frames); break;
    case S::Flanger: chain.flanger.process(left, right, frames); break;
    case S::Disperser: chain.disperser.process(left, right, frames); break;
    case S::Stutter:
        chain.stutter.process(left, right, frames);
        if (!chain.stutter.inactive && chain.stutter.captureLeft.empty()) chain.missedBuffers |= kStutterBuffers;
        break;
    default: break;
    }
}

// Whether a slot's unit is switched off: its process then leaves the buffers
// as they are.
bool unitInactive(const EffectChain& chain, std::uint32_t slot) {
    using S = EffectSlot;
    switch (static_cast<S>(slot)) {
    case S::AutoFilter: return chain.autoFilter.inactive;
    case S::Chorus: return chain.chorus.inactive;
    case S::MultibandSat: return chain.multibandSat.inactive;
    case S::Delay: return chain.delay.inactive;
    case S::Reverb: return chain.reverb.inactive;
    case S::Eq: return chain.eq.inactive;
    case S::VolumeShaper: return chain.volumeShaper.inactive;
    case S::Tape: return chain.tape.inactive;
    case S::Phaser: return chain.phaser.inactive;
    case S::Flanger: return chain.flanger.inactive;
    case S::Disperser: return chain.disperser.inactive;
    case S::Stutter: return chain.stutter.inactive;
    default: return true;
    }
}

template <bool Always, class W>
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void runSlot(EffectChain& chain, std::uint32_t slot, const W* w, const EffectTransport& t, float* left,
                    float* right, int frames, bool rowsAsLastCall) {
    takeSettings<Always>(chain, slot, w, t, rowsAsLastCall);
    processUnit(chain, slot, left, right, frames);
}

template <class W>
std::array<std::uint32_t, kEffectSlotCount> orderFor(const W* working) {
    const float order = std::round(param(working, ParamRow::fx_chain_order));
    const std::uint32_t permutation = order >= 0.0f && order < 720.0f ? static_cast<std::uint32_t>(order) : 0u;
    const std::int32_t positions[6] = {
        roundedWithin<ParamRow::volshaper_position, -1, 12>(working), roundedWithin<ParamRow::tape_position, -1, 12>(working),
        roundedWithin<ParamRow::phaser_position, -1, 12>(working),    roundedWithin<ParamRow::flanger_position, -1, 12>(working),
        roundedWithin<ParamRow::disperser_position, -1, 12>(working), roundedWithin<ParamRow::stutter_position, -1, 12>(working),
    };
    return lumo::instrument::effectOrder(permutation, positions);
}

template <class W>
bool playFromSilence(const W* w) {
    const bool stutter = !inactiveRule(w, ParamRow::stutter_bypass, clamped(w, ParamRow::stutter_mix));
    const bool repeats = !inactiveRule(w, ParamRow::delay_bypass, clamped(w, ParamRow::delay_mix)) &&
                         truncated(w, ParamRow::delay_stutter) > 0;
    return stutter || repeats;
}

template <class W>
void runChain(EffectChain& chain, const W* working, const EffectTransport& transport, float* left, float* right,
              int frames, bool rowsAsLastCall) {
    // The rows orderFor reads.
    static constexpr int kOrderRows[] = {ParamRow::fx_chain_order,    ParamRow::volshaper_position,
                                         ParamRow::tape_position,     ParamRow::phaser_position,
                                         ParamRow::flanger_position,  ParamRow::disperser_position,
                                         ParamRow::stutter_position};
    if (!rowsAsLastCall || !chain.orderKnown) {
        decltype(chain.orderRowBits) bits;
        static_assert(std::size(kOrderRows) == std::tuple_size_v<decltype(bits)>);
        for (std::size_t i = 0; i < bits.size(); ++i)
            bits[i] = std::bit_cast<std::uint32_t>(rowValue(working, kOrderRows[i]));
        if (!chain.orderKnown || bits != chain.orderRowBits) {
            chain.order = orderFor(working);
            chain.orderRowBits = bits;
            chain.orderKnown = true;
        }
    }
    // The equaliser waits for the next unit that is switched on: where that
    // is the tape, the two run together (processEqThenTape). The units
    // switched off between them leave the buffers as they are.
    bool eqWaiting = false;
    for (const std::uint32_t slot : chain.order) {
        if (eqWaiting) {
            takeSettings<false>(chain, slot, working, transport, rowsAsLastCall);
            if (slot == static_cast<std::uint32_t>(EffectSlot::Tape) && !chain.tape.inactive) {
                processEqThenTape(chain.eq, chain.tape, left, right, frames);
                eqWaiting = false;
                continue;
            }
            if (!unitInactive(chain, slot)) {
                chain.eq.process(left, right, frames);
                eqWaiting = false;
            }
            processUnit(chain, slot, left, right, frames);
        } else if (slot == static_cast<std::uint32_t>(EffectSlot::Eq)) {
            takeSettings<false>(chain, slot, working, transport, rowsAsLastCall);
            eqWaiting = true;
        } else {
            runSlot<false>(chain, slot, working, transport, left, right, frames, rowsAsLastCall);
        }
    }
    if (eqWaiting) chain.eq.process(left, right, frames);
}

} // namespace

void processEffectSlot(EffectChain& chain, std::uint32_t slot, const float* working,
                       const EffectTransport& transport, float* left, float* right, int frames) {
    runSlot<true>(chain, slot, working, transport, left, right, frames, false);
}

std::array<std::uint32_t, kEffectSlotCount> effectOrderFor(const float* working) { return orderFor(working); }

bool rowsPlayFromSilence(const float* working) { return playFromSilence(working); }

bool rowsPlayFromSilence(const ParamSlot* slots) { return playFromSilence(slots); }

bool playsFromSilence(const EffectChain& chain) {
    return !chain.stutter.inactive || (!chain.delay.inactive && chain.delay.repeats > 0);
}

void advanceEffectChainSilent(EffectChain& chain, const EffectTransport& transport, int frames) {
    if (frames <= 0) return;
    if (usableTempo(transport.tempo)) {
        chain.delay.tempo = transport.tempo;
        chain.volumeShaper.tempo = transport.tempo;
        chain.stutter.tempo = transport.tempo;
    }
    const double beat = beatOrUnknown(transport.beatPosition);
    chain.delay.beatPosition = beat;
    chain.volumeShaper.beatPosition = beat;
    chain.stutter.beatPosition = beat;
    chain.autoFilter.advanceSilent(frames);
    chain.chorus.advanceSilent(frames);
    chain.multibandSat.advanceSilent(frames);
    chain.delay.advanceSilent(frames);
    chain.reverb.advanceSilent(frames);
    chain.eq.advanceSilent(frames);
    chain.volumeShaper.advanceSilent(frames);
    chain.tape.advanceSilent(frames);
    chain.phaser.advanceSilent(frames);
    chain.flanger.advanceSilent(frames);
    chain.disperser.advanceSilent(frames);
    chain.stutter.advanceSilent(frames);
}

namespace {

// Whether, with rowsAsLastCall, every slot would keep its settings in
// takeSettings<false>: each slot's settings known and the tempo it compares
// (the delay its own after it takes the transport, the phaser and flanger
// the transport's, the rest none) the one they came from. The transport the
// delay, volume shaper and stutter would take advanceEffectChainSilent gives
// them as well.
bool everySettingKept(const EffectChain& chain, const EffectTransport& t) {
    constexpr std::uint32_t kEverySlot = (1u << kEffectSlotCount) - 1u;
    if ((chain.settingsKnown & kEverySlot) != kEverySlot) return false;
    const auto bits = [](double tempo) { return std::bit_cast<std::uint64_t>(tempo); };
    const double delayTempo = usableTempo(t.tempo) ? t.tempo : chain.delay.tempo;
    // The slots that compare no tempo hold the bits of 0.0, all clear: the
    // twelve compared in one pass without a branch.
    constexpr auto slotBit = [](EffectSlot slot) { return 1u << static_cast<std::uint32_t>(slot); };
    constexpr std::uint32_t kNoTempo =
        kEverySlot & ~(slotBit(EffectSlot::Delay) | slotBit(EffectSlot::Phaser) | slotBit(EffectSlot::Flanger));
    const auto held = [&](EffectSlot slot) { return chain.settingTempo[static_cast<std::size_t>(slot)]; };
    std::uint64_t differ = (held(EffectSlot::Delay) ^ bits(delayTempo)) | (held(EffectSlot::Phaser) ^ bits(t.tempo)) |
                           (held(EffectSlot::Flanger) ^ bits(t.tempo));
    for (std::size_t slot = 0; slot < kEffectSlotCount; ++slot)
        if (((kNoTempo >> slot) & 1u) != 0) differ |= chain.settingTempo[slot];
    return differ == 0;
}

// Every slot's unit takes its settings as takeSettings<false> gives them. Out
// of line: the twelve settings in line would have every resting span, where
// they are all kept, save and restore the registers they need.
__attribute__((noinline)) void takeEverySetting(EffectChain& chain, const ParamSlot* slots,
                                                const EffectTransport& transport, bool rowsAsLastCall) {
    for (std::uint32_t slot = 0; slot < kEffectSlotCount; ++slot)
        takeSettings<false>(chain, slot, slots, transport, rowsAsLastCall);
}

} // namespace

void takeEffectSettings(EffectChain& chain, const ParamSlot* slots, const EffectTransport& transport) {
    takeEverySetting(chain, slots, transport, false);
}

void restEffectChain(EffectChain& chain, const ParamSlot* slots, const EffectTransport& transport, int frames,
                     bool rowsAsLastCall) {
    if (!rowsAsLastCall || !everySettingKept(chain, transport))
        takeEverySetting(chain, slots, transport, rowsAsLastCall);
    // As processUnit notes them: the units that would run without their lines.
    if (!chain.delay.inactive && chain.delay.lineLeft.empty()) chain.missedBuffers |= kDelayBuffers;
    if (!chain.stutter.inactive && chain.stutter.captureLeft.empty()) chain.missedBuffers |= kStutterBuffers;
    advanceEffectChainSilent(chain, transport, frames);
}

void processEffectChain(EffectChain& chain, const float* working, const EffectTransport& transport,
                        float* left, float* right, int frames) {
    runChain(chain, working, transport, left, right, frames, false);
}

void processEffectChain(EffectChain& chain, const ParamSlot* slots, const EffectTransport& transport,
                        float* left, float* right, int frames, bool rowsAsLastCall) {
    runChain(chain, slots, transport, left, right, frames, rowsAsLastCall);
}

} // namespace lumo::dsp
