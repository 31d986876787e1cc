/*
 * Turns lane choices into parameter values, knob motions and modulation routings, and rebuilds
 * lanes from them for display. Planning works on plain data: planLaneEdits takes a lane, a copy of
 * the routings and the audible sources, and returns either a refusal or a complete plan.
 * MovementLanes feeds it from the store and the engine, then writes values through the gestures
 * and routings through the patch edits. Nothing about a lane is stored here, so reading back must
 * undo exactly what planning wrote. The shape tables, the 0.1 to 1 time scaling and the sign of a
 * routing's depth are therefore shared by both directions and have to change together.
 */
#include "plugin/core/simple/movement_lanes.h"

#include "engine/param_address.h"
#include "engine/param_table.h"
#include "presets/vocabulary/movement_plan.h"

#include <algorithm>
#include <cmath>

namespace lumo::instrument {

using lumo::dsp::KnobMotionPoint;
using lumo::dsp::KnobMotionTrack;
using lumo::dsp::ModRouting;
using R = ParamRow;

namespace {

constexpr std::uint32_t u(int row) { return static_cast<std::uint32_t>(row); }
constexpr std::uint32_t kNone = u(kNoParam);
constexpr std::uint32_t kModEnv1 = 4;
constexpr std::uint32_t kModEnv2 = 5;

// A NaN amount reads as 0.
float clamp01(float v) { return v >= 0.0f ? std::min(v, 1.0f) : 0.0f; }

// Outer index: 0 and 1 are the mod envelopes, 2 is the amp envelope. The inner order must match
// valuesOf and the argument order of env, because readEnvelope and envelopeEdits pair rows with
// fields purely by position.
constexpr std::array<std::array<int, 9>, 3> kEnvelopeRows = {{
    {R::modenv1_delay, R::modenv1_attack, R::modenv1_hold, R::modenv1_decay, R::modenv1_sustain,
     R::modenv1_release, R::modenv1_attack_curve, R::modenv1_decay_curve, R::modenv1_release_curve},
    {R::modenv2_delay, R::modenv2_attack, R::modenv2_hold, R::modenv2_decay, R::modenv2_sustain,
     R::modenv2_release, R::modenv2_attack_curve, R::modenv2_decay_curve, R::modenv2_release_curve},
    {R::amp_delay, R::amp_attack, R::amp_hold, R::amp_decay, R::amp_sustain, R::amp_release, R::amp_attack_curve,
     R::amp_decay_curve, R::amp_release_curve},
}};

std::array<float, 9> valuesOf(const EnvelopeShape& e) {
    return {e.delay, e.attack, e.hold, e.decay, e.sustain, e.release, e.attackCurve, e.decayCurve, e.releaseCurve};
}

// The driver kind a modulation source belongs to; -1 for none.
int driverOfSource(std::uint32_t source) {
    // Sources 4 and 5, the mod envelopes, fall through to -1. This keeps them out of the driver
    // lists and stops clearLane and removeDriver from deleting them.
    if (source <= 3) return static_cast<int>(kDriverWobble);
    if (source == 9) return static_cast<int>(kDriverVelocity);
    if (source == 10) return static_cast<int>(kDriverWheel);
    if (source == 19 || source == 20) return static_cast<int>(kDriverRandom);
    return -1;
}

bool isCurveControl(std::uint32_t row) {
    return std::find(curveControls.begin(), curveControls.end(), row) != curveControls.end();
}

// Both fields must match, so the loudness entry is found only with a key whose row is kNone.
const MovementLane* tableLane(LaneKey key) {
    for (const MovementLane& lane : movementLaneTable)
        if (lane.kind == key.kind && lane.row == key.row) return &lane;
    return nullptr;
}

bool isModEnvelope(std::uint32_t source) { return source == kModEnv1 || source == kModEnv2; }

bool contains(const std::vector<std::uint32_t>& rows, std::uint32_t row) {
    return std::find(rows.begin(), rows.end(), row) != rows.end();
}

// Starts from an empty plan, so values gathered before the refusal are dropped and a refused plan
// carries no edits.
LanePlan refuse(const char* message) {
    LanePlan plan;
    plan.refused = true;
    plan.message = message;
    return plan;
}

// The routings (and supporting values) of one driver onto every target row.
void planDriver(const LaneDriver& driver, const std::vector<std::uint32_t>& targets,
                std::vector<ModRouting>& routings, LanePlan& plan) {
    // A driver kind outside the four known ones is planned as a wobble.
    lumo::editor::MovementIntent intent = lumo::editor::kIntentWobble;
    switch (driver.kind) {
    case kDriverVelocity: intent = lumo::editor::kIntentFollowVelocity; break;
    case kDriverWheel: intent = lumo::editor::kIntentFollowModWheel; break;
    case kDriverRandom: intent = lumo::editor::kIntentHumanize; break;
    default: break;
    }
    // The plan is made for the first target and reused for the rest, so several oscillator levels
    // share one source and move together. The list must not be empty; planLaneEdits checks that
    // for loudness and passes exactly one row for a control.
    const lumo::editor::MovementPlan p = lumo::editor::planMovementIntent(intent, targets.front(), routings);
    if (p.setParam) {
        if (p.paramRow != kNone) plan.values.push_back({p.paramRow, p.paramValue});
        if (p.setFull && p.fullRow != kNone) plan.values.push_back({p.fullRow, 1.0f});
        for (const lumo::editor::ParamEdit& e : p.extraEdits) plan.values.push_back({e.row, e.value});
    }
    // The weight scales the planner's depth: a depth of 0.5 at weight 0.5 gives 0.25, and weights
    // above 1 add nothing.
    const float depth = p.depth * clamp01(driver.weight);
    for (const std::uint32_t row : targets) {
        ModRouting r;
        r.source = p.source;
        r.target = row;
        r.depth = depth;
        r.scope = p.scope;
        plan.routings.push_back(r);
        // Appended to the working list as well as the plan, so the next driver or lane planned
        // against it sees this source as taken.
        routings.push_back(r);
    }
}

EnvelopeShape env(float delay, float attack, float hold, float decay, float sustain, float release, float ac,
                  float dc, float rc) {
    return {delay, attack, hold, decay, sustain, release, ac, dc, rc};
}

bool close(float x, float y) {
    // The tolerance is a fifth of the larger value: 0.85 against 1.0 differs by 0.15 and passes,
    // while 0.001 against 0.0013 differs by 0.0003 and fails, as 0.00026 is allowed. The 0.0001
    // floor keeps a small tolerance when both values are near zero.
    return std::fabs(x - y) <= 0.2f * std::max({std::fabs(x), std::fabs(y), 0.0001f});
}

} // namespace

const std::array<MovementLane, 8> movementLaneTable = {{
    {"loudness", "Loudness", 0, kNone, 1.0f, 0.0f},
    {"brightness", "Brightness", 1, u(R::filt_cutoff), 0.35f, 1.0f},
    {"bite", "Bite", 1, u(R::filt_reso), 0.4f, 1.0f},
    {"tone_scan", "Tone Scan", 1, u(R::osc1_wt_pos), 0.6f, 2.5f},
    {"width", "Width", 1, u(R::osc1_detune), 0.3f, 2.0f},
    {"pitch", "Pitch", 1, u(R::osc1_tune), 0.25f, 0.12f},
    {"weight", "Weight", 1, u(R::sub_level), 0.4f, 1.0f},
    {"air", "Air", 1, u(R::noise_level), 0.4f, 1.5f},
}};

// Rise and fall share their envelopes; fall is told apart by its points and,
// on a mod envelope, by a negative routing depth.
const std::array<NamedShape, 5> namedShapeTable = {{
    {0, "swell", "Swell", "grows into the note", env(0, 0.8f, 0, 2.0f, 0.8f, 2.0f, -0.35f, 0, 0),
     env(0, 0.8f, 0, 1.2f, 0.6f, 1.5f, -0.35f, 0, 0), {{{0, 0, -0.35f}, {0.5f, 1, 0.35f}, {1, 0, 0}, {}}}, 3, 1.5f},
    {1, "pluck", "Pluck", "starts loud, falls away", env(0, 0.001f, 0, 0.4f, 0, 0.15f, 0, 0.7f, 0),
     env(0, 0.001f, 0, 0.25f, 0, 0.15f, 0, 0.7f, 0), {{{0, 1, 0.7f}, {0.35f, 0, 0}, {1, 0, 0}, {}}}, 3, 0.8f},
    {2, "gate", "Gate", "full while the key is down", env(0, 0.001f, 0, 0.001f, 1.0f, 0.02f, 0, 0, 0),
     env(0, 0.001f, 0, 0.001f, 1.0f, 0.01f, 0, 0, 0), {{{0, 1, 0}, {0.99f, 1, 0}, {1, 0, 0}, {}}}, 3, 0.5f},
    {3, "rise", "Rise", "climbs across the note and stays", env(0, 0.35f, 0, 0.5f, 1.0f, 0.4f, 0, 0, 0),
     env(0, 1.0f, 0, 0.001f, 1.0f, 0.5f, 0, 0, 0), {{{0, 0, 0.3f}, {1, 1, 0}, {}, {}}}, 2, 2.0f},
    {4, "fall", "Fall", "sinks across the note and stays", env(0, 0.35f, 0, 0.5f, 1.0f, 0.4f, 0, 0, 0),
     env(0, 1.0f, 0, 0.001f, 1.0f, 0.5f, 0, 0, 0), {{{0, 0, 0.3f}, {1, -1, 0}, {}, {}}}, 2, 2.0f},
}};

// Membership decides how a shape is carried: these rows get a knob motion, other rows a mod
// envelope routing. Keep the array size equal to the number of entries, since missing entries
// would be filled with 0 and turn row 0 into a curve control.
const std::array<std::uint32_t, 25> curveControls = {
    u(R::osc1_wt_pos), u(R::osc1_tune),   u(R::osc1_semi),    u(R::osc1_detune),  u(R::osc1_level),
    u(R::osc2_wt_pos), u(R::osc2_tune),   u(R::osc2_semi),    u(R::osc2_detune),  u(R::osc2_level),
    u(R::osc3_wt_pos), u(R::osc3_tune),   u(R::osc3_semi),    u(R::osc3_detune),  u(R::osc3_level),
    u(R::sub_level),   u(R::noise_level), u(R::noise_cutoff), u(R::filt_cutoff),  u(R::filt_reso),
    u(R::filt_drive),  u(R::filt2_cutoff), u(R::filt2_reso),  u(R::filt2_drive),  u(R::master_tune),
};

EnvelopeShape readEnvelope(const ParamStore& store, std::uint32_t envelope) {
    // An index above 2 is read as the amp envelope instead of running past the table.
    const auto& rows = kEnvelopeRows[std::min<std::uint32_t>(envelope, 2)];
    return env(store.get(rows[0]), store.get(rows[1]), store.get(rows[2]), store.get(rows[3]), store.get(rows[4]),
               store.get(rows[5]), store.get(rows[6]), store.get(rows[7]), store.get(rows[8]));
}

std::vector<LaneValueEdit> envelopeEdits(std::uint32_t envelope, const EnvelopeShape& shape) {
    const auto& rows = kEnvelopeRows[std::min<std::uint32_t>(envelope, 2)];
    const std::array<float, 9> values = valuesOf(shape);
    std::vector<LaneValueEdit> out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ParamDef& d = paramDefs[static_cast<std::size_t>(rows[i])];
        // Short times scaled by a low amount can drop below a row's minimum; the clamp lifts them
        // to it. recogniseWrittenShape applies the same floor when it reads the envelope back.
        out.push_back({u(rows[i]), std::clamp(values[i], d.min, d.max)});
    }
    return out;
}

