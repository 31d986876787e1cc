#include "engine/dsp/effects/effect_chain.h"

#include "engine/dsp/common/divisions.h"
#include "engine/dsp/effects/drift_lfo.h"
#include "engine/param_table.h"

#include <algorithm>
#include <cmath>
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

const RowMask& effectChainRowMask() { return kChainRowMask; }

namespace {

using lumo::instrument::ParamRow;
using lumo::instrument::paramDefs;

// A working value; NaN (which clamping lets through) reads as the row default.
float param(const float* w, int row) {
    const float v = w[row];
    return std::isnan(v) ? paramDefs[static_cast<std::size_t>(row)].defaultValue : v;
}

float clamped(const float* w, int row, float lo, float hi) { return std::clamp(param(w, row), lo, hi); }

// Nearest whole number, halves away from zero, limited to lo..hi before the
// conversion so that a huge value never overflows.
int rounded(const float* w, int row, int lo, int hi) {
    const float r = std::round(param(w, row));
    if (r <= static_cast<float>(lo)) return lo;
    if (r >= static_cast<float>(hi)) return hi;
    return static_cast<int>(r);
}

// Truncated toward zero, limited to lo..hi.
int truncated(const float* w, int row, int lo, int hi) {
    const float t = std::trunc(param(w, row));
    if (t <= static_cast<float>(lo)) return lo;
    if (t >= static_cast<float>(hi)) return hi;
    return static_cast<int>(t);
}

bool on(const float* w, int row) { return param(w, row) > 0.5f; }

// The common bypass rule: bypassed above 0.5, or a mix too small to hear.
bool inactiveRule(const float* w, int bypassRow, float mix) { return on(w, bypassRow) || mix < 0.01f; }

bool usableTempo(double tempo) { return std::isfinite(tempo) && tempo > 0.0; }

// Positions the units cannot use (NaN, infinite) count as unknown.
double beatOrUnknown(double beat) { return std::isfinite(beat) ? beat : -1.0; }

void runAutoFilter(AutoFilter& u, const float* w, float* l, float* r, int n) {
    u.position = clamped(w, ParamRow::autofilter_position, 0.0f, 1.0f);
    u.rate = clamped(w, ParamRow::autofilter_rate, 0.0f, 10.0f);
    u.depth = clamped(w, ParamRow::autofilter_depth, 0.0f, 1.0f);
    u.mix = clamped(w, ParamRow::autofilter_mix, 0.0f, 1.0f);
    u.reso = clamped(w, ParamRow::autofilter_reso, 0.0f, 1.0f);
    u.inactive = inactiveRule(w, ParamRow::autofilter_bypass, u.mix);
    u.process(l, r, n);
}

void runChorus(Chorus& u, const float* w, float* l, float* r, int n) {
    u.rate = clamped(w, ParamRow::chorus_rate, 0.1f, 5.0f);
    u.depth = clamped(w, ParamRow::chorus_depth, 0.0f, 1.0f);
    const float mix = clamped(w, ParamRow::chorus_mix, 0.0f, 1.0f);
    u.mix.request(mix);
    u.mode = static_cast<std::uint32_t>(truncated(w, ParamRow::chorus_mode, 0, 1));
    u.inactive = inactiveRule(w, ParamRow::chorus_bypass, mix);
    u.process(l, r, n);
}

void runMultibandSat(MultibandSat& u, const float* w, float* l, float* r, int n) {
    u.drive[0] = clamped(w, ParamRow::mbsat_low_drive, 0.0f, 1.0f);
    u.drive[1] = clamped(w, ParamRow::mbsat_mid_drive, 0.0f, 1.0f);
    u.drive[2] = clamped(w, ParamRow::mbsat_high_drive, 0.0f, 1.0f);
    u.bandMix[0] = clamped(w, ParamRow::mbsat_low_mix, 0.0f, 1.0f);
    u.bandMix[1] = clamped(w, ParamRow::mbsat_mid_mix, 0.0f, 1.0f);
    u.bandMix[2] = clamped(w, ParamRow::mbsat_high_mix, 0.0f, 1.0f);
    u.setCrossovers(clamped(w, ParamRow::mbsat_low_xover, 50.0f, 1000.0f),
                    clamped(w, ParamRow::mbsat_high_xover, 1000.0f, 16000.0f));
    const float mix = clamped(w, ParamRow::mbsat_mix, 0.0f, 1.0f);
    u.mix.request(mix);
    u.inactive = inactiveRule(w, ParamRow::mbsat_bypass, mix);
    u.process(l, r, n);
}

void runDelay(Delay& u, const float* w, const EffectTransport& t, float* l, float* r, int n) {
    if (usableTempo(t.tempo)) u.tempo = t.tempo;
    u.beatPosition = beatOrUnknown(t.beatPosition);
    const double syncedBeats =
        on(w, ParamRow::delay_sync)
            ? static_cast<double>(divisionBeats(static_cast<std::uint32_t>(truncated(w, ParamRow::delay_division, 0, 9))))
            : 0.0;
    u.setTimes(syncedBeats, param(w, ParamRow::delay_time_l), param(w, ParamRow::delay_time_r));
    u.feedback = clamped(w, ParamRow::delay_feedback, 0.0f, 0.95f);
    u.repeats = truncated(w, ParamRow::delay_stutter, 0, 3);
    const float mix = clamped(w, ParamRow::delay_mix, 0.0f, 1.0f);
    u.mix.request(mix);
    u.inactive = inactiveRule(w, ParamRow::delay_bypass, mix);
    u.process(l, r, n);
}

void runReverb(Reverb& u, const float* w, float* l, float* r, int n) {
    u.size = clamped(w, ParamRow::reverb_size, 0.0f, 1.0f);
    u.damp = clamped(w, ParamRow::reverb_damp, 0.0f, 1.0f);
    u.setPreDelay(clamped(w, ParamRow::reverb_pre_delay, 0.0f, 100.0f));
    u.setLongMode(on(w, ParamRow::reverb_long_mode));
    u.shimmerAmount = clamped(w, ParamRow::reverb_shimmer_amount, 0.0f, 1.0f);
    u.setShimmerPitch(clamped(w, ParamRow::reverb_shimmer_pitch, -24.0f, 24.0f));
    u.shimmerDamp = clamped(w, ParamRow::reverb_shimmer_damp, 0.0f, 1.0f);
    u.gate = clamped(w, ParamRow::reverb_gate, 0.0f, 1.0f);
    const float mix = clamped(w, ParamRow::reverb_mix, 0.0f, 1.0f);
    u.mix.request(mix);
    u.inactive = inactiveRule(w, ParamRow::reverb_bypass, mix);
    u.process(l, r, n);
}

void runVolumeShaper(VolumeShaper& u, const float* w, const EffectTransport& t, float* l, float* r, int n) {
    if (usableTempo(t.tempo)) u.tempo = t.tempo;
    u.beatPosition = beatOrUnknown(t.beatPosition);
    u.division = truncated(w, ParamRow::volshaper_division, 0, 12);
    const float phase = param(w, ParamRow::volshaper_phase);
    u.phaseOffset = std::isfinite(phase) ? phase - std::floor(phase) : 0.0f;
    if (!(u.phaseOffset < 1.0f)) u.phaseOffset = 0.0f; // -1e-9 - floor gives 1.0f
    const float mix = clamped(w, ParamRow::volshaper_mix, 0.0f, 1.0f);
    u.mix.request(mix);
    u.inactive = inactiveRule(w, ParamRow::volshaper_bypass, mix);
    u.process(l, r, n);
}

void runTape(Tape& u, const float* w, float* l, float* r, int n) {
    u.setDrive(clamped(w, ParamRow::tape_drive, 0.0f, 1.0f));
    u.setTone(clamped(w, ParamRow::tape_tone, 0.0f, 1.0f));
    u.wobble.setDepths(clamped(w, ParamRow::tape_wow, 0.0f, 1.0f), clamped(w, ParamRow::tape_flutter, 0.0f, 1.0f));
    u.bias = clamped(w, ParamRow::tape_bias, 0.0f, 1.0f) * 0.3f;
    const float mix = clamped(w, ParamRow::tape_mix, 0.0f, 1.0f);
    u.mix.request(mix);
    u.inactive = inactiveRule(w, ParamRow::tape_bypass, mix);
    u.process(l, r, n);
}

// The synced sweep rate: one sweep per division at the tempo.
float sweepRate(const float* w, int rateRow, int syncRow, int divisionRow, const EffectTransport& t) {
    float rate = param(w, rateRow);
    if (on(w, syncRow)) {
        const float beats = divisionBeats(static_cast<std::uint32_t>(rounded(w, divisionRow, 0, 12)));
        rate = syncedRate(rate, beats, usableTempo(t.tempo) ? t.tempo : 0.0);
    }
    return std::clamp(rate, 0.0f, 10.0f);
}

void runPhaser(Phaser& u, const float* w, const EffectTransport& t, float* l, float* r, int n) {
    u.rate = sweepRate(w, ParamRow::phaser_rate, ParamRow::phaser_sync, ParamRow::phaser_division, t);
    u.depth = clamped(w, ParamRow::phaser_depth, 0.0f, 1.0f);
    u.centre = clamped(w, ParamRow::phaser_center, 20.0f, 18000.0f);
    u.feedback = clamped(w, ParamRow::phaser_feedback, -0.95f, 0.95f);
    u.stages = rounded(w, ParamRow::phaser_stages, 2, 12);
    u.spread = clamped(w, ParamRow::phaser_spread, 0.0f, 1.0f);
    u.organic = rounded(w, ParamRow::phaser_mode, -1, 1) != 0 ? 1u : 0u;
    const float mix = clamped(w, ParamRow::phaser_mix, 0.0f, 1.0f);
    u.mix.request(mix);
    u.inactive = inactiveRule(w, ParamRow::phaser_bypass, mix);
    u.process(l, r, n);
}

void runFlanger(Flanger& u, const float* w, const EffectTransport& t, float* l, float* r, int n) {
    u.rate = sweepRate(w, ParamRow::flanger_rate, ParamRow::flanger_sync, ParamRow::flanger_division, t);
    u.depth = clamped(w, ParamRow::flanger_depth, 0.0f, 1.0f);
    u.manual = clamped(w, ParamRow::flanger_manual, 0.1f, 10.0f);
    u.feedback = clamped(w, ParamRow::flanger_feedback, -0.95f, 0.95f);
    u.throughZero = on(w, ParamRow::flanger_tzf);
    u.spread = clamped(w, ParamRow::flanger_spread, 0.0f, 1.0f);
    u.organic = rounded(w, ParamRow::flanger_mode, -1, 1) != 0 ? 1u : 0u;
    u.mix = clamped(w, ParamRow::flanger_mix, 0.0f, 1.0f);
    u.inactive = inactiveRule(w, ParamRow::flanger_bypass, u.mix);
    u.process(l, r, n);
}

void runDisperser(Disperser& u, const float* w, float* l, float* r, int n) {
    u.centre = clamped(w, ParamRow::disperser_center, 20.0f, 18000.0f);
    u.stages = rounded(w, ParamRow::disperser_amount, 1, 32);
    u.q = Disperser::qForPinch(clamped(w, ParamRow::disperser_pinch, 0.0f, 1.0f));
    u.rate = clamped(w, ParamRow::disperser_rate, 0.0f, 10.0f);
    u.depth = clamped(w, ParamRow::disperser_depth, 0.0f, 1.0f);
    u.spread = clamped(w, ParamRow::disperser_spread, 0.0f, 1.0f);
    u.organic = rounded(w, ParamRow::disperser_mode, -1, 1) != 0 ? 1u : 0u;
    const float mix = clamped(w, ParamRow::disperser_mix, 0.0f, 1.0f);
    u.mix.request(mix);
    u.inactive = inactiveRule(w, ParamRow::disperser_bypass, mix);
    u.process(l, r, n);
}

void runStutter(Stutter& u, const float* w, const EffectTransport& t, float* l, float* r, int n) {
    if (usableTempo(t.tempo)) u.tempo = t.tempo;
    u.beatPosition = beatOrUnknown(t.beatPosition);
    u.grid = std::max(0.0, static_cast<double>(divisionBeats(static_cast<std::uint32_t>(rounded(w, ParamRow::stutter_grid, 0, 12)))));
    static constexpr double kIntervalBeats[5] = {1.0, 2.0, 4.0, 8.0, 16.0};
    const int interval = rounded(w, ParamRow::stutter_interval, -1, 5);
    u.interval = interval >= 0 && interval <= 4 ? kIntervalBeats[interval] : 4.0;
    const int offsetSixteenths = rounded(w, ParamRow::stutter_offset, 0, 63);
    u.offset = std::max(0.0, std::min(4.0 * u.interval - 1.0, static_cast<double>(offsetSixteenths)) * 0.25);
    u.length = static_cast<double>(clamped(w, ParamRow::stutter_length, 0.0f, 1.0f)) * u.interval;
    u.chance = clamped(w, ParamRow::stutter_chance, 0.0f, 1.0f);
    u.repeats = rounded(w, ParamRow::stutter_repeats, 0, 16);
    u.decay = clamped(w, ParamRow::stutter_decay, 0.0f, 1.0f);
    u.pitch = clamped(w, ParamRow::stutter_pitch, -24.0f, 0.0f);
    u.ramp = clamped(w, ParamRow::stutter_ramp, 0.0f, 0.75f);
    u.reverse = rounded(w, ParamRow::stutter_reverse, 0, 2);
    u.hold = on(w, ParamRow::stutter_hold);
    u.mode = rounded(w, ParamRow::stutter_mode, 0, 2);
    const float mix = clamped(w, ParamRow::stutter_mix, 0.0f, 1.0f);
    u.mix.request(mix);
    u.inactive = inactiveRule(w, ParamRow::stutter_bypass, mix);
    u.process(l, r, n);
}

void runEq(Eq3& u, const float* w, float* l, float* r, int n) {
    u.setGains(clamped(w, ParamRow::eq_low_gain, -12.0f, 12.0f), clamped(w, ParamRow::eq_mid_gain, -12.0f, 12.0f),
               clamped(w, ParamRow::eq_high_gain, -12.0f, 12.0f));
    const bool flat = std::fabs(u.lowGain) < 0.1f && std::fabs(u.midGain) < 0.1f && std::fabs(u.highGain) < 0.1f;
    u.inactive = on(w, ParamRow::eq_bypass) || flat;
    u.process(l, r, n);
}

double sanitizeRate(double rate) {
    if (!std::isfinite(rate) || rate < 1000.0) return 44100.0;
    return std::min(rate, 1536000.0);
}

} // namespace

