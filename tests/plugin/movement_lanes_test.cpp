// Movement lanes: lane choices planned into values, knob motions and routings,
// applied to a live engine, read back, removed again and heard.
#include "plugin/core/simple/movement_lanes.h"

#include "engine/param_address.h"
#include "engine/param_table.h"
#include "simple_render.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace movement_lanes_test {

using namespace lumo::instrument;
using lumo::dsp::KnobMotionPoint;
using lumo::dsp::KnobMotionTrack;
using lumo::dsp::ModRouting;

constexpr std::uint32_t kNone = static_cast<std::uint32_t>(kNoParam);

namespace {

std::uint32_t row(const char* id) { return static_cast<std::uint32_t>(paramIndexForId(id)); }

struct Routing {
    std::uint32_t source;
    const char* target;
    float depth;
    std::uint32_t scope;
};

struct Value {
    std::string id;
    float value;
};

LaneState lane(std::uint32_t kind, const char* id, ShapeId shape, std::vector<std::uint32_t> drivers = {},
               float amount = -1.0f) {
    LaneState l = makeLaneState({kind, id == nullptr ? kNone : row(id)}, shape);
    for (const std::uint32_t d : drivers) l.drivers.push_back({d, 1.0f});
    if (amount >= 0.0f) l.amount = amount;
    return l;
}

std::vector<ModRouting> routingsOf(std::vector<Routing> rs) {
    std::vector<ModRouting> out;
    for (const Routing& r : rs) {
        ModRouting m;
        m.source = r.source;
        m.target = row(r.target);
        m.depth = r.depth;
        m.scope = r.scope;
        out.push_back(m);
    }
    return out;
}

// The mod envelope's values with its times scaled by 0.1 + 0.9 a, each held
// at its row's minimum.
std::vector<Value> modEnvelope(int n, const EnvelopeShape& e, float a) {
    const float s = 0.1f + 0.9f * a;
    const std::string prefix = n == 0 ? "modenv1_" : "modenv2_";
    const std::pair<const char*, float> fields[] = {
        {"delay", e.delay * s},   {"attack", e.attack * s}, {"hold", e.hold * s},
        {"decay", e.decay * s},   {"sustain", e.sustain},   {"release", e.release * s},
        {"attack_curve", e.attackCurve}, {"decay_curve", e.decayCurve}, {"release_curve", e.releaseCurve}};
    std::vector<Value> out;
    for (const auto& [field, v] : fields) {
        const std::string id = prefix + field;
        out.push_back({id, std::max(v, paramDefs[row(id.c_str())].min)});
    }
    return out;
}

struct LiveLanes {
    simple_test::Rig rig;
    lumo::instrument::SynthView view = rig.engine->view();
    MovementLanes lanes{&rig.store, &rig.edits(), &view};
    const std::vector<ModRouting>& routings() { return rig.synth().modMatrix().routings; }
    const std::vector<KnobMotionTrack>& motions() { return rig.synth().knobMotions(); }
    const LaneState* find(const std::vector<LaneState>& all, const char* id) {
        for (const LaneState& l : all)
            if (l.id == id) return &l;
        return nullptr;
    }
};

} // namespace