AudibleSources audibleSources(const ParamStore& store) {
    AudibleSources a;
    a.osc1 = store.get(R::osc1_level) > 0.001f;
    a.osc2 = store.get(R::osc2_level) > 0.001f;
    a.osc3 = store.get(R::osc3_level) > 0.001f;
    a.sub = store.get(R::sub_level) > 0.001f;
    // With this fallback, levelRows never returns an empty list for a result of this function.
    if (!a.osc1 && !a.osc2 && !a.sub && !a.osc3) a.osc1 = true;
    return a;
}

std::vector<std::uint32_t> levelRows(const AudibleSources& audible) {
    std::vector<std::uint32_t> rows;
    if (audible.osc1) rows.push_back(u(R::osc1_level));
    if (audible.osc2) rows.push_back(u(R::osc2_level));
    if (audible.osc3) rows.push_back(u(R::osc3_level));
    if (audible.sub) rows.push_back(u(R::sub_level));
    return rows;
}

// Relies on the named ids being consecutive from swell to fall and equal to their positions in
// namedShapeTable, which callers index with them directly.
bool isNamedShape(ShapeId shape) { return shape >= kShapeSwell && shape <= kShapeFall; }

EnvelopeShape namedShapeCurve(ShapeId shape, float amount) {
    EnvelopeShape e = namedShapeTable[isNamedShape(shape) ? static_cast<std::size_t>(shape) : 0].amp;
    // At amount 0.5 the factor is 0.55, so swell's 0.8 s attack becomes 0.44 s. Sustain and curves
    // stay as they are, and recogniseWrittenShape depends on that to identify the shape.
    const float s = clamp01(amount) * 0.9f + 0.1f;
    e.delay *= s;
    e.attack *= s;
    e.hold *= s;
    e.decay *= s;
    e.release *= s;
    return e;
}

