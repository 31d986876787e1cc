#pragma once
// Knob motions: a drawn curve that moves one parameter over the life of each
// note, replayed by every voice from its note start. A track maps the voice's
// age onto t = age / lengthSeconds (clamped to 0..1), reads the curve there and
// adds value x amount x (max - min) / 2 to the row's working value, so a curve
// spanning -1..1 at amount 1 sweeps the row's whole range.
//
// Tracks are patch data, built on the main thread and swapped into the
// playing engine at a block's start; render reads them on the audio thread.
#include "engine/dsp/common/param_slot.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumo::dsp {

// The most points a track holds: the editor draws at most 32 a motion, and
// twice that leaves room. Every way in (the document readers, patch
// application, the editor's patch edits, the engine's setters) keeps a
// track's first points, in increasing t, up to this count.
inline constexpr std::size_t kKnobMotionMaxPoints = 64;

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

// Cuts a track's points to kKnobMotionMaxPoints (never allocates): the
// engine's points, or a document's before they become the engine's.
template <class Point>
void limitKnobMotionPoints(std::vector<Point>& points) {
    if (points.size() > kKnobMotionMaxPoints) points.resize(kKnobMotionMaxPoints);
}

// The curve value of a track at a voice age in seconds (0 without points).
// The segment is found by halving, in as many steps as the count's bits.
float knobMotionValue(const KnobMotionTrack& track, float ageSeconds);

// Audio thread: adds every track's offset into a voice's working copy, in list
// order, each clamped to its row's range. Tracks naming no row are skipped.
void applyKnobMotionTracks(const std::vector<KnobMotionTrack>& tracks, ParamSlot* copy, float ageSeconds);

} // namespace lumo::dsp