// What each lane choice plans on the default sound (only oscillator 1 sounds,
// no routings yet). Depths and LFO rates come from the movement intents.
TEST(MovementLanes, PlansOnTheDefaultSound) {
    const NamedShape& swell = namedShapeTable[0];
    const NamedShape& rise = namedShapeTable[3];
    struct Case {
        const char* name;
        LaneState lane;
        std::vector<Value> values;
        std::vector<Routing> routings;
        std::vector<KnobMotionPoint> motion;  // empty: no knob motion
        float motionAmount;
        float motionLength;
        const char* refusal;
    };
    const std::vector<Case> cases = {
        {"loudness wobble", lane(0, nullptr, kShapeNone, {kDriverWobble}),
         {{"lfo1_rate", 1.0f}, {"lfo1_depth", 1.0f}}, {{0, "osc1_level", 0.3f, 0}}, {}, 0, 0, nullptr},
        {"loudness pluck",
         lane(0, nullptr, kShapePluck),
         {{"amp_delay", 0}, {"amp_attack", 0.001f}, {"amp_hold", 0}, {"amp_decay", 0.4f}, {"amp_sustain", 0},
          {"amp_release", 0.15f}, {"amp_attack_curve", 0}, {"amp_decay_curve", 0.7f}, {"amp_release_curve", 0}},
         {}, {}, 0, 0, nullptr},
        {"loudness drawn", lane(0, nullptr, kShapeDrawn, {kDriverWobble}), {}, {}, {}, 0, 0, kLoudnessNamedOnly},
        {"brightness swell", lane(1, "filt_cutoff", kShapeSwell), {}, {},
         {{0, 0, -0.35f}, {0.5f, 1, 0.35f}, {1, 0, 0}}, 0.35f, 1.0f, nullptr},
        {"brightness velocity", lane(1, "filt_cutoff", kShapeNone, {kDriverVelocity}), {},
         {{9, "filt_cutoff", 0.5f, 2}}, {}, 0, 0, nullptr},
        {"pitch wheel and wobble", lane(1, "osc1_tune", kShapeNone, {kDriverWheel, kDriverWobble}),
         {{"lfo1_rate", 5.0f}, {"lfo1_depth", 1.0f}}, {{10, "osc1_tune", 0.05f, 0}, {0, "osc1_tune", 0.05f, 0}}, {},
         0, 0, nullptr},
        {"bite random", lane(1, "filt_reso", kShapeNone, {kDriverRandom}), {}, {{19, "filt_reso", 0.15f, 2}}, {}, 0,
         0, nullptr},
        {"tone scan rise", lane(1, "osc1_wt_pos", kShapeRise), {}, {}, {{0, 0, 0.3f}, {1, 1, 0}}, 0.6f, 2.5f,
         nullptr},
        {"pan rise", lane(1, "osc1_pan", kShapeRise), modEnvelope(0, rise.mod, 0.35f), {{4, "osc1_pan", 0.35f, 1}},
         {}, 0, 0, nullptr},
        {"pan fall", lane(1, "osc1_pan", kShapeFall), modEnvelope(0, rise.mod, 0.35f), {{4, "osc1_pan", -0.35f, 1}},
         {}, 0, 0, nullptr},
        {"pan swell at full amount", lane(1, "osc1_pan", kShapeSwell, {}, 1.0f), modEnvelope(0, swell.mod, 1.0f),
         {{4, "osc1_pan", 1.0f, 1}}, {}, 0, 0, nullptr},
        {"no control", lane(1, nullptr, kShapeSwell), {}, {}, {}, 0, 0, kNoControl},
        {"octave", lane(1, "osc1_octave", kShapeSwell), {}, {}, {}, 0, 0, kSwitchesSettings},
        {"filter type", lane(1, "filt_type", kShapeNone, {kDriverWobble}), {}, {}, {}, 0, 0, kSwitchesSettings},
        {"warmth", lane(1, "osc_warmth", kShapeSwell), {}, {}, {}, 0, 0, kNeverMoves},
        {"pan drawn", lane(1, "osc1_pan", kShapeDrawn), {}, {}, {}, 0, 0, kDrawOnCurvesOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ModRouting> routings;
        const LanePlan plan = planLaneEdits(c.lane, routings, AudibleSources{true, false, false, false});
        if (c.refusal != nullptr) {
            EXPECT_TRUE(plan.refused);
            EXPECT_STREQ(plan.message, c.refusal);
            EXPECT_TRUE(plan.values.empty() && plan.routings.empty() && plan.knobMotions.empty());
            EXPECT_TRUE(routings.empty());
            continue;
        }
        EXPECT_FALSE(plan.refused);
        EXPECT_STREQ(plan.message, "");
        ASSERT_EQ(plan.values.size(), c.values.size());
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            EXPECT_EQ(plan.values[i].row, row(c.values[i].id.c_str())) << c.values[i].id;
            EXPECT_NEAR(plan.values[i].value, c.values[i].value, 1e-6f) << c.values[i].id;
        }
        const std::vector<ModRouting> expected = routingsOf(c.routings);
        ASSERT_EQ(plan.routings.size(), expected.size());
        ASSERT_EQ(routings.size(), expected.size());  // the planner's copy sees them too
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(plan.routings[i].source, expected[i].source);
            EXPECT_EQ(plan.routings[i].target, expected[i].target);
            EXPECT_NEAR(plan.routings[i].depth, expected[i].depth, 1e-6f);
            EXPECT_EQ(plan.routings[i].scope, expected[i].scope);
            EXPECT_FALSE(plan.routings[i].audioRate);
        }
        if (c.motion.empty()) {
            EXPECT_TRUE(plan.knobMotions.empty());
        } else {
            ASSERT_EQ(plan.knobMotions.size(), 1u);
            const KnobMotionTrack& t = plan.knobMotions[0];
            EXPECT_EQ(t.param, c.lane.key.row);
            EXPECT_FLOAT_EQ(t.amount, c.motionAmount);
            EXPECT_FLOAT_EQ(t.lengthSeconds, c.motionLength);
            ASSERT_EQ(t.points.size(), c.motion.size());
            for (std::size_t i = 0; i < c.motion.size(); ++i) {
                EXPECT_FLOAT_EQ(t.points[i].t, c.motion[i].t);
                EXPECT_FLOAT_EQ(t.points[i].value, c.motion[i].value);
                EXPECT_FLOAT_EQ(t.points[i].curve, c.motion[i].curve);
            }
        }
    }
}