KnobMotionTrack buildKnobMotion(ShapeId shape, std::uint32_t row, float amount, float length) {
    KnobMotionTrack track;
    track.param = row;
    track.lengthSeconds = length;
    track.amount = amount;
    if (isNamedShape(shape)) {
        const NamedShape& named = namedShapeTable[static_cast<std::size_t>(shape)];
        // Copies just the first count points; the remaining entries of the four are padding and
        // would add false points at time 0.
        rebuildKnobMotion(track, std::vector<KnobMotionPoint>(named.points.begin(), named.points.begin() + named.count));
    } else {
        // Any other shape, such as drawn, begins as a flat line at zero. knobMotionShape reports
        // such a track as having no shape until some point moves more than 0.03 from zero.
        track.points = {{0, 0, 0}, {1, 0, 0}};
    }
    return track;
}

ShapeId recogniseNamedShape(const EnvelopeShape& e, bool modBlock) {
    if (e.delay > 0.001f || e.hold > 0.001f) return kShapeNone;
    for (const NamedShape& named : namedShapeTable) {
        // Fall has the same envelopes as rise, so an envelope alone can't tell them apart. Callers
        // that know the routing depth settle it by its sign.
        if (named.id == static_cast<std::uint32_t>(kShapeFall)) continue;
        const EnvelopeShape& ref = modBlock ? named.mod : named.amp;
        // Curves are not compared. Since times may be off by a fifth, a swell written at amount
        // 0.8 (factor 0.82) still matches, but one at 0.5 (factor 0.55) does not and is left to
        // recogniseWrittenShape.
        if (close(e.attack, ref.attack) && close(e.decay, ref.decay) && close(e.release, ref.release) &&
            std::fabs(e.sustain - ref.sustain) <= 0.05f)
            return static_cast<ShapeId>(named.id);
    }
    return kShapeNone;
}

