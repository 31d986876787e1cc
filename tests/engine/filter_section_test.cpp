/*
 * Checks how a voice's two stereo filter pairs are set up and run, from raw parameter rows to
 * filtered samples. A pair's rows are read into inputs, which together with the key, the envelope
 * level and a breath factor become limited settings, and those are copied into a left and a right
 * filter. Separately, the routing value, the second filter's type and the phase FM value give a
 * plan, which decides how the section combines the four filters in place. The settings are
 * compared with tables of worked values; the routing is compared sample by sample with runs put
 * together from single filters. Filters carry state between samples, so each such run starts from
 * a newly built section.
 */
#include "engine/dsp/voice/filter_section.h"

#include "engine/dsp/common/random.h"
#include "engine/param_table.h"
#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {
namespace filter_section_test {

using namespace lumo::dsp;
using lumo::instrument::ParamRow;

namespace {

// Type 2 is the menu value for Lp24; fields not set here keep the defaults of FilterPairInputs, so
// a test changes only what it is about.
FilterPairInputs lp24(float cutoff) {
    FilterPairInputs in;
    in.type = 2.0f;
    in.cutoff = cutoff;
    return in;
}

} // namespace

// The menu value is truncated and limited to 0..9 before it picks a filter: 7.9 gives 7, 12 gives
// 9, and -3 and NaN both give 0, which counts as off.
TEST(FilterPairSettings, TypeAndBypass) {
    struct Case { float type; float bypass; std::uint32_t choice; bool bypassed; std::uint32_t t; };
    const Case cases[] = {
        {0.0f, 0.0f, 0, true, 0},  // "off" bypasses whatever filt_bypass says
        {1.0f, 0.0f, 1, false, MultimodeFilter::Lp12},
        {2.0f, 0.0f, 2, false, MultimodeFilter::Lp24},
        {2.0f, 1.0f, 2, true, MultimodeFilter::Lp24},
        {2.0f, 0.5f, 2, false, MultimodeFilter::Lp24}, // above 0.5 bypasses
        {7.9f, 0.0f, 7, false, MultimodeFilter::Comb},  // truncated
        {9.0f, 0.0f, 9, false, MultimodeFilter::Ladder},
        {12.0f, 0.0f, 9, false, MultimodeFilter::Ladder},
        {-3.0f, 0.0f, 0, true, 0},
        {std::nanf(""), 0.0f, 0, true, 0},
    };
    for (const Case& c : cases) {
        FilterPairInputs in = lp24(1000.0f);
        in.type = c.type;
        in.bypass = c.bypass;
        // Key 60, envelope level 0 and breath 1 leave the cutoff alone, so the traced value can be
        // compared exactly with 1000.
        const auto s = computeFilterPairSettings(in, 60, 0.0f, 1.0f);
        EXPECT_EQ(s.choice, c.choice) << c.type;
        EXPECT_EQ(s.bypass, c.bypassed) << c.type << " " << c.bypass;
        EXPECT_EQ(s.type, c.t) << c.type;
        // The trace reports 0 for a bypassed pair, whether the bypass comes from the type or from
        // the bypass value.
        EXPECT_EQ(s.traceCutoff(), c.bypassed ? 0.0f : 1000.0f) << c.type;
    }
}

// The cutoff is multiplied by 2^(env x amp x 4), by 2^(keytrack x (key - 60) / 12) and by the
// breath's factor, and ends within 20 to 20000 Hz. For example, 30 Hz at key 24 with full tracking
// would be 30 x 2^-3 = 3.75 and is raised to 20. A NaN cutoff also ends at 20.
TEST(FilterPairSettings, CutoffFromEnvelopeKeyAndBreath) {
    struct Case { float cutoff, env, amp, keytrack; std::uint32_t key; float breath; float expected; };
    const Case cases[] = {
        {1000.0f, 0.0f, 0.0f, 1.0f, 72, 1.0f, 2000.0f},          // an octave up follows the key
        {1000.0f, 0.0f, 0.0f, 0.5f, 72, 1.0f, 1414.2136f},       // half tracking: 2^0.5
        {1000.0f, 0.0f, 0.0f, 0.0f, 84, 1.0f, 1000.0f},          // no tracking
        {1000.0f, 0.0f, 0.0f, 1.0f, 48, 1.0f, 500.0f},
        {1000.0f, 1.0f, 1.0f, 1.0f, 60, 1.0f, 16000.0f},         // +4 octaves at full level
        {1000.0f, -0.5f, 0.5f, 1.0f, 60, 1.0f, 500.0f},          // 2^(-0.5 x 0.5 x 4)
        {1000.0f, 0.00009f, 1.0f, 1.0f, 60, 1.0f, 1000.0f},      // below the envelope threshold
        {4000.0f, 1.0f, 1.0f, 1.0f, 60, 1.0f, 20000.0f},         // limited after the envelope
        {1000.0f, 1.0f, 1.0f, 1.0f, 72, 1.0f, 20000.0f},         // 20000 x 2 limited again
        {1000.0f, 0.0f, 0.0f, 1.0f, 60, 1.4142135f, 1414.2135f}, // the breath's factor
        {30.0f, 0.0f, 0.0f, 1.0f, 24, 1.0f, 20.0f},
        {std::nanf(""), 0.0f, 0.0f, 1.0f, 60, 1.0f, 20.0f},
    };
    for (const Case& c : cases) {
        FilterPairInputs in = lp24(c.cutoff);
        in.envAmount = c.env;
        in.keytrack = c.keytrack;
        const auto s = computeFilterPairSettings(in, c.key, c.amp, c.breath);
        // The tolerance scales with the result, 0.001 Hz at 1000. That is tight enough for the
        // threshold row: an envelope amount of 0.00009, if applied, would give about 1000.25 and
        // fail.
        EXPECT_NEAR(s.cutoff, c.expected, c.expected * 1e-6f)
            << "cutoff " << c.cutoff << " env " << c.env << " key " << c.key << " track " << c.keytrack;
    }
}

// With the bypass off, this envelope at full level would give 16000 Hz; a bypassed pair must
// report its plain cutoff.
TEST(FilterPairSettings, EnvelopeIgnoredWhenBypassed) {
    FilterPairInputs in = lp24(1000.0f);
    in.envAmount = 1.0f;
    in.bypass = 1.0f;
    EXPECT_EQ(computeFilterPairSettings(in, 60, 1.0f, 1.0f).cutoff, 1000.0f);
}

TEST(FilterPairSettings, CombAndPassThroughValues) {
    FilterPairInputs in = lp24(1000.0f);
    in.resonance = 0.7f;
    in.drive = 0.2f;
    in.vowel = 0.3f;
    // The comb mode is truncated, not rounded, and limited to 0 or 1: 0.7 gives 0 and 5 gives 1.
    // The damping is limited to 0..1, so 1.5 gives 1 and -1 gives 0.
    struct Case { float mode, damp; std::uint32_t combMode; float combDamp; };
    const Case cases[] = {{0.0f, 0.4f, 0, 0.4f}, {0.7f, 0.0f, 0, 0.0f}, {1.0f, 1.5f, 1, 1.0f}, {5.0f, -1.0f, 1, 0.0f}};
    for (const Case& c : cases) {
        in.combMode = c.mode;
        in.combDamp = c.damp;
        const auto s = computeFilterPairSettings(in, 60, 0.0f, 1.0f);
        EXPECT_EQ(s.combMode, c.combMode) << c.mode;
        EXPECT_EQ(s.combDamp, c.combDamp) << c.damp;
        EXPECT_EQ(s.resonance, 0.7f);
        EXPECT_EQ(s.drive, 0.2f);
        EXPECT_EQ(s.vowel, 0.3f);

        // New filters for each case, so a value left by the previous case can't hide a field that
        // was not copied.
        MultimodeFilter left;
        MultimodeFilter right;
        applyFilterPairSettings(left, right, s);
        for (const MultimodeFilter* f : {&left, &right}) {
            EXPECT_EQ(f->cutoff, s.cutoff);
            EXPECT_EQ(f->resonance, 0.7f);
            EXPECT_EQ(f->drive, 0.2f);
            EXPECT_EQ(f->vowel, 0.3f);
            // The comb fields are copied even though the type here is Lp24, not Comb.
            EXPECT_EQ(f->combDamp, c.combDamp);
            EXPECT_EQ(f->combMode, c.combMode);
            EXPECT_EQ(f->type, static_cast<std::uint32_t>(MultimodeFilter::Lp24));
            EXPECT_FALSE(f->bypass);
        }
    }
}

TEST(FilterPairSettings, ReadsEachPairsRows) {
    std::array<float, lumo::instrument::kParamCount> working{};
    // Each row holds its own index, so the value read tells which row it came from; a field wired
    // to the wrong row, or to the other pair's row, shows up as a different number.
    for (int i = 0; i < lumo::instrument::kParamCount; ++i) working[static_cast<std::size_t>(i)] = static_cast<float>(i);
    auto at = [&](int row) { return working[static_cast<std::size_t>(row)]; };
    const auto one = readFilterPairInputs(0, at);
    const auto two = readFilterPairInputs(1, at);
    EXPECT_EQ(one.type, static_cast<float>(ParamRow::filt_type));
    EXPECT_EQ(one.cutoff, static_cast<float>(ParamRow::filt_cutoff));
    EXPECT_EQ(one.resonance, static_cast<float>(ParamRow::filt_reso));
    EXPECT_EQ(one.drive, static_cast<float>(ParamRow::filt_drive));
    EXPECT_EQ(one.vowel, static_cast<float>(ParamRow::filt_formant_vowel));
    EXPECT_EQ(one.envAmount, static_cast<float>(ParamRow::filt_env_amount));
    EXPECT_EQ(one.bypass, static_cast<float>(ParamRow::filt_bypass));
    EXPECT_EQ(one.combMode, static_cast<float>(ParamRow::filt_comb_mode));
    EXPECT_EQ(one.combDamp, static_cast<float>(ParamRow::filt_comb_damp));
    EXPECT_EQ(one.keytrack, static_cast<float>(ParamRow::filt_keytrack));
    EXPECT_EQ(two.type, static_cast<float>(ParamRow::filt2_type));
    EXPECT_EQ(two.cutoff, static_cast<float>(ParamRow::filt2_cutoff));
    EXPECT_EQ(two.resonance, static_cast<float>(ParamRow::filt2_reso));
    EXPECT_EQ(two.drive, static_cast<float>(ParamRow::filt2_drive));
    EXPECT_EQ(two.vowel, static_cast<float>(ParamRow::filt2_formant_vowel));
    EXPECT_EQ(two.envAmount, static_cast<float>(ParamRow::filt2_env_amount));
    EXPECT_EQ(two.bypass, static_cast<float>(ParamRow::filt2_bypass));
    EXPECT_EQ(two.combMode, static_cast<float>(ParamRow::filt2_comb_mode));
    EXPECT_EQ(two.combDamp, static_cast<float>(ParamRow::filt2_comb_damp));
    EXPECT_EQ(two.keytrack, static_cast<float>(ParamRow::filt2_keytrack));
}

// Parallel and split need the second filter, so with its type off both fall back to series. Phase
// FM rules out split only, and its value has to be above 0.5 to count, as the 2.9 row shows. NaNs
// act as 0 throughout.
TEST(FilterSectionPlan, RoutingFallbacks) {
    struct Case { float routing, type2, fm; FilterRouting expected; bool filter2; };
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f, FilterRouting::Series, false},
        {0.0f, 3.0f, 0.0f, FilterRouting::Series, true},
        {1.0f, 3.0f, 0.0f, FilterRouting::Parallel, true},
        {2.0f, 3.0f, 0.0f, FilterRouting::Split, true},
        {1.0f, 0.0f, 0.0f, FilterRouting::Series, false}, // filter 2 off: one filter
        {2.0f, 0.0f, 0.0f, FilterRouting::Series, false},
        {2.0f, 3.0f, 1.0f, FilterRouting::Series, true},  // split under phase FM
        {1.0f, 3.0f, 1.0f, FilterRouting::Parallel, true},
        {2.9f, 9.5f, 0.5f, FilterRouting::Split, true},   // truncated
        {7.0f, 1.0f, 0.0f, FilterRouting::Split, true},   // clamped
        {std::nanf(""), std::nanf(""), std::nanf(""), FilterRouting::Series, false},
    };
    for (const Case& c : cases) {
        const auto plan = planFilterSection(c.routing, c.type2, c.fm);
        EXPECT_EQ(plan.routing, c.expected) << c.routing << " " << c.type2 << " " << c.fm;
        EXPECT_EQ(plan.filter2, c.filter2) << c.routing << " " << c.type2 << " " << c.fm;
    }
}