TEST(MovementLanes, PlanningSeesWhatIsAlreadyRouted) {
    // Both mod envelopes in use: a named shape reuses mod envelope 1.
    std::vector<ModRouting> routings = routingsOf({{4, "osc2_pan", 0.5f, 1}, {5, "osc3_pan", 0.5f, 1}});
    LanePlan plan = planLaneEdits(lane(1, "osc1_pan", kShapePluck), routings, AudibleSources{true, false, false, false});
    ASSERT_EQ(plan.routings.size(), 1u);
    EXPECT_EQ(plan.routings[0].source, 4u);
    EXPECT_EQ(plan.values.front().row, row("modenv1_delay"));
    // Only mod envelope 1 in use: the second takes the shape.
    routings = routingsOf({{4, "osc2_pan", 0.5f, 1}});
    plan = planLaneEdits(lane(1, "osc1_pan", kShapePluck), routings, AudibleSources{true, false, false, false});
    EXPECT_EQ(plan.routings[0].source, 5u);
    EXPECT_EQ(plan.values.front().row, row("modenv2_delay"));
    // LFO 1 in use: a wobble takes LFO 2 and sets its rate and depth.
    routings = routingsOf({{0, "osc2_pan", 0.5f, 0}});
    plan = planLaneEdits(lane(1, "filt_cutoff", kShapeNone, {kDriverWobble}), routings,
                         AudibleSources{true, false, false, false});
    EXPECT_EQ(plan.routings[0].source, 1u);
    EXPECT_EQ(plan.values[0].row, row("lfo2_rate"));
    EXPECT_EQ(plan.values[1].row, row("lfo2_depth"));
    // Loudness drivers reach every audible level row; a half-weight driver half the depth.
    LaneState loud = lane(0, nullptr, kShapeNone);
    loud.drivers = {{kDriverWheel, 0.5f}};
    routings.clear();
    plan = planLaneEdits(loud, routings, AudibleSources{true, true, false, true});
    ASSERT_EQ(plan.routings.size(), 3u);
    EXPECT_EQ(plan.routings[0].target, row("osc1_level"));
    EXPECT_EQ(plan.routings[1].target, row("osc2_level"));
    EXPECT_EQ(plan.routings[2].target, row("sub_level"));
    EXPECT_FLOAT_EQ(plan.routings[2].depth, 0.15f);
    // No level row at all (a record nobody filled): refused.
    plan = planLaneEdits(loud, routings, AudibleSources{});
    EXPECT_STREQ(plan.message, kNoOscillatorToMove);
    // A curve drawn with one point becomes a flat motion at amount 1.
    LaneState drawn = lane(1, "osc1_detune", kShapeDrawn, {}, 0.3f);
    drawn.points = {{0.4f, 0.8f, 0}};
    routings.clear();
    plan = planLaneEdits(drawn, routings, AudibleSources{true, false, false, false});
    ASSERT_EQ(plan.knobMotions.size(), 1u);
    EXPECT_EQ(plan.knobMotions[0].amount, 1.0f);
    ASSERT_EQ(plan.knobMotions[0].points.size(), 2u);
    EXPECT_EQ(plan.knobMotions[0].points[1].t, 1.0f);
    EXPECT_EQ(plan.knobMotions[0].points[1].value, 0.0f);
}