ShapeReading recogniseWrittenShape(const EnvelopeShape& e, bool modBlock) {
    // What the planner wrote is exact: the shape's sustain and curves as they
    // stand, and its three times scaled by one factor, each held at the row's
    // minimum. An envelope set by hand meets all of that only by design, while
    // a loose match at a guessed amount names half the ordinary envelopes.
    constexpr float kLevelSlack = 0.01f;  // sustain and curves, as stored
    constexpr float kTimeSlack = 0.02f;   // relative, for the times
    if (e.delay > 0.001f || e.hold > 0.001f) return {};
    // Attack, decay and release rows share their minimum in all three envelopes.
    const float least = paramDefs[R::amp_attack].min;
    for (const NamedShape& named : namedShapeTable) {
        if (named.id == static_cast<std::uint32_t>(kShapeFall)) continue;
        const EnvelopeShape& ref = modBlock ? named.mod : named.amp;
        if (std::fabs(e.sustain - ref.sustain) > kLevelSlack || std::fabs(e.attackCurve - ref.attackCurve) > kLevelSlack ||
            std::fabs(e.decayCurve - ref.decayCurve) > kLevelSlack ||
            std::fabs(e.releaseCurve - ref.releaseCurve) > kLevelSlack)
            continue;
        // The factor follows from the shape's longest time, the one least
        // likely to have met the row's minimum.
        const std::array<std::pair<float, float>, 3> times = {
            {{e.attack, ref.attack}, {e.decay, ref.decay}, {e.release, ref.release}}};
        const auto longest = std::max_element(times.begin(), times.end(),
                                              [](const auto& a, const auto& b) { return a.second < b.second; });
        // If even the longest reference time is not above the row minimum, no scaling factor can
        // be derived from it.
        if (!(longest->second > least)) continue;
        // Example with swell's mod envelope: a release of 0.825 s against 1.5 s gives 0.55. Attack
        // must then be near 0.44 s and decay near 0.66 s, and the amount returned is (0.55 - 0.1)
        // / 0.9 = 0.5.
        const float s = longest->first / longest->second;
        // Written factors run from 0.1 to 1, widened here by the time slack to 0.098 and 1.02. The
        // negated form also rejects a NaN factor, and the clamp on the result absorbs the small
        // overshoot.
        if (!(s >= 0.1f * (1.0f - kTimeSlack) && s <= 1.0f + kTimeSlack)) continue;
        const bool same = std::all_of(times.begin(), times.end(), [&](const auto& t) {
            const float expected = std::max(t.second * s, least);
            return std::fabs(t.first - expected) <= kTimeSlack * expected;
        });
        if (same) return {static_cast<ShapeId>(named.id), std::clamp((s - 0.1f) / 0.9f, 0.0f, 1.0f)};
    }
    return {};
}