void EffectChain::prepare(double sampleRate) {
    const double rate = sanitizeRate(sampleRate);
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

void EffectChain::reset() {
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

void processEffectSlot(EffectChain& chain, std::uint32_t slot, const float* working,
                       const EffectTransport& transport, float* left, float* right, int frames) {
    switch (static_cast<EffectSlot>(slot)) {
    case EffectSlot::AutoFilter: runAutoFilter(chain.autoFilter, working, left, right, frames); break;
    case EffectSlot::Chorus: runChorus(chain.chorus, working, left, right, frames); break;
    case EffectSlot::MultibandSat: runMultibandSat(chain.multibandSat, working, left, right, frames); break;
    case EffectSlot::Delay: runDelay(chain.delay, working, transport, left, right, frames); break;
    case EffectSlot::Reverb: runReverb(chain.reverb, working, left, right, frames); break;
    case EffectSlot::Eq: runEq(chain.eq, working, left, right, frames); break;
    case EffectSlot::VolumeShaper: runVolumeShaper(chain.volumeShaper, working, transport, left, right, frames); break;
    case EffectSlot::Tape: runTape(chain.tape, working, left, right, frames); break;
    case EffectSlot::Phaser: runPhaser(chain.phaser, working, transport, left, right, frames); break;
    case EffectSlot::Flanger: runFlanger(chain.flanger, working, transport, left, right, frames); break;
    case EffectSlot::Disperser: runDisperser(chain.disperser, working, left, right, frames); break;
    case EffectSlot::Stutter: runStutter(chain.stutter, working, transport, left, right, frames); break;
    default: break;
    }
}

std::array<std::uint32_t, kEffectSlotCount> effectOrderFor(const float* working) {
    const float order = std::round(param(working, ParamRow::fx_chain_order));
    const std::uint32_t permutation = order >= 0.0f && order < 720.0f ? static_cast<std::uint32_t>(order) : 0u;
    const std::int32_t positions[6] = {
        rounded(working, ParamRow::volshaper_position, -1, 12), rounded(working, ParamRow::tape_position, -1, 12),
        rounded(working, ParamRow::phaser_position, -1, 12),    rounded(working, ParamRow::flanger_position, -1, 12),
        rounded(working, ParamRow::disperser_position, -1, 12), rounded(working, ParamRow::stutter_position, -1, 12),
    };
    return lumo::instrument::effectOrder(permutation, positions);
}

bool rowsPlayFromSilence(const float* w) {
    const bool stutter = !inactiveRule(w, ParamRow::stutter_bypass, clamped(w, ParamRow::stutter_mix, 0.0f, 1.0f));
    const bool repeats = !inactiveRule(w, ParamRow::delay_bypass, clamped(w, ParamRow::delay_mix, 0.0f, 1.0f)) &&
                         truncated(w, ParamRow::delay_stutter, 0, 3) > 0;
    return stutter || repeats;
}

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

void processEffectChain(EffectChain& chain, const float* working, const EffectTransport& transport,
                        float* left, float* right, int frames) {
    for (const std::uint32_t slot : effectOrderFor(working))
        processEffectSlot(chain, slot, working, transport, left, right, frames);
}

} // namespace lumo::dsp
