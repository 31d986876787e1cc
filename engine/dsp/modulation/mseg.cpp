/*
 * Repairs drawn modulation shapes and plays them back block by block. normalize puts a shape's
 * points and indices in order; advance then moves one voice's time through it, loops or waits
 * while the note is held, and interpolates inside the segment it lands in. The position lives in
 * MsegState, so several voices can read one Mseg. msegRate turns tempo and division into a rate
 * that fits the whole shape into that division.
 */
#include "engine/dsp/modulation/mseg.h"

#include "engine/dsp/common/curve.h"
#include "engine/dsp/common/divisions.h"
#include "engine/dsp/modulation/lfo.h"

#include <bit>
#include <cmath>

namespace lumo::dsp {
namespace {

constexpr MsegPoint kDefaultPoints[3] = {{0.0f, -1.0f, 0.3f}, {0.4f, 1.0f, -0.3f}, {1.5f, -1.0f, 0.0f}};
constexpr float kMinStep = 0.0001f;  // seconds between consecutive points

// NaN is tested first because both range comparisons are false for it and would let it through.
float clampSigned(float v) {
    if (std::isnan(v)) return 0.0f;
    return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
}

bool near(float a, float b) { return std::fabs(a - b) <= 0.00001f; }

} // namespace

void Mseg::resetToDefault() {
    points.assign(std::begin(kDefaultPoints), std::end(kDefaultPoints));
    sustain = 1;
    loopStart = -1;
    loopEnd = -1;
}

void Mseg::normalize() {
    // Truncation comes before the index checks below, so a sustain at point 70 of 80 is cleared.
    if (points.size() > kMsegMaxPoints) points.resize(kMsegMaxPoints);
    if (points.size() < 2) {
        resetToDefault();
        return;
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
        MsegPoint& p = points[i];
        p.value = clampSigned(p.value);
        p.curve = clampSigned(p.curve);
        if (i == 0) {
            p.time = 0.0f;
        } else {
            // Times only move forward; NaN counts as too early.
            const float earliest = points[i - 1].time + kMinStep;
            // Written as a negation so that NaN also takes the branch. Times 0, 0.5, 0.2 become 0,
            // 0.5, 0.5001.
            if (!(p.time >= earliest)) p.time = earliest;
            if (std::isinf(p.time)) p.time = earliest;
        }
    }
    const auto count = static_cast<std::int32_t>(points.size());
    if (sustain < 0 || sustain >= count) sustain = -1;
    // Start and end are cleared together, so half a loop never remains.
    if (!(loopStart >= 0 && loopStart < loopEnd && loopEnd < count)) {
        loopStart = -1;
        loopEnd = -1;
    }
}

bool Mseg::isDefault(const Mseg& shape) {
    if (shape.points.size() != 3 || shape.sustain != 1 || shape.loopStart != -1 || shape.loopEnd != -1) return false;
    for (std::size_t i = 0; i < 3; ++i) {
        const MsegPoint& p = shape.points[i];
        const MsegPoint& d = kDefaultPoints[i];
        if (!near(p.time, d.time) || !near(p.value, d.value) || !near(p.curve, d.curve)) return false;
    }
    return true;
}

bool Mseg::hasLoop() const {
    return loopStart >= 0 && loopEnd > loopStart && loopEnd < static_cast<std::int32_t>(points.size());
}

bool Mseg::hasSustain() const { return sustain >= 0 && sustain < static_cast<std::int32_t>(points.size()); }

float MsegState::advance(const Mseg& shape, std::int32_t frames, float rate) {
    if (phase == Off) return 0.0f;
    const std::vector<MsegPoint>& pts = shape.points;
    if (pts.size() < 2) {
        value = pts.empty() ? 0.0f : pts[0].value;
        return value;
    }

    // Negative frames and a NaN or negative rate count as 0, so time never runs backwards. 441
    // frames at 44100 Hz and rate 2 advance 0.02 s.
    const double step = (frames > 0 ? frames : 0) / sampleRate * (rate > 0.0f ? rate : 0.0f);
    if (std::isfinite(step)) time = static_cast<float>(time + step);

    if (!released) {
        // A loop takes precedence over a sustain point.
        if (shape.hasLoop()) {
            const float a = pts[static_cast<std::size_t>(shape.loopStart)].time;
            const float b = pts[static_cast<std::size_t>(shape.loopEnd)].time;
            // fmod keeps the overshoot, even when a block spans several passes: a loop from 0.4 to
            // 1.0 reached at 1.1 continues at 0.5.
            if (b - a > 0.000001f && time >= b) time = a + std::fmod(time - a, b - a);
        } else if (shape.hasSustain()) {
            const float s = pts[static_cast<std::size_t>(shape.sustain)].time;
            if (time > s) time = s;  // waits at the sustain point until release
        }
    }

    const MsegPoint& last = pts.back();
    if (!(time < last.time)) {  // also ends a time that is not a number
        time = last.time;
        phase = Finished;
        value = last.value;
        return value;
    }

    // Finds the segment holding time; the bound of i + 2 keeps pts[i + 1] valid. In the default
    // shape, time 0.5 gives i = 1 and u = 0.1 / 1.1, about 0.09.
    std::size_t i = 0;
    while (i + 2 < pts.size() && !(pts[i + 1].time > time)) ++i;
    const MsegPoint& p0 = pts[i];
    const MsegPoint& p1 = pts[i + 1];
    const float span = p1.time - p0.time;
    float u = span > 0.000000001f ? (time - p0.time) / span : 0.0f;
    u = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
    value = p0.value + (p1.value - p0.value) * curve.of(u, p0.curve);
    return value;
}

float MsegState::CurveMemo::of(float position, float c) {
    const auto p = std::bit_cast<std::uint32_t>(position);
    const auto b = std::bit_cast<std::uint32_t>(c);
    // Bits are compared, so a repeated NaN still matches. Without known, position 0 with curve 0
    // would match the initial zeros and skip the first computation.
    if (!known || p != positionBits || b != curveBits) {
        positionBits = p;
        curveBits = b;
        value = shapeCurve(position, c);
        known = true;
    }
    return value;
}

float msegRate(const Mseg& shape, float rateValue, float syncValue, float divisionValue, double tempo) {
    const float length = shape.length();
    if (syncValue > 0.5f && tempo > 0.0 && length > 0.000001f) {
        // At 120 BPM a division of one beat lasts 0.5 s, so a shape of 1.5 s needs rate 3.
        const double seconds = static_cast<double>(divisionBeats(divisionIndex(divisionValue))) * 60.0 / tempo;
        double rate = static_cast<double>(length) / seconds;
        rate = rate < 0.001 ? 0.001 : (rate > 10000.0 ? 10000.0 : rate);
        // After the clamp only NaN fails this test, and then the unsynced rate is used.
        if (rate > 0.0) return static_cast<float>(rate);
    }
    return rateValue;
}

} // namespace lumo::dsp