ShapeId knobMotionShape(const KnobMotionTrack& track) {
    // all_of is true for an empty list, so a track without points also counts as having no shape.
    const bool flat = std::all_of(track.points.begin(), track.points.end(),
                                  [](const KnobMotionPoint& p) { return std::fabs(p.value) <= 0.03f; });
    if (track.points.empty() || flat) return kShapeNone;
    for (const NamedShape& named : namedShapeTable) {
        if (named.count != track.points.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < named.count && same; ++i) {
            const KnobMotionPoint& a = named.points[i];
            const KnobMotionPoint& b = track.points[i];
            // Points are compared without the track's amount, so a named shape keeps its name at
            // any amount. Rise and fall can be told apart here, as their last points are 1 and -1.
            same = std::fabs(a.t - b.t) <= 0.03f && std::fabs(a.value - b.value) <= 0.03f &&
                   std::fabs(a.curve - b.curve) <= 0.03f;
        }
        if (same) return static_cast<ShapeId>(named.id);
    }
    return kShapeDrawn;
}

LaneState makeLaneState(LaneKey key, ShapeId shape) {
    LaneState lane;
    lane.key = key;
    lane.shape = shape;
    // A lane from the table keeps its own length whatever the shape. The named shape's length is
    // used just for rows outside it: a rise on filter drive lasts 2.0 s, on the cutoff 1.0 s.
    if (const MovementLane* row = tableLane(key)) {
        lane.id = row->id;
        lane.amount = row->defaultAmount;
        lane.length = row->length > 0.0f ? row->length : 1.0f;
        return lane;
    }
    lane.id = key.row < static_cast<std::uint32_t>(kParamCount) ? paramDefs[key.row].id : "lane";
    lane.amount = 0.35f;
    lane.length = 1.0f;
    if (isNamedShape(shape)) lane.length = namedShapeTable[static_cast<std::size_t>(shape)].length;
    return lane;
}

// Each refusal is returned before anything is appended to routings, so a refused lane leaves the
// caller's list unchanged. Keep new checks ahead of the first planDriver call.
LanePlan planLaneEdits(const LaneState& lane, std::vector<ModRouting>& routings, const AudibleSources& audible) {
    const float a = clamp01(lane.amount);
    LanePlan plan;
    if (lane.key.kind == 0) {
        if (lane.shape == kShapeDrawn) return refuse(kLoudnessNamedOnly);
        if (isNamedShape(lane.shape)) plan.values = envelopeEdits(2, namedShapeCurve(lane.shape, a));
        // The shape goes to the amp envelope and needs no target; drivers act on the oscillator
        // levels, so an empty target list matters only when there are drivers.
        if (!lane.drivers.empty()) {
            const std::vector<std::uint32_t> targets = levelRows(audible);
            if (targets.empty()) return refuse(kNoOscillatorToMove);
            for (const LaneDriver& d : lane.drivers) planDriver(d, targets, routings, plan);
        }
        return plan;
    }

    const std::uint32_t r = lane.key.row;
    if (r >= static_cast<std::uint32_t>(kParamCount)) return refuse(kNoControl);
    const std::vector<std::uint32_t> target = {r};
    // Curve controls are handled first and return here, so the parameter kind and modulatable
    // checks below apply only to the other rows.
    if (isCurveControl(r)) {
        if (lane.shape == kShapeDrawn) {
            KnobMotionTrack track;
            track.param = r;
            track.lengthSeconds = lane.length;
            track.amount = a;
            rebuildKnobMotion(track, lane.points);
            // When the rebuild leaves no points, the track becomes a flat line at zero with amount
            // 1 in place of the lane's, so the lane still has a track to carry it.
            if (track.points.empty()) {
                track.amount = 1.0f;
                track.points = {{0, 0, 0}, {1, 0, 0}};
            }
            plan.knobMotions.push_back(std::move(track));
        } else if (isNamedShape(lane.shape)) {
            plan.knobMotions.push_back(buildKnobMotion(lane.shape, r, a, lane.length));
        }
        for (const LaneDriver& d : lane.drivers) planDriver(d, target, routings, plan);
        return plan;
    }
    // The range test needs the stepped kinds to stay contiguous in ParamKind. A new switching kind
    // placed outside Integer to StutterMode would pass as a continuous control.
    const auto kind = static_cast<std::uint32_t>(paramDefs[r].kind);
    if (kind >= static_cast<std::uint32_t>(ParamKind::Integer) && kind <= static_cast<std::uint32_t>(ParamKind::StutterMode))
        return refuse(kSwitchesSettings);
    if (!lumo::dsp::ModMatrix::isModulatable(r)) return refuse(kNeverMoves);
    if (lane.shape == kShapeDrawn) return refuse(kDrawOnCurvesOnly);
    if (isNamedShape(lane.shape)) {
        // Looks at the list passed in, which includes routings planned earlier in the same run, so
        // two lanes planned in a row choose different envelopes while one is free.
        auto inUse = [&routings](std::uint32_t source) {
            return std::any_of(routings.begin(), routings.end(), [source](const ModRouting& m) { return m.source == source; });
        };
        // Mod envelope 1 unless it is routed, then 2 unless that is too, then 1 again.
        const std::uint32_t n = !inUse(kModEnv1) ? 0u : (!inUse(kModEnv2) ? 1u : 0u);
        EnvelopeShape e = namedShapeTable[static_cast<std::size_t>(lane.shape)].mod;
        // Same factor as in namedShapeCurve, applied to the mod envelope. The amount thus acts
        // twice, on the times here and on the routing depth below.
        const float s = 0.1f + 0.9f * a;
        e.delay *= s;
        e.attack *= s;
        e.hold *= s;
        e.decay *= s;
        e.release *= s;
        const std::vector<LaneValueEdit> edits = envelopeEdits(n, e);
        plan.values.insert(plan.values.end(), edits.begin(), edits.end());
        ModRouting m;
        m.source = n == 0 ? kModEnv1 : kModEnv2;
        m.target = r;
        // Fall uses rise's envelope with the depth reversed: at amount 0.35 the depth is -0.35.
        // controlLaneState relies on this sign to name the shape again.
        m.depth = lane.shape == kShapeFall ? -a : a;
        m.scope = 1;
        plan.routings.push_back(m);
        routings.push_back(m);
    }
    for (const LaneDriver& d : lane.drivers) planDriver(d, target, routings, plan);
    return plan;
}