TEST(MovementLanes, ShapesAreRecognised) {
    EnvelopeShape pluckAmp = namedShapeTable[1].amp;
    EnvelopeShape delayed = pluckAmp;
    delayed.delay = 0.002f;
    EnvelopeShape held = namedShapeTable[0].amp;
    held.hold = 0.01f;
    EnvelopeShape nearSwell = namedShapeTable[0].amp;
    nearSwell.attack *= 1.15f;
    nearSwell.sustain += 0.04f;
    EnvelopeShape scaledRise = namedShapeTable[3].mod;  // times x 0.28, as amount 0.2 writes them
    scaledRise.attack *= 0.28f;
    scaledRise.decay = 0.001f;
    scaledRise.release *= 0.28f;
    EnvelopeShape farSwell = nearSwell;
    EnvelopeShape pluckHalf = namedShapeCurve(kShapePluck, 0.5f);
    pluckHalf.attack = 0.001f;  // the row's minimum, as the store holds it
    farSwell.sustain += 0.02f;
    EnvelopeShape scaledSwellStraight = namedShapeCurve(kShapeSwell, 0.5f);
    scaledSwellStraight.attackCurve = 0.0f;
    // Each case: what the loose match at full amount names, and what the
    // reading of a written shape names at which amount.
    const struct {
        const char* name;
        EnvelopeShape env;
        bool mod;
        ShapeId full;
        ShapeId written;
        float amount = 1.0f;
    } envelopes[] = {
        {"pluck", pluckAmp, false, kShapePluck, kShapePluck, 1.0f},
        {"pluck scaled below the attack row's minimum", namedShapeCurve(kShapePluck, 0.5f), false, kShapeNone,
         kShapeNone},
        {"pluck written at 0.5", pluckHalf, false, kShapeNone, kShapePluck, 0.5f},
        {"rise written at 0.2", scaledRise, true, kShapeNone, kShapeRise, 0.2f},
        {"swell at 0.5 with a straight attack", scaledSwellStraight, false, kShapeNone, kShapeNone},
        {"delayed", delayed, false, kShapeNone, kShapeNone},
        {"held", held, false, kShapeNone, kShapeNone},
        {"swell within tolerance", nearSwell, false, kShapeSwell, kShapeNone},
        {"sustain too far", farSwell, false, kShapeNone, kShapeNone},
        {"gate on a mod envelope", namedShapeTable[2].mod, true, kShapeGate, kShapeGate, 1.0f},
        {"rise on a mod envelope", namedShapeTable[4].mod, true, kShapeRise, kShapeRise, 1.0f},
        {"rise amp read as mod", namedShapeTable[3].amp, true, kShapeNone, kShapeNone},
    };
    for (const auto& c : envelopes) {
        EXPECT_EQ(recogniseNamedShape(c.env, c.mod), c.full) << c.name;
        const ShapeReading written = recogniseWrittenShape(c.env, c.mod);
        EXPECT_EQ(written.shape, c.written) << c.name;
        if (c.written != kShapeNone) {
            EXPECT_NEAR(written.amount, c.amount, 1e-4f) << c.name;
        }
    }

    const struct {
        const char* name;
        std::vector<KnobMotionPoint> points;
        ShapeId shape;
    } motions[] = {
        {"none", {}, kShapeNone},
        {"flat", {{0, 0.03f, 0}, {1, -0.02f, 0}}, kShapeNone},
        {"swell", {{0, 0, -0.35f}, {0.5f, 1, 0.35f}, {1, 0, 0}}, kShapeSwell},
        {"pluck nudged", {{0, 0.98f, 0.72f}, {0.37f, 0, 0}, {1, 0, 0}}, kShapePluck},
        {"fall", {{0, 0, 0.3f}, {1, -1, 0}}, kShapeFall},
        {"own curve", {{0, 0.5f, 0}, {1, -0.5f, 0}}, kShapeDrawn},
    };
    for (const auto& c : motions) {
        KnobMotionTrack t;
        t.points = c.points;
        EXPECT_EQ(knobMotionShape(t), c.shape) << c.name;
    }
}