namespace {

// Four filters as a voice holds them, filter 1 a low-pass and filter 2 a
// high-pass, so that series, parallel and split give different results.
struct Section {
    // The order is filter 1 left, filter 1 right, filter 2 left, filter 2 right. The expected runs
    // below pick filters by these indices.
    MultimodeFilter filters[4];
    Section() {
        for (auto& f : filters) f.setSampleRate(48000.0);
        FilterPairInputs one = lp24(800.0f);
        one.resonance = 0.6f;
        FilterPairInputs two;
        two.type = 3.0f; // hp12
        two.cutoff = 3000.0f;
        // Key 60, level 0 and breath 1 keep the cutoffs at 800 and 3000 Hz.
        applyFilterPairSettings(filters[0], filters[1], computeFilterPairSettings(one, 60, 0.0f, 1.0f));
        applyFilterPairSettings(filters[2], filters[3], computeFilterPairSettings(two, 60, 0.0f, 1.0f));
    }
};

// The same seed gives the same samples, so inputs are repeatable, and different seeds keep the
// channels apart.
std::vector<float> noise(std::uint32_t seed, std::size_t n) {
    XorShift32 rng{seed};
    std::vector<float> x(n);
    for (float& v : x) v = rng.bipolar();
    return x;
}

// Runs one filter of a fresh section over a copy of x.
std::vector<float> through(int which, std::vector<float> x, int then = -1) {
    // A new section gives the filters the same starting state as the section under test. As x is
    // taken by value, the caller's input stays unfiltered for the next expected run.
    Section s;
    s.filters[which].process(x.data(), static_cast<int>(x.size()));
    // The second filter runs on the first one's output, which is the series connection; -1 leaves
    // it out.
    if (then >= 0) s.filters[then].process(x.data(), static_cast<int>(x.size()));
    return x;
}

// Adds without scaling, so the parallel and split cases expect the plain sum of both filters. b
// must be at least as long as a.
std::vector<float> sum(const std::vector<float>& a, const std::vector<float>& b) {
    std::vector<float> s(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) s[i] = a[i] + b[i];
    return s;
}

} // namespace

