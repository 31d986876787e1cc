/*
 * Checks that the voice source readers take each setting from the right parameter row. The readers
 * accept any callable that maps a row to a value, so the tests pass one in which every row holds a
 * different number. The expected number is found separately, by looking up the row's text id in
 * paramDefs, so a swapped or shifted row shows up as a mismatch.
 */
#include "engine/dsp/voice/voice_source_settings.h"

#include "engine/param_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {
namespace voice_source_settings_test {

using namespace lumo::dsp;
using lumo::instrument::kParamCount;
using lumo::instrument::paramDefs;

namespace {

// Working values that name their row: row r holds r + 0.25 (the pick
// direction, rounded on reading, holds its own value).
struct RowValues {
    float v[kParamCount];
    RowValues() {
        // A quarter is exact in binary, so the checks can use EXPECT_EQ without a tolerance;
        // reading row 13 instead of 12 gives 13.25 against 12.25.
        for (int r = 0; r < kParamCount; ++r) v[r] = static_cast<float>(r) + 0.25f;
    }
    float operator()(int row) const { return v[row]; }
};

int rowOf(const std::string& id) {
    for (int r = 0; r < kParamCount; ++r)
        if (id == paramDefs[static_cast<std::size_t>(r)].id) return r;
    // An unknown id makes valueOf return -0.75, which no row holds, so a misspelt or renamed id
    // fails its check.
    return -1;
}

float valueOf(const std::string& id) { return static_cast<float>(rowOf(id)) + 0.25f; }

} // namespace

TEST(VoiceSourceSettings, EachOscillatorReadsItsOwnRows) {
    RowValues working;
    for (int osc = 0; osc < 3; ++osc) {
        // The readers count oscillators from 0 and the ids from 1: osc 0 reads the "osc1_" rows.
        const std::string p = "osc" + std::to_string(osc + 1) + "_";
        const KarplusStrongSettings ks = readKarplusStrongSettings(osc, working);
        EXPECT_EQ(ks.damping, valueOf(p + "ks_damping"));
        EXPECT_EQ(ks.brightness, valueOf(p + "ks_brightness"));
        EXPECT_EQ(ks.pickPosition, valueOf(p + "ks_pick_pos"));
        EXPECT_EQ(ks.stretch, valueOf(p + "ks_stretch"));
        const ModalSettings modal = readModalSettings(osc, working);
        EXPECT_EQ(modal.damping, valueOf(p + "modal_damp"));
        EXPECT_EQ(modal.inharmonicity, valueOf(p + "modal_inharm"));
        EXPECT_EQ(modal.position, valueOf(p + "modal_pos"));
        const GrainSettings g = readGrainSettings(osc, working);
        EXPECT_EQ(g.density, valueOf(p + "gran_density"));
        EXPECT_EQ(g.size, valueOf(p + "gran_size"));
        EXPECT_EQ(g.position, valueOf(p + "gran_position"));
        EXPECT_EQ(g.spray, valueOf(p + "gran_spray"));
        EXPECT_EQ(g.pitchJitter, valueOf(p + "gran_pitch_jitter"));
        EXPECT_EQ(g.reverse, valueOf(p + "gran_reverse"));
        // No row can supply 1.0, since row values end in .25, so this is a fixed value set by the
        // reader.
        EXPECT_EQ(g.sprayScale, 1.0f);
        EXPECT_EQ(readGrainSourceChoice(osc, working), valueOf(p + "gran_source"));
    }
    const TextureSettings t = readTextureSettings(working);
    EXPECT_EQ(t.amount, valueOf("texture_amount"));
    EXPECT_EQ(t.size, valueOf("texture_size"));
    EXPECT_EQ(t.density, valueOf("texture_density"));
    EXPECT_EQ(t.delay, valueOf("texture_delay"));
    EXPECT_EQ(t.scatter, valueOf("texture_scatter"));
    EXPECT_EQ(t.bypass, valueOf("texture_bypass"));
    const NoiseSettings n = readNoiseSettings(working);
    EXPECT_EQ(n.level, valueOf("noise_level"));
    EXPECT_EQ(n.cutoff, valueOf("noise_cutoff"));
    EXPECT_EQ(n.filterMode, valueOf("noise_filter_mode"));
    EXPECT_EQ(n.pickAttack, valueOf("pick_attack"));
    const SubSettings s = readSubSettings(working);
    EXPECT_EQ(s.level, valueOf("sub_level"));
    EXPECT_EQ(s.shape, valueOf("sub_shape"));
    // The sub has no pitch rows of its own here; it takes octave, tune and semi from oscillator 1.
    EXPECT_EQ(s.octave, valueOf("osc1_octave"));
    EXPECT_EQ(s.tuneCents, valueOf("osc1_tune"));
    EXPECT_EQ(s.semi, valueOf("osc1_semi"));
}

TEST(VoiceSourceSettings, PickDirectionIsRounded) {
    struct Case {
        float value;
        int direction;
    };
    // Halves round up, values outside 0 to 1 end at the nearer limit, and NaN gives 0.
    const Case cases[] = {{0.0f, 0}, {0.49f, 0}, {0.5f, 1}, {1.0f, 1}, {7.0f, 1}, {-3.0f, 0}, {std::nanf(""), 0}};
    for (const Case& c : cases) {
        RowValues working;
        working.v[lumo::instrument::ParamRow::osc2_ks_pick_dir] = c.value;
        // Index 1 is the second oscillator, matching the osc2 row set above.
        EXPECT_EQ(readKarplusStrongSettings(1, working).pickDirection, c.direction) << c.value;
    }
}

} // namespace voice_source_settings_test
} // namespace