TEST(MovementLanes, LaneStatesTakeTheTableOrTheShape) {
    const LaneState pitch = makeLaneState({1, row("osc1_tune")}, kShapeSwell);
    EXPECT_EQ(pitch.id, "pitch");
    EXPECT_FLOAT_EQ(pitch.amount, 0.25f);
    EXPECT_FLOAT_EQ(pitch.length, 0.12f);
    const LaneState loud = makeLaneState({0, kNone}, kShapeNone);
    EXPECT_EQ(loud.id, "loudness");
    EXPECT_FLOAT_EQ(loud.length, 1.0f);
    const LaneState pan = makeLaneState({1, row("osc1_pan")}, kShapePluck);
    EXPECT_EQ(pan.id, "osc1_pan");
    EXPECT_FLOAT_EQ(pan.amount, 0.35f);
    EXPECT_FLOAT_EQ(pan.length, 0.8f);
    EXPECT_EQ(makeLaneState({7, kNone}, kShapeNone).id, "lane");
}

TEST(MovementLanes, LanesApplyReadBackAndDoNotDuplicate) {
    LiveLanes t;
    MovementLanes& lanes = t.lanes;
    std::vector<LaneState> before = lanes.listLanes();
    ASSERT_EQ(before.size(), 2u);
    EXPECT_EQ(before[0].id, "loudness");
    EXPECT_EQ(before[1].id, "brightness");  // second even without motion or routing
    EXPECT_EQ(before[1].shape, kShapeNone);

    // Shapes chosen twice leave one knob motion and one envelope routing.
    for (int i = 0; i < 2; ++i) {
        lanes.setLaneShape(before[1], kShapeSwell);
        lanes.setLaneShape(makeLaneState({1, row("osc1_pan")}, kShapeNone), kShapeFall);
        lanes.setLaneShape(before[0], kShapePluck);
    }
    ASSERT_EQ(t.motions().size(), 1u);
    ASSERT_EQ(t.routings().size(), 1u);
    EXPECT_EQ(t.routings()[0].source, 4u);
    EXPECT_FLOAT_EQ(t.routings()[0].depth, -0.35f);

    // A wobble on oscillator 1's level is a driver of the loudness lane, not a lane.
    lanes.addDriver({0, kNone}, kDriverWobble);
    lanes.addDriver({1, row("filt_cutoff")}, kDriverVelocity);
    lanes.addDriver({1, kNone}, kDriverWobble);  // no control: ignored
    // The pan, moved by its mod envelope alone, is no lane until a driver moves it too.
    ASSERT_EQ(lanes.listLanes().size(), 2u);
    lanes.addDriver({1, row("osc1_pan")}, kDriverRandom);
    const std::vector<LaneState> after = lanes.listLanes();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0].shape, kShapePluck);
    EXPECT_FLOAT_EQ(after[0].amount, 1.0f);
    ASSERT_EQ(after[0].drivers.size(), 1u);
    EXPECT_EQ(after[0].drivers[0].kind, kDriverWobble);
    EXPECT_EQ(after[1].shape, kShapeSwell);
    EXPECT_FLOAT_EQ(after[1].amount, 0.35f);
    ASSERT_EQ(after[1].drivers.size(), 1u);
    EXPECT_EQ(after[1].drivers[0].kind, kDriverVelocity);
    EXPECT_EQ(after[2].id, "osc1_pan");
    EXPECT_EQ(after[2].shape, kShapeFall);  // the negative depth tells fall from rise
    EXPECT_FLOAT_EQ(after[2].amount, 0.35f);
    EXPECT_EQ(t.rig.store.get(row("lfo1_depth")), 1.0f);

    // Amounts: the knob motion's and the envelope routing's.
    lanes.setLaneAmount(after[1], 0.8f);
    lanes.setLaneAmount(after[2], 0.6f);
    lanes.setLaneAmount(after[0], 0.5f);
    const std::vector<LaneState> moved = lanes.listLanes();
    ASSERT_EQ(moved.size(), 3u);
    EXPECT_FLOAT_EQ(moved[1].amount, 0.8f);
    EXPECT_FLOAT_EQ(moved[2].amount, 0.6f);
    EXPECT_EQ(moved[2].shape, kShapeFall);
    EXPECT_NEAR(moved[0].amount, 0.5f, 1e-5f);
    EXPECT_EQ(moved[0].shape, kShapePluck);
    EXPECT_FALSE(lanes.allLfosInUse());

    // Each loudness shape written at a low amount reads back with that amount,
    // the gate too, whose attack and decay stay at the rows' minimum.
    for (const ShapeId shape : {kShapeSwell, kShapePluck, kShapeGate, kShapeRise}) {
        LaneState l = makeLaneState({0, kNone}, kShapeNone);
        l.amount = 0.3f;
        lanes.setLaneShape(l, shape);
        const LaneState back = lanes.listLanes()[0];
        EXPECT_EQ(back.shape, shape);
        EXPECT_NEAR(back.amount, 0.3f, 1e-4f) << shape;
    }
}

