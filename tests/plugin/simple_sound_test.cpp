// The simple sound model: choices planned into parameter rows, written as
// gestures only where they differ, saved and restored through the simple-mode
// block, and heard in an offline render.
#include "plugin/core/simple/simple_sound.h"

#include "engine/param_address.h"
#include "engine/param_table.h"
#include "engine/params.h"
#include "simple_render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace {
namespace simple_sound_test {

using namespace lumo::instrument;

namespace {

// Stays signed here, unlike ParamValue::row, because the tests pass it to the store and keep it in
// sets of int; valueIn casts where the two meet.
int row(const char* id) { return paramIndexForId(id); }

// Patch edits that only remember the wavetable choices.
class RecordingEdits final : public PatchEdits {
public:
    // Pairs of oscillator number and reference, in call order. The reference is kept as a
    // std::string, since the string_view passed in may not outlive the call.
    std::vector<std::pair<std::uint32_t, std::string>> wavetables;

    // This and the empty overrides below let the tests run without an engine: what a choice does
    // shows up only in the store and in the list above.
    Patch currentPatch() override { return {}; }
    void setLfoShape(std::uint32_t, const DrawnShape&) override {}
    void setVolumeShape(const DrawnShape&) override {}
    void setMseg(std::uint32_t, const lumo::dsp::Mseg&) override {}
    void addModulation(std::uint32_t, std::uint32_t, float, std::uint32_t) override {}
    void removeModulation(std::uint32_t) override {}
    void setModulationDepth(std::uint32_t, float) override {}
    void setModulationLag(std::uint32_t, float) override {}
    void setModulationAudioRate(std::uint32_t, bool) override {}
    void drawKnobMotion(const lumo::dsp::KnobMotionTrack&) override {}
    void removeKnobMotion(std::uint32_t) override {}
    void chooseWavetable(std::uint32_t osc, std::string_view ref) override { wavetables.emplace_back(osc, ref); }
    void importWavetable(std::uint32_t, const ImportedAudio&) override {}
    void importSample(std::uint32_t, const ImportedAudio&) override {}
    void setScript(std::string_view) override {}
    void applyPatch(const Patch&, const ImportMap&) override {}
};

// One sound model on its own store. The members' order matters: sound is given the addresses of
// store and edits, so both must be built before it and destroyed after it. For the same reason a
// Model should stay where it was built, as a copy's sound would point into the original.
struct Model {
    ParamStore store;
    RecordingEdits edits;
    SimpleSound sound{&store, &edits};