// ---- MovementLanes ----

const std::vector<ModRouting>& MovementLanes::routings() const { return engine_->routings(); }

void MovementLanes::applyValues(const std::vector<LaneValueEdit>& values) {
    for (const LaneValueEdit& v : values) {
        // Row numbers index the parameter table, and a LaneValueEdit starts out with kNoParam, so
        // edits without a real row are skipped.
        if (v.row >= static_cast<std::uint32_t>(kParamCount)) continue;
        gestures_->write(static_cast<int>(v.row), v.value);
    }
}

void MovementLanes::applyPlan(const LanePlan& plan) {
    // Values go first, so the source is set up before a routing connects it. Knob motions are not
    // applied: addDriver plans without a shape and setModulationLane is called just for rows
    // outside curveControls, so neither plan holds one.
    applyValues(plan.values);
    for (const ModRouting& r : plan.routings) edits_->addModulation(r.source, r.target, r.depth, r.scope);
}

void MovementLanes::addDriver(LaneKey key, std::uint32_t driverKind) {
    if (key.kind != 0 && key.row == kNone) return;
    // Planned without a shape, so adding a driver leaves the lane's present envelope or knob
    // motion alone.
    LaneState lane = makeLaneState(key, kShapeNone);
    lane.drivers.push_back({driverKind, 1.0f});
    // The planner appends to the list it is given, so it works on a copy; the engine's own list
    // changes through the patch edits. A refused plan is dropped silently.
    std::vector<ModRouting> copy = routings();
    const LanePlan plan = planLaneEdits(lane, copy, audibleSources(*store_));
    if (!plan.refused) applyPlan(plan);
}

void MovementLanes::setLaneShape(const LaneState& lane, ShapeId shape) {
    if (lane.key.kind == 0) {
        // The amp envelope can't be removed, so choosing no shape for loudness changes nothing.
        if (shape == kShapeNone) return;
        applyValues(envelopeEdits(2, namedShapeCurve(shape, lane.amount)));
        return;
    }
    const std::uint32_t row = lane.key.row;
    if (row == kNone) return;
    if (isCurveControl(row)) {
        // Removes the curve but not the routings, so the lane's drivers keep moving the control.
        if (shape == kShapeNone) {
            edits_->removeKnobMotion(row);
            return;
        }
        edits_->drawKnobMotion(buildKnobMotion(shape, row, lane.amount, lane.length > 0.0f ? lane.length : 1.0f));
        return;
    }
    setModulationLane(lane, shape, lane.amount);
}