TEST(MovementLanes, RemovingLanesRestoresThePatch) {
    LiveLanes t;
    MovementLanes& lanes = t.lanes;
    lanes.addDriver({1, row("filt_reso")}, kDriverWheel);  // a lane that stays
    const Patch original = t.rig.edits().currentPatch();
    const LaneState loudness = lanes.listLanes()[0];
    const std::uint64_t ampBefore = t.rig.store.changeCount();
    lanes.setLaneShape(loudness, kShapeNone);  // the amp envelope stays as it is
    EXPECT_EQ(t.rig.store.changeCount(), ampBefore);
    lanes.clearLane(loudness);                 // ignored
    lanes.removeDriver(loudness, 0);           // no drivers: ignored
    EXPECT_EQ(t.routings().size(), 1u);

    const LaneState scan = makeLaneState({1, row("osc1_wt_pos")}, kShapeRise);
    lanes.setLaneShape(scan, kShapeRise);
    lanes.addDriver(scan.key, kDriverWobble);
    lanes.addDriver(scan.key, kDriverRandom);
    lanes.addDriver({1, row("osc1_pan")}, kDriverVelocity);
    lanes.setLaneShape(makeLaneState({1, row("osc1_pan")}, kShapeNone), kShapeSwell);
    lanes.addDriver({0, kNone}, kDriverWheel);
    ASSERT_EQ(t.routings().size(), 6u);
    ASSERT_EQ(t.motions().size(), 1u);

    std::vector<LaneState> all = lanes.listLanes();
    ASSERT_EQ(all.size(), 5u);  // loudness, brightness, tone scan, bite, osc1_pan
    const LaneState* loud = t.find(all, "loudness");
    ASSERT_EQ(loud->drivers.size(), 1u);
    lanes.removeDriver(*loud, 5);  // past the end: ignored
    lanes.removeDriver(*loud, 0);
    lanes.clearLane(*t.find(all, "tone_scan"));
    // Clearing a lane outside the curve controls keeps its envelope routing;
    // taking its shape away removes that too.
    const LaneState pan = *t.find(all, "osc1_pan");
    lanes.clearLane(pan);
    ASSERT_EQ(t.routings().size(), 2u);
    EXPECT_EQ(t.routings()[1].source, 4u);
    lanes.setLaneShape(pan, kShapeNone);

    const Patch restored = t.rig.edits().currentPatch();
    ASSERT_EQ(restored.modRoutings.size(), original.modRoutings.size());
    for (std::size_t i = 0; i < restored.modRoutings.size(); ++i) {
        EXPECT_EQ(restored.modRoutings[i].source, original.modRoutings[i].source);
        EXPECT_EQ(restored.modRoutings[i].target, original.modRoutings[i].target);
        EXPECT_EQ(restored.modRoutings[i].depth, original.modRoutings[i].depth);
    }
    EXPECT_TRUE(restored.knobMotions.empty());
    EXPECT_EQ(lanes.listLanes().size(), 3u);  // loudness, brightness and bite
}