    // A snapshot of every row, taken before a change so that changedSince can find what moved,
    // including rows the test did not think of.
    std::array<float, kParamCount> values() const {
        std::array<float, kParamCount> v{};
        for (int r = 0; r < kParamCount; ++r) v[static_cast<std::size_t>(r)] = store.get(r);
        return v;
    }
    // Rows whose value the store holds now differs from `before`.
    std::set<int> changedSince(const std::array<float, kParamCount>& before) const {
        std::set<int> rows;
        // Exact comparison is intended: a row counts as changed even when it moves by the smallest
        // step a float can take.
        for (int r = 0; r < kParamCount; ++r)
            if (store.get(r) != before[static_cast<std::size_t>(r)]) rows.insert(r);
        return rows;
    }
    // Drains the store's change queue, returning the rows of the value changes.
    std::vector<int> drainValueRows() {
        // Repeated rows are kept, so the length of the result is the number of value writes and
        // not just the number of rows touched. Draining empties the queue, so a second call
        // reports only what was written since the first.
        std::vector<int> rows;
        ParamChange c;
        while (store.pop(c))
            if (c.kind == ParamChangeKind::Value) rows.push_back(static_cast<int>(c.param));
        return rows;
    }
};

// Throws on an unknown id, since there is no sensible entry to refer to; the exception ends the
// test as a failure.
const SimpleEffectEntry& effect(const char* id) {
    for (const SimpleEffectEntry& e : simpleEffects())
        if (e.id == std::string(id)) return e;
    throw std::runtime_error("no effect");
}

// Builds the choice in field order: name, on, amount, position. The id is not checked, which lets
// a test pass an unknown effect on purpose.
SimpleEffect pick(const char* id, bool on, float amount, float position) { return {id, on, amount, position}; }

float valueIn(const std::vector<ParamValue>& values, int r) {
    for (const ParamValue& v : values)
        if (v.row == static_cast<std::uint32_t>(r)) return v.value;
    // NaN equals nothing and lies near nothing, so a missing row fails whichever comparison the
    // caller makes.
    return std::numeric_limits<float>::quiet_NaN();
}

const CharacterMap& mapOf(const char* key) {
    for (const CharacterMapEntry& e : characterMaps())
        if (e.key == key) return e.map;
    throw std::runtime_error("no map");
}

} // namespace

// Position p runs over the steps evenly: with five steps x = 4p, its whole part picks the step and
// the remainder t blends towards the next one. Continuous rows are interpolated, choice rows
// switch at t = 0.5, and whole-number rows are rounded. Positions outside 0 to 1 are clamped, and
// NaN counts as 0.
TEST(SimpleSound, CharacterPositionsBetweenSteps) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* map;
        float p;
        // Only the rows named here are checked, which is why the out-of-range cases can get by
        // with the cutoff alone.
        std::vector<std::pair<const char*, float>> values;
    };
    const Case cases[] = {
        // x = 4p: 0.5 lands on the third step (Warm) exactly.
        {"tone", 0.5f, {{"filt_type", 2}, {"filt_cutoff", 5000}, {"filt_reso", 0.15f}}},
        // x = 1.5 between Clear and Warm: the choice row takes Warm's at t = 0.5.
        {"tone", 0.375f, {{"filt_type", 2}, {"filt_cutoff", 7500}, {"filt_reso", 0.125f}}},
        // x = 1.2: a fifth of the way from Clear to Warm.
        {"tone", 0.3f, {{"filt_type", 1}, {"filt_cutoff", 9000}, {"filt_reso", 0.11f}}},
        {"tone", 0.0f, {{"filt_type", 1}, {"filt_cutoff", 16000}, {"filt_reso", 0.3f}}},
        {"tone", 1.0f, {{"filt_type", 2}, {"filt_cutoff", 800}, {"filt_reso", 0.35f}}},
        {"tone", 7.0f, {{"filt_cutoff", 800}}},
        {"tone", -1.0f, {{"filt_cutoff", 16000}}},
        {"tone", kNaN, {{"filt_cutoff", 16000}}},
        // x = 2.4: 4 + 4 x 0.4 = 5.6 rounds to 6 voices; 15 + 10 x 0.4 = 19 cents.
        {"density", 0.6f, {{"osc1_unison", 6}, {"osc1_detune", 19}}},
        // x = 0.5: 1.5 rounds away from zero.
        {"density", 0.125f, {{"osc1_unison", 2}, {"osc1_detune", 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.map) + " at " + std::to_string(c.p));
        // Plans the edits without a store, so the arithmetic is tested apart from the writing of
        // rows.
        const std::vector<ParamValue> edits = characterStepEdits(mapOf(c.map), c.p);
        for (const auto& [id, value] : c.values) EXPECT_NEAR(valueIn(edits, row(id)), value, 1e-3f) << id;
    }
}