void MovementLanes::setLaneAmount(const LaneState& lane, float amount) {
    if (lane.key.kind == 0) {
        // The envelope is rebuilt from the shape table. An amp envelope that matched no shape is
        // left untouched, as there is no reference to scale.
        if (isNamedShape(lane.shape)) applyValues(envelopeEdits(2, namedShapeCurve(lane.shape, amount)));
        return;
    }
    const std::uint32_t row = lane.key.row;
    if (row == kNone) return;
    if (isCurveControl(row)) {
        for (const KnobMotionTrack& track : engine_->knobMotions()) {
            if (track.param != row) continue;
            // Copying the track keeps its points and length, so a drawn curve survives an amount
            // change. The return right after the edit avoids walking on through a list the edit
            // may have altered.
            KnobMotionTrack copy = track;
            copy.amount = clamp01(amount);
            edits_->drawKnobMotion(copy);
            return;
        }
        return;
    }
    setModulationLane(lane, lane.shape, amount);
}

void MovementLanes::setModulationLane(const LaneState& lane, ShapeId shape, float amount) {
    // Walks backwards because removing an entry shifts those after it, and re-reads the size since
    // the list can shrink during the loop. Removing before planning frees the envelope this
    // control held, so the planner can pick it again instead of finding it in use.
    for (std::size_t i = routings().size(); i-- > 0;) {
        if (i >= routings().size()) continue;
        const ModRouting& r = routings()[i];
        if (r.target == lane.key.row && isModEnvelope(r.source)) edits_->removeModulation(static_cast<std::uint32_t>(i));
    }
    if (shape == kShapeNone) return;
    LaneState planned = lane;
    planned.shape = shape;
    planned.amount = amount;
    // The drivers' routings are already in the engine and were not removed above; planning them
    // again would add them twice.
    planned.drivers.clear();
    std::vector<ModRouting> copy = routings();
    const LanePlan plan = planLaneEdits(planned, copy, audibleSources(*store_));
    if (!plan.refused) applyPlan(plan);
}

void MovementLanes::removeDriver(const LaneState& lane, std::uint64_t index) {
    if (index >= lane.drivers.size()) return;
    const int kind = static_cast<int>(lane.drivers[index].kind);
    // Loudness targets are the levels sounding now, the same rows listLanes reads its drivers
    // from. A routing onto a silent oscillator's level is not touched.
    const std::vector<std::uint32_t> targets =
        lane.key.kind == 0 ? levelRows(audibleSources(*store_)) : std::vector<std::uint32_t>{lane.key.row};
    for (std::size_t i = routings().size(); i-- > 0;) {
        if (i >= routings().size()) continue;
        const ModRouting& r = routings()[i];
        // Removes all matching routings, because laneDrivers merges them: LFO 1 and LFO 3 on one
        // control show as a single wobble, and both must go for it to disappear.
        if (driverOfSource(r.source) == kind && contains(targets, r.target))
            edits_->removeModulation(static_cast<std::uint32_t>(i));
    }
}

void MovementLanes::clearLane(const LaneState& lane) {
    if (lane.key.kind == 0) return;
    edits_->removeKnobMotion(lane.key.row);
    for (std::size_t i = routings().size(); i-- > 0;) {
        if (i >= routings().size()) continue;
        const ModRouting& r = routings()[i];
        // Requiring a driver kind spares mod envelope routings, which stay on the control.
        if (r.target == lane.key.row && driverOfSource(r.source) >= 0)
            edits_->removeModulation(static_cast<std::uint32_t>(i));
    }
}

bool MovementLanes::allLfosInUse() const {
    std::array<bool, 4> used{};
    // Sources 0 to 3 are the LFOs and index the array directly. One routing to any target is
    // enough to count an LFO as used.
    for (const ModRouting& r : routings())
        if (r.source <= 3) used[r.source] = true;
    return std::all_of(used.begin(), used.end(), [](bool b) { return b; });
}

std::vector<LaneDriver> MovementLanes::laneDrivers(const std::vector<std::uint32_t>& rows) const {
    std::vector<LaneDriver> drivers;
    for (const ModRouting& r : routings()) {
        const int kind = driverOfSource(r.source);
        if (kind < 0 || !contains(rows, r.target)) continue;
        const bool present = std::any_of(drivers.begin(), drivers.end(),
                                         [kind](const LaneDriver& d) { return d.kind == static_cast<std::uint32_t>(kind); });
        // Lists each kind once, in the order of its first routing. The weight is set to 1 and does
        // not reflect the routing's actual depth.
        if (!present) drivers.push_back({static_cast<std::uint32_t>(kind), 1.0f});
    }
    return drivers;
}

