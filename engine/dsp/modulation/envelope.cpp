#include "engine/dsp/modulation/envelope.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace lumo::dsp {
namespace {

// ln 100: an exponential stage of n samples covers 99 % of its distance.
constexpr double kLn100 = 4.605;

// Values reach the envelope from modulated parameters and may be NaN or
// infinite; such a time falls back to the shortest one.
float atLeast(float seconds, float floor) {
    return std::isfinite(seconds) && seconds >= floor ? seconds : floor;
}

float clampUnit(float v, float lo) {
    if (!(v >= lo)) return lo;  // NaN included
    return v > 1.0f ? 1.0f : v;
}

// Whole samples of a time, 0 when not above 0, saturated at the i32 range.
std::int32_t wholeSamples(float seconds, double rate) {
    if (!(seconds > 0.0f)) return 0;
    const double n = static_cast<double>(seconds) * rate;
    if (!(n < 2147483647.0)) return 2147483647;
    return n >= 0.0 ? static_cast<std::int32_t>(n) : 0;
}

} // namespace

float Envelope::curveAt(float pos, float c) { return shapeCurve(pos, c); }

void Envelope::setSampleRate(double rate) {
    sampleRate = std::isfinite(rate) && rate > 0.0 ? rate : 44100.0;
    updateRates();
}

void Envelope::setTimes(float attackSeconds, float decaySeconds, float sustainLevel, float releaseSeconds) {
    attack = atLeast(attackSeconds, kMinTime);
    decay = atLeast(decaySeconds, kMinTime);
    const float before = sustain;
    sustain = clampUnit(sustainLevel, 0.0f);
    // A decay on its way to a sustain level that moved heads for the new one
    // from where it is.
    if (sustain != before) decayDistance = level - sustain;
    release = atLeast(releaseSeconds, kMinTime);
    const RatedFor& r = ratedFor;
    if (r.sampleRate == sampleRate && r.attack == attack && r.decay == decay && r.release == release &&
        r.delay == delay && r.hold == hold && r.segmentStart == segmentStart)
        return;
    updateRates();
}

bool Envelope::Taken::same(float a, float b, float c, double rate) {
    const std::uint32_t now[3] = {std::bit_cast<std::uint32_t>(a), std::bit_cast<std::uint32_t>(b),
                                  std::bit_cast<std::uint32_t>(c)};
    if (known && now[0] == bits[0] && now[1] == bits[1] && now[2] == bits[2] &&
        std::bit_cast<std::uint64_t>(rate) == std::bit_cast<std::uint64_t>(sampleRate))
        return true;
    bits[0] = now[0];
    bits[1] = now[1];
    bits[2] = now[2];
    sampleRate = rate;
    known = true;
    return false;
}

void Envelope::setCurves(float attackC, float decayC, float releaseC) {
    if (curvesTaken.same(attackC, decayC, releaseC, 0.0)) return;
    const float decayBefore = decayCurve;
    attackCurve = clampUnit(attackC, -1.0f);
    decayCurve = clampUnit(decayC, -1.0f);
    releaseCurve = clampUnit(releaseC, -1.0f);
    // A decay that turns exponential part-way goes on from its level.
    if (decayCurve != decayBefore) decayDistance = level - sustain;
}

void Envelope::setDelayHold(float delaySeconds, float holdSeconds) {
    // The whole samples follow the rate as well (updateRates gives the same).
    if (delayHoldTaken.same(delaySeconds, holdSeconds, 0.0f, sampleRate)) return;
    delay = atLeast(delaySeconds, 0.0f);
    hold = atLeast(holdSeconds, 0.0f);
    delaySamples = wholeSamples(delay, sampleRate);
    holdSamples = wholeSamples(hold, sampleRate);
}

void Envelope::updateRates() {
    const double attackN = sampleRate * attack;
    const double decayN = sampleRate * decay;
    const double releaseN = sampleRate * release;
    attackStep = static_cast<float>(1.0 / attackN);
    decayCoef = static_cast<float>(std::exp(-kLn100 / decayN));
    releaseCoef = static_cast<float>(std::exp(-kLn100 / releaseN));
    const float remaining = 1.0f - segmentStart;
    attackRate = attackStep / (remaining > 0.000001f ? remaining : 0.000001f);
    decayRate = static_cast<float>(1.0 / decayN);
    releaseRate = static_cast<float>(1.0 / releaseN);
    delaySamples = wholeSamples(delay, sampleRate);
    holdSamples = wholeSamples(hold, sampleRate);
    ratedFor = RatedFor{sampleRate, attack, decay, release, delay, hold, segmentStart};
}

void Envelope::gateOn() {
    // The level is kept: a retriggered envelope attacks from where it is, and
    // the attack rate is fitted to the distance left to 1.
    if (delaySamples < 1) {
        beginAttack();
    } else {
        stage = Delay;
        counter = delaySamples;
    }
}

void Envelope::gateOff() {
    if (stage == Idle) return;
    segmentStart = level;
    segmentPos = 0.0f;
    stage = Release;
}

void Envelope::enterDecay() {
    if (holdSamples < 1) {
        segmentStart = level;
        segmentPos = 0.0f;
        decayDistance = level - sustain;
        stage = Decay;
    } else {
        counter = holdSamples;
        stage = Hold;
    }
}

} // namespace lumo::dsp
