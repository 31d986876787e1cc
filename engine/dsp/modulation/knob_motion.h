#pragma once
// Knob motions: a drawn curve that moves one parameter over the life of each
// note, replayed by every voice from its note start. A track maps the voice's
// age onto t = age / lengthSeconds (clamped to 0..1), reads the curve there and
// adds value x amount x (max - min) / 2 to the row's working value, so a curve
// spanning -1..1 at amount 1 sweeps the row's whole range.
//
// Tracks are patch data, written under the engine lock on the main thread;
// render reads them on the audio thread.
#include "engine/dsp/common/param_slot.h"

#include <cstdint>
#include <vector>

namespace lumo::dsp {

struct KnobMotionPoint {
    float t = 0.0f;      // 0..1 along the motion, increasing
    float value = 0.0f;  // -1..1
    float curve = 0.0f;  // curve of the segment starting here, 0 straight
};

struct KnobMotionTrack {
    std::uint32_t param = 0;      // one of the knob-motion rows
    float lengthSeconds = 0.0f;   // first to last point, from note start
    float amount = 0.0f;
    std::vector<KnobMotionPoint> points;
};

// The curve value of a track at a voice age in seconds (0 without points).
float knobMotionValue(const KnobMotionTrack& track, float ageSeconds);

// Audio thread: adds every track's offset into a voice's working copy, in list
// order, each clamped to its row's range. Tracks naming no row are skipped.
void applyKnobMotionTracks(const std::vector<KnobMotionTrack>& tracks, ParamSlot* copy, float ageSeconds);

} // namespace lumo::dsp