// Envelopes and LFO settings as a sound designer makes them on the advanced
// pages: the simple mode names none of them as a shape of its own, and lists
// no lane for a control that only a mod envelope moves.
TEST(MovementLanes, OrdinarySettingsReadAsNoShape) {
    struct Lane {
        const char* id;
        std::vector<std::uint32_t> drivers;
    };
    const struct {
        const char* name;
        std::vector<Value> values;
        std::vector<Routing> routings;
        std::vector<std::uint32_t> loudnessDrivers;
        std::vector<Lane> lanes;  // after loudness and brightness, all of them steady
        std::vector<std::uint32_t> brightnessDrivers = {};
    } cases[] = {
        {"the default sound", {}, {}, {}, {}},
        {"soft pad: A 0.3 s, D 0.9 s, S 0.8, R 0.9 s",
         {{"amp_attack", 0.3f}, {"amp_decay", 0.9f}, {"amp_sustain", 0.8f}, {"amp_release", 0.9f}}, {}, {}, {}},
        // The swell's times at amount 0.5, its attack curve left straight.
        {"swell's times at half, straight attack",
         {{"amp_attack", 0.44f}, {"amp_decay", 1.1f}, {"amp_sustain", 0.8f}, {"amp_release", 1.1f}}, {}, {}, {}},
        // The pluck's times at amount 0.5, its decay curve left straight.
        {"pluck by hand",
         {{"amp_attack", 0.001f}, {"amp_decay", 0.22f}, {"amp_sustain", 0.0f}, {"amp_release", 0.0825f}}, {}, {}, {}},
        {"organ", {{"amp_attack", 0.005f}, {"amp_decay", 0.3f}, {"amp_sustain", 1.0f}, {"amp_release", 0.01f}}, {},
         {}, {}},
        // The rise's attack and release at amount 0.2, the decay left at its default.
        {"slow organ", {{"amp_attack", 0.07f}, {"amp_decay", 0.3f}, {"amp_sustain", 1.0f}, {"amp_release", 0.08f}},
         {}, {}, {}},
        {"long strings",
         {{"amp_attack", 1.2f}, {"amp_decay", 2.5f}, {"amp_sustain", 0.9f}, {"amp_release", 3.0f},
          {"amp_attack_curve", -0.35f}},
         {}, {}, {}},
        {"filter envelope on the pan",
         {{"modenv1_attack", 0.01f}, {"modenv1_decay", 0.4f}, {"modenv1_sustain", 0.2f}, {"modenv1_release", 0.3f}},
         {{4, "osc1_pan", 0.5f, 1}}, {}, {}},
        {"a slow mod envelope on the pan, played by velocity too",
         {{"modenv2_attack", 0.6f}, {"modenv2_decay", 1.0f}, {"modenv2_sustain", 0.5f}, {"modenv2_release", 1.2f}},
         {{5, "osc1_pan", 0.3f, 1}, {9, "osc1_pan", 0.2f, 2}}, {}, {{"osc1_pan", {kDriverVelocity}}}},
        {"an LFO on the cutoff", {{"lfo1_rate", 3.0f}, {"lfo1_depth", 0.7f}}, {{0, "filt_cutoff", 0.4f, 0}}, {}, {},
         {kDriverWobble}},
        {"an LFO on the pan, the second on the reverb", {{"lfo2_rate", 0.2f}},
         {{0, "osc1_pan", 0.3f, 0}, {1, "reverb_mix", 0.2f, 0}}, {},
         {{"osc1_pan", {kDriverWobble}}, {"reverb_mix", {kDriverWobble}}}},
        {"tremolo on oscillator 1", {{"lfo1_rate", 6.0f}}, {{0, "osc1_level", 0.2f, 0}}, {kDriverWobble}, {}},
    };
    auto kinds = [](const std::vector<LaneDriver>& drivers) {
        std::vector<std::uint32_t> out;
        for (const LaneDriver& d : drivers) out.push_back(d.kind);
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LiveLanes t;
        for (const Value& v : c.values) t.rig.store.set(static_cast<int>(row(v.id.c_str())), v.value);
        for (const ModRouting& r : routingsOf(c.routings)) t.rig.edits().addModulation(r.source, r.target, r.depth, r.scope);
        const std::vector<LaneState> all = t.lanes.listLanes();
        ASSERT_EQ(all.size(), 2u + c.lanes.size());
        for (const LaneState& l : all) EXPECT_EQ(l.shape, kShapeNone) << l.id;
        EXPECT_EQ(kinds(all[0].drivers), c.loudnessDrivers);
        EXPECT_EQ(kinds(all[1].drivers), c.brightnessDrivers);
        for (std::size_t i = 0; i < c.lanes.size(); ++i) {
            EXPECT_EQ(all[2 + i].id, c.lanes[i].id);
            EXPECT_EQ(kinds(all[2 + i].drivers), c.lanes[i].drivers) << c.lanes[i].id;
        }
    }
}