TEST(SimpleSound, OrderRowsSwitchHalfwayAndValuesStayInRange) {
    CharacterMap map;
    // Two steps, so x equals p and t is the position itself. The second resonance, 5, is
    // deliberately out of range to exercise the clamp.
    map.steps = {{"a", {{static_cast<std::uint32_t>(ParamRow::fx_chain_order), 1.0f},
                        {static_cast<std::uint32_t>(ParamRow::filt_reso), 0.5f}}, {}},
                 {"b", {{static_cast<std::uint32_t>(ParamRow::fx_chain_order), 3.0f},
                        {static_cast<std::uint32_t>(ParamRow::filt_reso), 5.0f}}, {}}};
    // Blending would give 1 + 2 x 0.49 = 1.98, which rounds to order 2, a value neither step asks
    // for. The row must therefore hold the first step's order until halfway.
    EXPECT_EQ(valueIn(characterStepEdits(map, 0.49f), ParamRow::fx_chain_order), 1.0f);
    EXPECT_EQ(valueIn(characterStepEdits(map, 0.5f), ParamRow::fx_chain_order), 3.0f);
    // 0.5 + 4.5 x 0.9 = 4.55, beyond the row's maximum.
    EXPECT_EQ(valueIn(characterStepEdits(map, 0.9f), ParamRow::filt_reso), paramDefs[ParamRow::filt_reso].max);
    // With a single step there is no neighbour to blend with: its two rows come back whatever the
    // position.
    map.steps.resize(1);
    EXPECT_EQ(characterStepEdits(map, 0.9f).size(), 2u);
    map.steps.clear();
    EXPECT_TRUE(characterStepEdits(map, 0.5f).empty());
}

