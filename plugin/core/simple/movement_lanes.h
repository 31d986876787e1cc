#pragma once
// The model behind the simple mode's "what moves" page. A lane is one thing
// that changes while a note is held: the loudness of the sound, or one control
// (a parameter row). A lane has a shape (a named shape, a drawn curve or
// none), an amount and any number of drivers (wobble, velocity, wheel, random)
// that move it further through modulation routings.
//
// A lane choice becomes parameter values (each inside its row's store
// gesture, HeldGestures, so the host sees automatable edits), knob motions and routings (through the patch edits,
// which hand them to the engine). Lanes are read back from the routing and
// knob-motion lists of the main thread's model, as every editor display reads.
// Editor thread only.
#include "engine/dsp/modulation/knob_motion.h"
#include "engine/dsp/modulation/mod_matrix.h"
#include "engine/param_store.h"
#include "engine/synth_view.h"
#include "plugin/core/patch_edits.h"
#include "plugin/core/simple/held_gestures.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace lumo::instrument {

struct LaneKey {
    std::uint32_t kind = 1;    // 0 the loudness lane; anything else a control lane
    std::uint32_t row = static_cast<std::uint32_t>(kNoParam);  // the control; kNoParam for none
};

// -1 none, 0 swell, 1 pluck, 2 gate, 3 rise, 4 fall, 5 drawn.
using ShapeId = std::int32_t;
inline constexpr ShapeId kShapeNone = -1;
inline constexpr ShapeId kShapeSwell = 0;
inline constexpr ShapeId kShapePluck = 1;
inline constexpr ShapeId kShapeGate = 2;
inline constexpr ShapeId kShapeRise = 3;
inline constexpr ShapeId kShapeFall = 4;
inline constexpr ShapeId kShapeDrawn = 5;

// Driver kinds: 0 wobble (LFO 1 to 4), 1 velocity, 2 wheel, 3 random (random voice 1 and 2).
inline constexpr std::uint32_t kDriverWobble = 0;
inline constexpr std::uint32_t kDriverVelocity = 1;
inline constexpr std::uint32_t kDriverWheel = 2;
inline constexpr std::uint32_t kDriverRandom = 3;

struct LaneDriver {
    std::uint32_t kind = 0;
    float weight = 1.0f;  // scales the routing depth, held in 0..1
};

struct LaneState {
    std::string id;  // the lane table's id, else the parameter id, else "lane"
    LaneKey key;
    ShapeId shape = kShapeNone;
    float amount = 1.0f;
    float length = 1.0f;  // seconds, for knob motions
    std::vector<lumo::dsp::KnobMotionPoint> points;  // the drawn curve (shape 5)
    std::vector<LaneDriver> drivers;
};

struct LaneValueEdit {
    std::uint32_t row = static_cast<std::uint32_t>(kNoParam);
    float value = 0.0f;
};

struct LanePlan {
    bool refused = false;
    const char* message = "";  // one of the fixed texts when refused
    std::vector<LaneValueEdit> values;
    std::vector<lumo::dsp::KnobMotionTrack> knobMotions;
    std::vector<lumo::dsp::ModRouting> routings;
};

struct AudibleSources {
    bool osc1 = false, osc2 = false, osc3 = false, sub = false;
};

// delay, attack, hold, decay (s), sustain (level), release (s), attack, decay and release curves (-1..1).
struct EnvelopeShape {
    float delay = 0.0f, attack = 0.0f, hold = 0.0f, decay = 0.0f, sustain = 0.0f, release = 0.0f;
    float attackCurve = 0.0f, decayCurve = 0.0f, releaseCurve = 0.0f;
};

struct MovementLane {
    const char* id;
    const char* name;
    std::uint32_t kind;
    std::uint32_t row;
    float defaultAmount;
    float length;  // seconds; 0 is taken as 1
};

extern const std::array<MovementLane, 8> movementLaneTable;

struct NamedShape {
    std::uint32_t id;
    const char* text;
    const char* name;
    const char* description;
    EnvelopeShape amp;  // used by the loudness lane
    EnvelopeShape mod;  // used by control lanes moved by a mod envelope
    std::array<lumo::dsp::KnobMotionPoint, 4> points;
    std::uint32_t count;  // points in use
    float length;         // knob-motion length for lanes outside the lane table
};

extern const std::array<NamedShape, 5> namedShapeTable;

// The rows that can carry a drawn curve.
extern const std::array<std::uint32_t, 25> curveControls;

