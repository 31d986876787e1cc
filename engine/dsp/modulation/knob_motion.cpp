#include "engine/dsp/modulation/knob_motion.h"
#include "engine/dsp/common/float_functions.h"

#include <algorithm>
#include <cmath>

namespace lumo::dsp {

float knobMotionValue(const KnobMotionTrack& track, float ageSeconds) {
    const auto& pts = track.points;
    if (pts.empty()) return 0.0f;
    float t = 0.0f;
    if (track.lengthSeconds > 0.0f) t = std::clamp(ageSeconds / track.lengthSeconds, 0.0f, 1.0f);
    if (!(t == t)) t = 0.0f;
    if (pts.front().t >= t) return pts.front().value;
    if (t >= pts.back().t) return pts.back().value;
    // The first point from the second on whose t is at or after t. The points
    // rise in t, so those before it lie below t and those from it on do not;
    // the last one is at or after t, so the search ends inside the list.
    std::size_t lo = 1, hi = pts.size() - 1;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (pts[mid].t < t)
            lo = mid + 1;
        else
            hi = mid;
    }
    const KnobMotionPoint& p = pts[lo - 1];
    const float span = pts[lo].t - p.t;
    float f = span > 0.0f ? (t - p.t) / span : 0.0f;
    if (std::fabs(p.curve) >= 0.0001f) {
        const float b = exp2Float(-4.0f * p.curve);
        f = (powFloat(b, f) - 1.0f) / (b - 1.0f);
    }
    return p.value + (pts[lo].value - p.value) * f;
}

void applyKnobMotionTracks(const std::vector<KnobMotionTrack>& tracks, ParamSlot* copy, float ageSeconds) {
    for (const KnobMotionTrack& track : tracks) {
        if (track.param >= static_cast<std::uint32_t>(lumo::instrument::kParamCount)) continue;
        const int row = static_cast<int>(track.param);
        const auto& def = lumo::instrument::paramDefs[track.param];
        const float offset = knobMotionValue(track, ageSeconds) * track.amount * (def.max - def.min) * 0.5f;
        copy[row].working = clampToRow(row, copy[row].working + offset);
    }
}

} // namespace lumo::dsp