// Every shape the lanes write reads back with the amount it was written at,
// on the loudness lane (the amp envelope) and on a control that a mod
// envelope moves.
TEST(MovementLanes, ShapesWrittenAtPartialAmountsReadBack) {
    for (const ShapeId shape : {kShapeSwell, kShapePluck, kShapeGate, kShapeRise, kShapeFall})
        for (const float amount : {0.05f, 0.15f, 0.5f, 0.85f, 1.0f}) {
            SCOPED_TRACE("shape " + std::to_string(shape) + " at " + std::to_string(amount));
            LiveLanes t;
            // The loudness lane's fall is the rise's envelope: it reads as rise.
            LaneState loud = makeLaneState({0, kNone}, kShapeNone);
            loud.amount = amount;
            t.lanes.setLaneShape(loud, shape);
            t.lanes.addDriver({1, row("osc1_pan")}, kDriverWheel);
            LaneState pan = makeLaneState({1, row("osc1_pan")}, kShapeNone);
            pan.amount = amount;
            t.lanes.setLaneShape(pan, shape);
            const std::vector<LaneState> all = t.lanes.listLanes();
            ASSERT_EQ(all.size(), 3u);
            EXPECT_EQ(all[0].shape, shape == kShapeFall ? kShapeRise : shape);
            EXPECT_NEAR(all[0].amount, amount, 1e-4f);
            EXPECT_EQ(all[2].id, "osc1_pan");
            EXPECT_EQ(all[2].shape, shape);
            EXPECT_NEAR(all[2].amount, amount, 1e-6f);
        }
}

TEST(MovementLanes, AllFourLfosInUse) {
    LiveLanes t;
    const char* rows[] = {"filt_cutoff", "filt_reso", "osc1_pan", "osc2_pan"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(t.lanes.allLfosInUse()) << i;
        t.lanes.addDriver({1, row(rows[i])}, kDriverWobble);
    }
    EXPECT_TRUE(t.lanes.allLfosInUse());
}

// Rendered offline: a rise on the brightness lane opens the filter over the
// note, so the held note's second half is far brighter than the same note's
// without the lane.
TEST(MovementLanes, BrightnessLaneMovesTheFilterAudibly) {
    auto render = [](bool withLane) {
        LiveLanes t;
        t.rig.edits().chooseWavetable(0, "factory:saw");  // partials for the filter to open onto
        t.rig.store.set(static_cast<int>(row("filt_cutoff")), 1000.0f);
        if (withLane) {
            LaneState l = makeLaneState({1, row("filt_cutoff")}, kShapeNone);
            l.amount = 1.0f;
            t.lanes.setLaneShape(l, kShapeRise);
        }
        const std::vector<float> x = t.rig.holdNote(150);  // 0.8 s of a 1 s rise
        return simple_test::brightness(std::vector<float>(x.begin() + static_cast<std::ptrdiff_t>(x.size() / 2), x.end()));
    };
    const double still = render(false);
    const double moved = render(true);
    // Measured: about five times brighter.
    EXPECT_GT(moved, still * 2.5) << "without the lane " << still << ", with it " << moved;
}

// The loudness lane's pluck makes a held note die away; without it the note sustains.
TEST(MovementLanes, LoudnessLaneShapesTheNoteAudibly) {
    auto decay = [](bool withLane) {
        LiveLanes t;
        if (withLane) t.lanes.setLaneShape(makeLaneState({0, kNone}, kShapeNone), kShapePluck);
        const std::vector<float> x = t.rig.holdNote(150);
        const std::size_t n = x.size();
        return simple_test::rms(x, n * 4 / 5, n) / simple_test::rms(x, n / 50, n / 10);
    };
    const double sustained = decay(false);
    const double plucked = decay(true);
    EXPECT_GT(sustained, 0.3);
    EXPECT_LT(plucked, sustained * 0.1) << "sustained " << sustained << ", plucked " << plucked;
}

} // namespace movement_lanes_test
} // namespace