// The results must match exactly, not nearly: the same filters run from the same state over the
// same 64 samples.
TEST(FilterSectionRouting, SeriesParallelAndSplit) {
    const std::size_t n = 64;
    // Four different seeds, so that swapped channels, or main and split buffers taken for one
    // another, change the result.
    const auto inL = noise(1, n);
    const auto inR = noise(2, n);
    const auto spL = noise(3, n);
    const auto spR = noise(4, n);

    struct Case { FilterRouting routing; bool filter2; std::vector<float> left, right; };
    // In parallel both filters read the main input; in split the second filter reads the split
    // input instead.
    const Case cases[] = {
        {FilterRouting::Series, false, through(0, inL), through(1, inR)},
        {FilterRouting::Series, true, through(0, inL, 2), through(1, inR, 3)},
        {FilterRouting::Parallel, true, sum(through(0, inL), through(2, inL)), sum(through(1, inR), through(3, inR))},
        {FilterRouting::Split, true, sum(through(0, inL), through(2, spL)), sum(through(1, inR), through(3, spR))},
    };
    for (const Case& c : cases) {
        Section s;
        // The section works in place, so each case gets its own copies of the inputs.
        auto mainL = inL;
        auto mainR = inR;
        auto splitL = spL;
        auto splitR = spR;
        runFilterSection(s.filters, FilterSectionPlan{c.routing, c.filter2}, mainL.data(), mainR.data(), splitL.data(),
                         splitR.data(), static_cast<int>(n));
        EXPECT_EQ(mainL, c.left) << static_cast<int>(c.routing) << " " << c.filter2;
        EXPECT_EQ(mainR, c.right) << static_cast<int>(c.routing) << " " << c.filter2;
        // Series must leave the split buffers untouched. What the other routings leave in them is
        // not checked.
        if (c.routing == FilterRouting::Series) {
            EXPECT_EQ(splitL, spL);
            EXPECT_EQ(splitR, spR);
        }
    }
}