// The texts a refused plan carries.
inline constexpr const char* kLoudnessNamedOnly =
    "Loudness follows a named shape. Draw your own is available on controls that carry a curve.";
inline constexpr const char* kNoOscillatorToMove = "This sound has no oscillator to move.";
inline constexpr const char* kNoControl = "This lane has no control to move.";
inline constexpr const char* kSwitchesSettings =
    "This control switches between settings, so it cannot move over a note.";
inline constexpr const char* kNeverMoves = "This control is part of the instrument's voice and never moves.";
inline constexpr const char* kDrawOnCurvesOnly = "Draw your own is only available on controls that can carry a curve.";

// Envelope 0 is mod envelope 1, 1 mod envelope 2, 2 the amp envelope.
EnvelopeShape readEnvelope(const ParamStore& store, std::uint32_t envelope);
// The nine rows of an envelope with the shape's values, each held in its row's range.
std::vector<LaneValueEdit> envelopeEdits(std::uint32_t envelope, const EnvelopeShape& shape);
// Which oscillators sound (level above 0.001); oscillator 1 when none does.
AudibleSources audibleSources(const ParamStore& store);
std::vector<std::uint32_t> levelRows(const AudibleSources& audible);

bool isNamedShape(ShapeId shape);
// The shape's amp envelope with its times scaled by 0.1 + 0.9 x amount.
EnvelopeShape namedShapeCurve(ShapeId shape, float amount);
lumo::dsp::KnobMotionTrack buildKnobMotion(ShapeId shape, std::uint32_t row, float amount, float length);
// The first named shape (fall aside) whose attack, decay and release lie within
// a fifth and sustain within 0.05 of the envelope's; -1 for none or for any
// delay or hold.
ShapeId recogniseNamedShape(const EnvelopeShape& env, bool modBlock);
// A named shape (fall aside) as the lanes write it at an amount: its sustain
// and curves exactly, its times all scaled by 0.1 + 0.9 x amount (each held at
// the row's minimum). Shape -1 when the envelope is not such a writing.
struct ShapeReading {
    ShapeId shape = kShapeNone;
    float amount = 1.0f;
};
ShapeReading recogniseWrittenShape(const EnvelopeShape& env, bool modBlock);
ShapeId knobMotionShape(const lumo::dsp::KnobMotionTrack& track);
LaneState makeLaneState(LaneKey key, ShapeId shape);
// Plans one lane against a copy of the engine's routings, to which it appends
// every routing it plans so that later planning sees them in use.
LanePlan planLaneEdits(const LaneState& lane, std::vector<lumo::dsp::ModRouting>& routings,
                       const AudibleSources& audible);

class MovementLanes {
public:
    // `gestures`: the holder the value edits go through (the editor's, shared
    // with the sound model), null for one of its own, never held.
    MovementLanes(ParamStore* store, PatchEdits* edits, const SynthView* engine, HeldGestures* gestures = nullptr)
        : store_(store), edits_(edits), engine_(engine), ownGestures_(store),
          gestures_(gestures != nullptr ? gestures : &ownGestures_) {}
    MovementLanes(const MovementLanes&) = delete;
    MovementLanes& operator=(const MovementLanes&) = delete;

    // Loudness first, brightness second, then every other lane the sound has.
    std::vector<LaneState> listLanes() const;
    void addDriver(LaneKey key, std::uint32_t driverKind);
    void setLaneShape(const LaneState& lane, ShapeId shape);
    void setLaneAmount(const LaneState& lane, float amount);
    void removeDriver(const LaneState& lane, std::uint64_t index);
    // Stops a control lane moving (its knob motion and driver routings); the
    // loudness lane is left alone.
    void clearLane(const LaneState& lane);
    bool allLfosInUse() const;

private:
    const std::vector<lumo::dsp::ModRouting>& routings() const;
    void applyPlan(const LanePlan& plan);
    void applyValues(const std::vector<LaneValueEdit>& values);
    void setModulationLane(const LaneState& lane, ShapeId shape, float amount);
    LaneState controlLaneState(std::uint32_t row) const;
    std::vector<LaneDriver> laneDrivers(const std::vector<std::uint32_t>& rows) const;

    ParamStore* store_;
    PatchEdits* edits_;
    const SynthView* engine_;
    HeldGestures ownGestures_;
    HeldGestures* gestures_;
};

} // namespace lumo::instrument