// Each control moved across its range from the reset state changes exactly the
// rows it owns (some of them at least, none outside).
TEST(SimpleSound, EachControlMovesItsRowsAndNothingElse) {
    // A row in allowed but not in moved may stay put without failing, which suits rows whose new
    // value can coincide with the one after a reset.
    struct Case {
        const char* name;
        std::function<void(SimpleSound&)> change;
        std::vector<const char*> allowed;  // rows the change may move
        std::vector<const char*> moved;    // rows it must move
    };
    // Warm, Dark and Murky share filter type 2, so "tone dark" does not demand that filt_type
    // move. "Sound map harsh" keeps brightness at 0.5, the neutral point, so that only harshness
    // acts. The unknown names have empty lists: they must change nothing at all.
    const Case cases[] = {
        {"tone", [](SimpleSound& s) { s.setCharacter("tone", 0.0f); }, {"filt_type", "filt_cutoff", "filt_reso"},
         {"filt_type", "filt_cutoff", "filt_reso"}},
        {"tone dark", [](SimpleSound& s) { s.setCharacter("tone", 1.0f); }, {"filt_type", "filt_cutoff", "filt_reso"},
         {"filt_cutoff", "filt_reso"}},
        {"density", [](SimpleSound& s) { s.setCharacter("density", 1.0f); }, {"osc1_unison", "osc1_detune"},
         {"osc1_unison", "osc1_detune"}},
        {"unknown character", [](SimpleSound& s) { s.setCharacter("movement", 1.0f); }, {}, {}},
        {"sound map bright",
         [](SimpleSound& s) { s.setSoundMap(1.0f, 0.0f); },
         {"filt_cutoff", "eq_high_gain", "filt_reso", "dist_drive", "filt_drive"},
         {"filt_cutoff", "eq_high_gain"}},
        {"sound map harsh",
         [](SimpleSound& s) { s.setSoundMap(0.5f, 1.0f); },
         {"filt_cutoff", "eq_high_gain", "filt_reso", "dist_drive", "filt_drive"},
         {"filt_reso", "dist_drive", "filt_drive"}},
        {"space on", [](SimpleSound& s) { s.setEffect(pick("space", true, 0.9f, 1.0f)); },
         {"reverb_bypass", "reverb_mix", "reverb_size", "reverb_damp", "reverb_pre_delay"},
         {"reverb_bypass", "reverb_mix", "reverb_size", "reverb_damp", "reverb_pre_delay"}},
        {"echo", [](SimpleSound& s) { s.setEffect(pick("echo", true, 0.5f, 0.0f)); },
         {"delay_bypass", "delay_mix", "delay_time_l", "delay_time_r", "delay_feedback"},
         {"delay_bypass", "delay_mix", "delay_time_l", "delay_time_r", "delay_feedback"}},
        {"width", [](SimpleSound& s) { s.setEffect(pick("width", true, 1.0f, 1.0f)); },
         {"chorus_bypass", "chorus_mix", "chorus_rate", "chorus_depth"}, {"chorus_bypass", "chorus_mix"}},
        {"sweep", [](SimpleSound& s) { s.setEffect(pick("sweep", true, 1.0f, 1.0f)); },
         {"phaser_bypass", "phaser_mix", "phaser_rate", "phaser_depth", "phaser_feedback"}, {"phaser_bypass"}},
        {"jet", [](SimpleSound& s) { s.setEffect(pick("jet", true, 1.0f, 1.0f)); },
         {"flanger_bypass", "flanger_mix", "flanger_rate", "flanger_depth", "flanger_feedback"}, {"flanger_bypass"}},
        {"wobble", [](SimpleSound& s) { s.setEffect(pick("wobble_filter", true, 1.0f, 1.0f)); },
         {"autofilter_bypass", "autofilter_mix", "autofilter_rate", "autofilter_depth", "autofilter_reso"},
         {"autofilter_bypass"}},
        {"warmth", [](SimpleSound& s) { s.setEffect(pick("warmth", true, 1.0f, 1.0f)); },
         {"tape_bypass", "tape_mix", "tape_drive", "tape_wow", "tape_flutter", "tape_tone"}, {"tape_bypass"}},
        {"grit", [](SimpleSound& s) { s.setEffect(pick("grit", true, 1.0f, 1.0f)); },
         {"dist_bypass", "dist_mix", "dist_drive", "dist_mode"}, {"dist_bypass", "dist_drive", "dist_mode"}},
        {"glue", [](SimpleSound& s) { s.setEffect(pick("glue", true, 1.0f, 1.0f)); },
         {"mbsat_bypass", "mbsat_mix", "mbsat_low_drive", "mbsat_mid_drive", "mbsat_high_drive"}, {"mbsat_bypass"}},
        {"pump", [](SimpleSound& s) { s.setEffect(pick("pump", true, 1.0f, 1.0f)); },
         {"volshaper_bypass", "volshaper_mix", "volshaper_division"}, {"volshaper_bypass", "volshaper_division"}},
        // Bright: -2, 0, +4 dB; no mix row.
        {"tone shape", [](SimpleSound& s) { s.setEffect(pick("tone_shape", true, 0.7f, 2.0f / 3.0f)); },
         {"eq_bypass", "eq_low_gain", "eq_mid_gain", "eq_high_gain"}, {"eq_bypass", "eq_low_gain", "eq_high_gain"}},
        // Off, but its variant moves.
        {"grit off", [](SimpleSound& s) { s.setEffect(pick("grit", false, 0.5f, 1.0f)); },
         {"dist_bypass", "dist_drive", "dist_mode"}, {"dist_drive", "dist_mode"}},
        {"unknown effect", [](SimpleSound& s) { s.setEffect(pick("chorus", true, 1.0f, 1.0f)); }, {}, {}},
        {"timbre bell stab", [](SimpleSound& s) { s.chooseTimbre(4, 1); },
         {"osc1_wt_pos", "sub_level", "noise_level", "osc2_level", "fm_mode", "fm_depth", "osc2_semi", "amp_attack",
          "amp_decay", "amp_sustain", "amp_release"},
         {"osc1_wt_pos", "osc2_level", "fm_mode", "fm_depth", "osc2_semi", "amp_attack", "amp_decay", "amp_sustain",
          "amp_release"}},
        {"timbre noise wash", [](SimpleSound& s) { s.chooseTimbre(3, 0); },
         {"osc1_wt_pos", "sub_level", "noise_level", "osc2_level"}, {"noise_level"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh model per case, so no choice made by an earlier case can mask or add a change.
        Model m;
        m.sound.resetAll();
        // Taken after the reset, because the reset itself may write rows. The queue is drained
        // next for the same reason: what it holds at the end then comes from the change alone.
        const auto before = m.values();
        m.drainValueRows();
        c.change(m.sound);
        const std::set<int> changed = m.changedSince(before);
        std::set<int> allowed;
        for (const char* id : c.allowed) allowed.insert(row(id));
        // First nothing outside the allowed rows, then, on the line after, that the required ones
        // did move. Without the second check a control that did nothing would pass.
        for (const int r : changed) EXPECT_TRUE(allowed.count(r)) << paramDefs[static_cast<std::size_t>(r)].id;
        for (const char* id : c.moved) EXPECT_TRUE(changed.count(row(id))) << id;
        // One gesture per changed row, nothing for the rows already right.
        const std::vector<int> written = m.drainValueRows();
        // Comparing sets shows that no write left its row at the old value and that no row changed
        // without a queued write.
        EXPECT_EQ(std::set<int>(written.begin(), written.end()), changed);
        // The sets hide repeats, so the count is compared too: a row written twice in one change
        // would make written longer than changed.
        EXPECT_EQ(written.size(), changed.size());
    }
}

TEST(SimpleSound, SoundMapScalesTheToneAndTheToneShape) {
    Model m;
    m.sound.setEffect(pick("tone_shape", true, 0.0f, 1.0f));  // Scooped: high +4 dB
    // No character has been set, yet the cutoff is 5000, the value of the Warm step in the middle
    // of the tone map. It is the base that the brightness factors below multiply.
    const float cutoff = m.store.get(row("filt_cutoff"));
    EXPECT_EQ(cutoff, 5000.0f);
    EXPECT_EQ(m.store.get(row("eq_high_gain")), 4.0f);
    // The bypass row has the opposite sense to the on flag: 0 means the effect is heard.
    EXPECT_EQ(m.store.get(row("eq_bypass")), 0.0f);
    struct Case {
        float b;
        float cutoff, high;
    };
    // cutoff x 2^((b - 0.5) x 4); high gain + (8b - 4).
    const Case cases[] = {{1.0f, 20000.0f, 8.0f}, {0.0f, 1250.0f, 0.0f}, {0.75f, 5000.0f * std::sqrt(2.0f) * std::sqrt(2.0f), 6.0f}};
    // With base cutoff 5000 and high gain 4, brightness 1 gives 5000 x 4 = 20000 and 4 + 4 = 8; 0
    // gives 5000 / 4 = 1250 and 4 - 4 = 0; 0.75 gives 5000 x 2 = 10000 and 4 + 2 = 6. Each pass
    // must start from the base again: scaling the stored cutoff instead would turn 20000 into 5000
    // on the second pass.
    for (const Case& c : cases) {
        m.sound.setSoundMap(c.b, 0.0f);
        // The expected cutoff is capped at the row's maximum, as a planned value never leaves the
        // range in the parameter table.
        EXPECT_NEAR(m.store.get(row("filt_cutoff")), std::min(c.cutoff, paramDefs[row("filt_cutoff")].max), 0.5f) << c.b;
        EXPECT_NEAR(m.store.get(row("eq_high_gain")), c.high, 1e-4f) << c.b;
    }
    // Harshness 1: drive set to 0.5, resonance raised by 0.45 over the tone's 0.15.
    m.sound.setSoundMap(0.5f, 1.0f);
    // Brightness 0.5 makes the cutoff factor 1 and the gain offset 0, so these two rows show
    // harshness alone.
    EXPECT_FLOAT_EQ(m.store.get(row("filt_drive")), 0.5f);
    EXPECT_FLOAT_EQ(m.store.get(row("filt_reso")), 0.6f);
}

TEST(SimpleSound, TimbreSetsItsWavetableAndRowsAndKeepsLaterEnvelopeEdits) {
    Model m;
    m.sound.chooseTimbre(4, 0);  // FM Bass / Kick Bass
    // One choice makes one wavetable call, for oscillator 0. The size is asserted first because
    // the next lines read the entry.
    ASSERT_EQ(m.edits.wavetables.size(), 1u);
    EXPECT_EQ(m.edits.wavetables[0].first, 0u);
    EXPECT_EQ(m.edits.wavetables[0].second, "factory:sine");
    EXPECT_EQ(m.sound.timbreCategory(), "FM Bass");
    EXPECT_EQ(m.sound.timbreName(), "Kick Bass");
    ASSERT_NE(m.sound.currentTimbre(), nullptr);
    EXPECT_FLOAT_EQ(m.store.get(row("amp_decay")), 0.2f);
    EXPECT_FLOAT_EQ(m.store.get(row("amp_sustain")), 0.1f);
    EXPECT_FLOAT_EQ(m.store.get(row("sub_level")), 0.8f);
    EXPECT_FLOAT_EQ(m.store.get(row("fm_depth")), 0.6f);
    EXPECT_EQ(m.store.get(row("fm_mode")), 1.0f);
    EXPECT_EQ(m.store.get(row("osc2_level")), 0.0f);

    // Edits made elsewhere: the envelope stays, the timbre's FM is put back.
    m.store.set(row("amp_decay"), 1.5f);
    // 0.1 is neither the timbre's 0.6 nor a value the sound model would plan, so the check below
    // can tell whether the row was rewritten.
    m.store.set(row("fm_depth"), 0.1f);
    // Changing the tone plans the other choices again as well. fm_depth belongs to that plan and
    // returns to 0.6, while the envelope rows are written when the timbre is chosen and then left
    // to the user, so the decay stays at 1.5.
    m.sound.setCharacter("tone", 0.2f);
    EXPECT_FLOAT_EQ(m.store.get(row("amp_decay")), 1.5f);
    EXPECT_FLOAT_EQ(m.store.get(row("fm_depth")), 0.6f);

    // Sub Bass has no brightness map: the sound map leaves the table position alone.
    m.sound.chooseTimbre(2, 0);
    // Full brightness would move the position of a timbre that has a map; here the row must stay
    // at 0.
    m.sound.setSoundMap(1.0f, 0.0f);
    EXPECT_EQ(m.store.get(row("osc1_wt_pos")), 0.0f);
    // Stack's map 0, 0.2, 0.5, 0.7, 1.0 read at 0.6: 0.5 + 0.2 x 0.4.
    m.sound.chooseTimbre(0, 0);
    // Five map entries are read like five steps: 4 x 0.6 = 2.4 lies between the third entry, 0.5,
    // and the fourth, 0.7, with t = 0.4.
    m.sound.setSoundMap(0.6f, 0.0f);
    EXPECT_NEAR(m.store.get(row("osc1_wt_pos")), 0.58f, 1e-5f);

    // Positions past the end change nothing.
    const std::size_t calls = m.edits.wavetables.size();
    // The first positions past the end on both axes: the index has five categories, numbered 0 to
    // 4, and the first category has three timbres, numbered 0 to 2.
    m.sound.chooseTimbre(5, 0);
    m.sound.chooseTimbre(0, 3);
    // A refused choice must leave no trace: no further wavetable call, and the name still that of
    // the last valid timbre.
    EXPECT_EQ(m.edits.wavetables.size(), calls);
    EXPECT_EQ(m.sound.timbreName(), "Stack");
}

TEST(SimpleSound, ApplyingAgainWritesNothing) {
    Model m;
    m.sound.chooseTimbre(1, 0);
    m.sound.setSoundMap(0.3f, 0.7f);
    m.sound.setEffect(pick("echo", true, 0.4f, 0.3f));
    // The setters above have already applied their choices, so the store should match the plan
    // here. The count then stays still only if planning is repeatable to the last bit and planned
    // values are already in range; a value the store had to alter would be written again on every
    // call.
    const std::uint64_t changes = m.store.changeCount();
    m.sound.apply();
    m.sound.apply();
    EXPECT_EQ(m.store.changeCount(), changes);
}

// Saves the choices from one model, loads them into a second and compares every row, then feeds
// the same model an older block and a patch without one.
TEST(SimpleSound, SavedBlocksRestoreTheChoices) {
    Model a;
    a.sound.chooseTimbre(3, 1);  // Texture / Shimmer
    a.sound.setCharacter("tone", 0.8f);
    a.sound.setCharacter("density", 0.1f);
    a.sound.setSoundMap(0.2f, 0.9f);
    a.sound.setEffect(pick("glue", true, 0.3f, 0.6f));
    const SimpleMeta meta = a.sound.describe();
    EXPECT_EQ(meta.metaVersion, 2u);
    // The first slot holds the tone and the last the density, each rounded to a step of 0 to 4; -1
    // marks slots without a choice.
    EXPECT_EQ(meta.blockSteps, (std::array<std::int32_t, 5>{3, -1, -1, -1, 0}));  // round(3.2), round(0.4)

    Patch patch;
    patch.savedFromSimple = true;
    patch.simpleMeta = meta;
    // A new model with untouched rows, so a match after apply must come from the saved block.
    Model b;
    b.sound.loadSavedBlock(patch);
    EXPECT_EQ(b.sound.timbreName(), "Shimmer");
    EXPECT_EQ(b.sound.timbreCategory(), "Texture");
    EXPECT_TRUE(b.sound.soundMapActive());
    EXPECT_FLOAT_EQ(b.sound.brightness(), 0.2f);
    EXPECT_EQ(b.store.changeCount(), 0u);  // restoring writes nothing
    // Loading only restores the choices; this is the call that turns them into rows.
    b.sound.apply();
    // Exact equality shows that positions survive unrounded. Tone 0.8 gives x = 3.2 and a cutoff
    // of 2000 - 1200 x 0.2 = 1760 before the sound map scales it, whereas the rounded step 3 would
    // give 2000.
    for (int r = 0; r < kParamCount; ++r)
        EXPECT_EQ(b.store.get(r), a.store.get(r)) << paramDefs[static_cast<std::size_t>(r)].id;

    // A block of an earlier version: steps of five, no sound map or effects.
    Patch old;
    old.savedFromSimple = true;
    old.simpleMeta.metaVersion = 1;
    // Older blocks know only steps, and step s becomes position s / 4: 3 reads as 0.75 and 1 as
    // 0.25.
    old.simpleMeta.blockSteps = {3, -1, -1, -1, 1};
    // The pad flag and the effect are filled in on purpose. With version 1 both must be ignored,
    // so the version and not the presence of data decides what is read.
    old.simpleMeta.padActive = true;
    old.simpleMeta.effects = {pick("glue", true, 0.3f, 0.6f)};
    // Loaded into the model that still holds the choices restored above, so the checks also show
    // that the old sound map and the glue effect are cleared.
    b.sound.loadSavedBlock(old);
    ASSERT_EQ(b.sound.character().size(), 2u);
    // Exact comparison works because quarters have exact float values.
    EXPECT_EQ(b.sound.character()[0].amount, 0.75f);
    EXPECT_EQ(b.sound.character()[1].amount, 0.25f);
    EXPECT_FALSE(b.sound.soundMapActive());
    for (const SimpleEffect& e : b.sound.effects()) EXPECT_FALSE(e.on) << e.name;

    // A patch from the advanced mode: default choices and no timbre.
    b.sound.loadSavedBlock(Patch{});
    EXPECT_TRUE(b.sound.timbreName().empty());
    EXPECT_EQ(b.sound.character()[0].amount, 0.5f);
    // The effect list always has one entry per catalogue effect, even when the patch names none,
    // so it can be indexed in catalogue order.
    ASSERT_EQ(b.sound.effects().size(), simpleEffects().size());
    EXPECT_EQ(b.sound.effects()[0].amount, effect("space").defaultAmount);
}

// Offline renders: each control across its range changes what is heard.
TEST(SimpleSound, ControlsChangeTheRenderedSound) {
    using simple_test::Rig;
    // Builds a new engine and sound model for each render, so nothing rings over from the one
    // before. The choices are made before the note starts, and 60 blocks of 256 samples at 48 kHz
    // give 0.32 seconds of sound.
    auto render = [](const std::function<void(SimpleSound&)>& setup) {
        Rig rig;
        // Declared after the rig it points into, so it is destroyed first.
        SimpleSound sound(&rig.store, &rig.edits());
        sound.chooseTimbre(0, 1);  // Analog / Saw: a bright source the controls can shape
        setup(sound);
        return rig.holdNote(60);
    };
    // Two settings of one control and the least factor by which brightness must rise between them.
    // The factors sit well below the measured ones, leaving room for small changes in the sound.
    struct Case {
        const char* name;
        std::function<void(SimpleSound&)> low, high;
        double ratio;   // high over low at least in brightness (measured: 25, 16, 4.3 and 1.7)
    };
    // Each pair differs in one control only. Grit is compared on the darkest tone, where the
    // harmonics it adds stand out most, and both tone shape renders have the effect on, so the
    // variant and not the bypass makes the difference.
    const Case cases[] = {
        {"tone: murky to glass", [](SimpleSound& s) { s.setCharacter("tone", 1.0f); },
         [](SimpleSound& s) { s.setCharacter("tone", 0.0f); }, 10.0},
        {"sound map: dark to bright", [](SimpleSound& s) { s.setSoundMap(0.0f, 0.0f); },
         [](SimpleSound& s) { s.setSoundMap(1.0f, 0.0f); }, 8.0},
        {"grit: off to crushed", [](SimpleSound& s) { s.setCharacter("tone", 1.0f); },
         [](SimpleSound& s) {
             // The same tone as on the low side, so that only the effect separates the two
             // renders.
             s.setCharacter("tone", 1.0f);
             s.setEffect(pick("grit", true, 1.0f, 1.0f));
         },
         2.5},
        {"tone shape: dark to bright", [](SimpleSound& s) { s.setEffect(pick("tone_shape", true, 0.0f, 0.0f)); },
         [](SimpleSound& s) { s.setEffect(pick("tone_shape", true, 0.0f, 2.0f / 3.0f)); }, 1.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> low = render(c.low);
        const std::vector<float> high = render(c.high);
        const double l = simple_test::brightness(low);
        const double h = simple_test::brightness(high);
        // Must come before the ratio check: brightness of silence is 0, so a silent low render
        // would let nearly any high render pass.
        ASSERT_GT(simple_test::rms(low), 1e-3);
        ASSERT_GT(simple_test::rms(high), 1e-3);
        EXPECT_GT(h, l * c.ratio) << "low " << l << " high " << h;
    }
    // Density: sixteen detuned unison voices beat against each other, so the
    // loudness of a held note swings further from block to block than one voice's.
    const std::vector<float> mono = render([](SimpleSound& s) { s.setCharacter("density", 0.0f); });
    const std::vector<float> wall = render([](SimpleSound& s) { s.setCharacter("density", 1.0f); });
    // Largest block loudness over smallest, a plain measure of beating that does not depend on the
    // overall level.
    auto spread = [](const std::vector<float>& x) {
        double lo = 1e9, hi = 0.0;
        // Skips the first 20 blocks, 5120 samples or about 107 ms, so that the start of the note
        // does not count as a swing in loudness. The condition stops before the last block, so
        // blocks 20 to 58 of the 60 are measured.
        for (std::size_t b = 20; b + 1 < x.size() / Rig::kBlock; ++b) {
            const double r = simple_test::rms(x, b * Rig::kBlock, (b + 1) * Rig::kBlock);
            lo = std::min(lo, r);
            hi = std::max(hi, r);
        }
        // The floor keeps the division finite if a block is silent.
        return hi / std::max(lo, 1e-9);
    };
    // Measured: 1.7 for one voice (drift only), 2.6 for sixteen.
    EXPECT_GT(spread(wall), spread(mono) * 1.3) << "mono " << spread(mono) << " wall " << spread(wall);
}

} // namespace simple_sound_test
} // namespace