TEST(FilterSectionRouting, FilterTwoOffRunsFilterOneOnly) {
    // A plan that names split with filter 2 off (or no split buffers) runs
    // filter 1 alone on the main buffers.
    const auto in = noise(9, 64);
    for (int variant = 0; variant < 2; ++variant) {
        Section s;
        auto l = in;
        auto r = in;
        auto sl = noise(10, 64);
        const auto slBefore = sl;
        if (variant == 0) {
            // One buffer can stand for both split channels here because it must come back
            // unchanged.
            runFilterSection(s.filters, FilterSectionPlan{FilterRouting::Split, false}, l.data(), r.data(), sl.data(),
                             sl.data(), 64);
            EXPECT_EQ(sl, slBefore);
            EXPECT_EQ(l, through(0, in));
        } else {
            runFilterSection(s.filters, FilterSectionPlan{FilterRouting::Parallel, true}, l.data(), r.data(), nullptr,
                             nullptr, 64);
            // With filter 2 on but null split buffers, a parallel plan gives the series result:
            // filter 1's output goes through filter 2.
            EXPECT_EQ(l, through(0, in, 2));
        }
    }
}

TEST(FilterSectionAudioThread, SetupAndRoutingDoNotAllocate) {
    Section s;
    std::vector<float> a(64, 0.1f);
    std::vector<float> b(64, 0.2f);
    std::vector<float> c(64, 0.3f);
    std::vector<float> d(64, 0.4f);
    std::array<float, lumo::instrument::kParamCount> working{};
    working[ParamRow::filt_type] = 2.0f;
    working[ParamRow::filt_cutoff] = 1000.0f;
    // A nonzero second type and no phase FM keep the plan from falling back, so the loop really
    // reaches series, parallel and split.
    working[ParamRow::filt2_type] = 5.0f;
    working[ParamRow::filt2_cutoff] = 700.0f;
    auto at = [&](int row) { return working[static_cast<std::size_t>(row)]; };
    // Created after the section and the buffers, whose own allocations must not be counted. The
    // loop holds no assertions, so the count covers the filter code alone.
    orvanta::test::AllocationCounter counter;
    for (int routing = 0; routing < 3; ++routing) {
        const auto s1 = computeFilterPairSettings(readFilterPairInputs(0, at), 64, 0.5f, 1.1f);
        applyFilterPairSettings(s.filters[0], s.filters[1], s1);
        const auto plan = planFilterSection(static_cast<float>(routing), at(ParamRow::filt2_type), 0.0f);
        const auto s2 = computeFilterPairSettings(readFilterPairInputs(1, at), 64, 0.5f, 1.1f);
        applyFilterPairSettings(s.filters[2], s.filters[3], s2);
        runFilterSection(s.filters, plan, a.data(), b.data(), c.data(), d.data(), 64);
    }
    EXPECT_EQ(counter.count(), 0u);
}