LaneState MovementLanes::controlLaneState(std::uint32_t row) const {
    LaneState lane = makeLaneState({1, row}, kShapeNone);
    const auto& motions = engine_->knobMotions();
    const auto track = std::find_if(motions.begin(), motions.end(), [row](const KnobMotionTrack& t) { return t.param == row; });
    // A knob motion takes precedence. Without one, mod envelopes are consulted just for rows that
    // can't carry a curve, matching where the planner puts shapes.
    if (track != motions.end()) {
        lane.shape = knobMotionShape(*track);
        lane.amount = track->amount;
        lane.length = track->lengthSeconds;
        lane.points = track->points;
    } else if (!isCurveControl(row)) {
        for (const ModRouting& r : routings()) {
            if (r.target != row || !isModEnvelope(r.source)) continue;
            const EnvelopeShape env = readEnvelope(*store_, r.source == kModEnv1 ? 0 : 1);
            lane.shape = recogniseNamedShape(env, true);
            // A shape written at less than full amount has its times scaled.
            if (lane.shape == kShapeNone) lane.shape = recogniseWrittenShape(env, true).shape;
            if (lane.shape == kShapeRise && r.depth < 0.0f) lane.shape = kShapeFall;
            // The planner writes the amount as the depth, so its magnitude gives the amount back,
            // while the sign has already been used to tell fall from rise. Only the first mod
            // envelope routing onto the row is read.
            lane.amount = std::fabs(r.depth);
            break;
        }
    }
    lane.drivers = laneDrivers({row});
    return lane;
}

std::vector<LaneState> MovementLanes::listLanes() const {
    std::vector<LaneState> lanes;
    const std::vector<std::uint32_t> levels = levelRows(audibleSources(*store_));

    LaneState loudness = makeLaneState({0, kNone}, kShapeNone);
    const EnvelopeShape amp = readEnvelope(*store_, 2);
    loudness.shape = recogniseNamedShape(amp, false);
    loudness.amount = 1.0f;
    if (isNamedShape(loudness.shape)) {
        const float d = namedShapeTable[static_cast<std::size_t>(loudness.shape)].amp.decay;
        // Inverts the time scaling: a pluck decay of 0.36 s against 0.4 s gives 0.9, hence an
        // amount of about 0.89. The guard avoids dividing by a zero reference decay.
        if (d > 0.00001f) loudness.amount = std::clamp((amp.decay / d - 0.1f) / 0.9f, 0.0f, 1.0f);
    }
    // A shape as the lanes wrote it gives its amount exactly, also where its
    // decay sits at the row's minimum (the gate), which the decay cannot tell.
    const ShapeReading written = recogniseWrittenShape(amp, false);
    // The exact reading replaces the loose one if that found nothing or the same shape. When the
    // two name different shapes, the loose match stands.
    if (isNamedShape(written.shape) && (loudness.shape == kShapeNone || loudness.shape == written.shape)) {
        loudness.shape = written.shape;
        loudness.amount = written.amount;
    }
    loudness.drivers = laneDrivers(levels);
    lanes.push_back(std::move(loudness));

    // Brightness is listed even if nothing moves it. The listed rows then prevent duplicates when
    // a control has both a knob motion and driver routings.
    std::vector<std::uint32_t> listed = {u(R::filt_cutoff)};
    lanes.push_back(controlLaneState(u(R::filt_cutoff)));
    for (const KnobMotionTrack& track : engine_->knobMotions()) {
        if (contains(listed, track.param)) continue;
        listed.push_back(track.param);
        lanes.push_back(controlLaneState(track.param));
    }
    // Mod envelopes are no drivers: a control that only they move is sound
    // design of the advanced pages, not a lane.
    for (const ModRouting& r : routings()) {
        // Driver routings onto sounding levels already appear under loudness. A level with its own
        // knob motion still gets a lane from the loop above, and so does a silent level that a
        // driver targets.
        if (driverOfSource(r.source) < 0 || contains(listed, r.target) || contains(levels, r.target)) continue;
        listed.push_back(r.target);
        lanes.push_back(controlLaneState(r.target));
    }
    return lanes;
}

} // namespace lumo::instrument