// A voice keeps each pair's key tracking factor from block to block; a new
// key (a retargeted note) or keytrack value between blocks, or the same ones
// again, must give the cutoff a block working it out afresh gives.
TEST(FilterPairSettings, KeptKeyTrackingFollowsKeyAndKeytrack) {
    // Successive blocks repeat both values, change only the key, change only the keytrack, or
    // change both. With keytrack 0 or -0 the factor is 1 for any key, and going on to key 61 with
    // keytrack 1 must then give 2^(1/12), about 1.0595, not the kept 1.
    const struct {
        std::uint32_t key;
        float keytrack;
    } blocks[] = {{60, 1.0f}, {60, 1.0f}, {72, 1.0f}, {72, 0.5f}, {72, 0.5f}, {48, 0.5f},
                  {48, 0.0f}, {48, -0.0f}, {61, 0.0f}, {61, 1.0f}, {60, 1.0f}, {127, 0.25f}};
    // Lives outside the loop, so each block meets the factor the previous block left.
    KeyTrackFactor kept;
    for (const auto& b : blocks) {
        FilterPairInputs in = lp24(440.0f);
        in.keytrack = b.keytrack;
        const float fresh = computeFilterPairSettings(in, b.key, 0.3f, 1.1f).cutoff;
        // Exact equality: a kept factor may save work but must not change the cutoff by even one
        // bit.
        EXPECT_EQ(computeFilterPairSettings(in, b.key, 0.3f, 1.1f, kept).cutoff, fresh)
            << "key " << b.key << ", keytrack " << b.keytrack;
    }
}

} // namespace filter_section_test
} // namespace
