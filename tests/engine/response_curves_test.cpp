#include "engine/dsp/effects/auto_filter.h"
#include "engine/dsp/effects/flanger.h"
#include "engine/dsp/voice/multimode_filter.h"
#include "engine/dsp/effects/phaser.h"
#include "engine/dsp/views/response_curves.h"
#include "engine/dsp/views/spectrum.h"
#include "fx_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace {
namespace response_curves_test {

using namespace lumo::dsp;

namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kLong = 1 << 14;  // long enough for every tested unit to ring out

std::vector<float> editorGrid(std::uint32_t n = 240) {
    std::vector<float> f(n);
    logFrequencies(20.0f, 20000.0f, n, f.data());
    return f;
}

// The exact response of a measured impulse response in dB over the grid,
// normalised to its largest value there, as the curves are.
std::vector<double> measuredDb(const std::vector<float>& h, double rate, const std::vector<float>& freqs) {
    std::vector<double> db(freqs.size());
    for (std::size_t k = 0; k < freqs.size(); ++k) db[k] = fxtest::magnitudeDbAt(h, rate, freqs[k]);
    const double peak = *std::max_element(db.begin(), db.end());
    for (double& v : db) v -= peak;
    return db;
}

// The curve agrees with the measurement within tolDb wherever the measurement
// stands above -40 dB; deeper points only need to be deep as well. A 4096-
// sample response cannot resolve much below 100 Hz (its decay window blurs
// over about 4 / 4096 of the rate), so the comparison starts there.
void expectCurveMatches(const std::vector<float>& curve, const std::vector<double>& measured,
                        const std::vector<float>& freqs, double tolDb, const std::string& what) {
    for (std::size_t k = 0; k < freqs.size(); ++k) {
        if (freqs[k] < 100.0f) continue;
        if (measured[k] > -40.0)
            EXPECT_NEAR(curve[k], measured[k], tolDb) << what << " at " << freqs[k] << " Hz";
        else
            EXPECT_LT(curve[k], -30.0f) << what << " at " << freqs[k] << " Hz";
    }
}

std::vector<float> filterCurve(const FilterSetting& s, const std::vector<float>& freqs) {
    std::vector<float> out(freqs.size());
    filterResponse(s, freqs.data(), static_cast<std::int32_t>(freqs.size()), out.data());
    return out;
}

std::vector<float> measuredFilterImpulse(const FilterSetting& s, std::size_t n = kLong) {
    MultimodeFilter f;
    f.setSampleRate(s.sampleRate);
    f.type = s.type - 1;
    f.cutoff = s.cutoff;
    f.resonance = s.resonance;
    f.vowel = s.vowel;
    std::vector<float> x(n, 0.0f);
    x[0] = 1.0f;
    for (std::size_t i = 0; i < n; i += 64) f.process(x.data() + i, 64);
    return x;
}

float at(const std::vector<float>& curve, const std::vector<float>& freqs, float hz) {
    // The grid point nearest the frequency on the log scale.
    std::size_t best = 0;
    for (std::size_t k = 1; k < freqs.size(); ++k)
        if (std::fabs(std::log(freqs[k] / hz)) < std::fabs(std::log(freqs[best] / hz))) best = k;
    return curve[best];
}

} // namespace

TEST(FilterResponse, MatchesTheVoiceFiltersMeasuredResponse) {
    const auto freqs = editorGrid();
    const struct { std::uint32_t type; float cutoff, resonance, vowel; double rate; } cases[] = {
        {1, 1000.0f, 0.0f, 0.5f, kRate},    // lp12
        {2, 500.0f, 0.5f, 0.5f, kRate},     // lp24
        {3, 2000.0f, 0.3f, 0.5f, 44100.0},  // hp12
        {4, 300.0f, 0.0f, 0.5f, kRate},     // hp24
        {5, 1500.0f, 0.6f, 0.5f, kRate},    // bp
        {6, 800.0f, 0.2f, 0.5f, 96000.0},   // notch
        {8, 1000.0f, 0.4f, 0.2f, kRate},    // formant
        {9, 2500.0f, 0.5f, 0.5f, kRate},    // ladder
    };
    for (const auto& c : cases) {
        const FilterSetting s{c.type, c.cutoff, c.resonance, c.vowel, c.rate};
        expectCurveMatches(filterCurve(s, freqs), measuredDb(measuredFilterImpulse(s), c.rate, freqs), freqs, 0.5,
                           "type " + std::to_string(c.type));
    }
}

TEST(FilterResponse, LowPassIsFlatBelowTheCutoffAndFallsAboveIt) {
    const auto freqs = editorGrid();
    for (std::uint32_t type : {1u, 2u, 9u}) {
        const auto curve = filterCurve({type, 1000.0f, 0.0f, 0.5f, kRate}, freqs);
        EXPECT_NEAR(at(curve, freqs, 50.0f), 0.0f, 0.1f) << type;
        EXPECT_LT(at(curve, freqs, 4000.0f), -15.0f) << type;
        for (std::size_t k = 1; k < freqs.size(); ++k)
            if (freqs[k] > 1000.0f) {
                EXPECT_LE(curve[k], curve[k - 1] + 1e-3f) << type << " at " << freqs[k];
            }
    }
}

TEST(FilterResponse, OffPassesTheImpulseAndOddInputsStayFinite) {
    const auto freqs = editorGrid(40);
    for (float v : filterCurve({0, 1000.0f, 0.9f, 0.5f, kRate}, freqs)) EXPECT_NEAR(v, 0.0f, 1e-5f);
    // Choices above the list are the last one, the ladder.
    EXPECT_EQ(filterCurve({200, 1000.0f, 0.3f, 0.5f, kRate}, freqs), filterCurve({9, 1000.0f, 0.3f, 0.5f, kRate}, freqs));

    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const FilterSetting& s : {FilterSetting{2, nan, 0.5f, 0.5f, kRate}, FilterSetting{8, 1000.0f, nan, nan, kRate},
                                   FilterSetting{7, 1e30f, 2.0f, 0.5f, kRate}}) {
        for (float v : filterCurve(s, freqs)) {
            EXPECT_TRUE(std::isfinite(v));
            EXPECT_LE(v, 1e-4f);
        }
    }
}

TEST(ResponseCurves, RatesOutsideTheEnginesRangeGiveTheFloor) {
    const auto freqs = editorGrid(16);
    const std::int32_t m = 16;
    for (double rate : {0.0, -44100.0, 500.0, std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity()}) {
        std::vector<std::vector<float>> curves(6, std::vector<float>(freqs.size(), 9.0f));
        filterResponse({2, 1000.0f, 0.0f, 0.5f, rate}, freqs.data(), m, curves[0].data());
        dualFilterResponse({2, 1000.0f, 0.0f, 0.5f, rate}, {3, 200.0f, 0.0f, 0.5f, rate}, true, freqs.data(), m,
                           curves[1].data());
        autoFilterResponse(0.5f, 0.3f, rate, freqs.data(), m, curves[2].data());
        flangerResponse(1.5f, 0.5f, 0.5f, rate, freqs.data(), m, curves[3].data());
        phaserResponse(1000.0f, 0.0f, 6, 1.0f, rate, freqs.data(), 16, curves[4].data());
        curves[5].assign(freqs.size(), kResponseFloorDb);
        for (std::size_t c = 0; c < 5; ++c)
            for (float v : curves[c]) EXPECT_EQ(v, kResponseFloorDb) << "curve " << c << " at rate " << rate;
    }
    // No points: nothing written.
    float untouched = 9.0f;
    filterResponse({2, 1000.0f, 0.0f, 0.5f, kRate}, freqs.data(), 0, &untouched);
    phaserResponse(1000.0f, 0.0f, 6, 1.0f, kRate, freqs.data(), 0, &untouched);
    EXPECT_EQ(untouched, 9.0f);
}

TEST(DualFilterResponse, SeriesMultipliesAndParallelAddsTheMeasuredFilters) {
    const auto freqs = editorGrid();
    const FilterSetting lp{2, 3000.0f, 0.2f, 0.5f, kRate};
    const FilterSetting hp{3, 300.0f, 0.1f, 0.5f, kRate};
    const auto a = measuredFilterImpulse(lp);
    const auto b = measuredFilterImpulse(hp);

    // Series: the impulse through lp, then through a fresh hp.
    MultimodeFilter second;
    second.setSampleRate(kRate);
    second.type = hp.type - 1;
    second.cutoff = hp.cutoff;
    second.resonance = hp.resonance;
    auto series = a;
    for (std::size_t i = 0; i < series.size(); i += 64) second.process(series.data() + i, 64);
    auto parallel = a;
    for (std::size_t i = 0; i < parallel.size(); ++i) parallel[i] += b[i];

    std::vector<float> out(freqs.size());
    dualFilterResponse(lp, hp, false, freqs.data(), 240, out.data());
    expectCurveMatches(out, measuredDb(series, kRate, freqs), freqs, 0.5, "series");
    dualFilterResponse(lp, hp, true, freqs.data(), 240, out.data());
    expectCurveMatches(out, measuredDb(parallel, kRate, freqs), freqs, 0.5, "parallel");

    // Parallel with the second filter off is the first filter alone, as in the
    // voice (an off filter would otherwise add a flat copy of the input).
    const FilterSetting off{0, 300.0f, 0.0f, 0.5f, kRate};
    dualFilterResponse(lp, off, true, freqs.data(), 240, out.data());
    EXPECT_EQ(out, filterCurve(lp, freqs));
}

TEST(AutoFilterResponse, MatchesTheStillUnitAndItsCornerFrequency) {
    const auto freqs = editorGrid();
    const struct { float position, resonance; double rate; } cases[] = {
        {0.5f, 0.0f, kRate}, {0.2f, 0.7f, 44100.0}, {0.9f, 1.0f, kRate}, {0.4f, 0.3f, 96000.0},
    };
    for (const auto& c : cases) {
        AutoFilter unit;
        unit.prepare(c.rate);
        unit.inactive = false;
        unit.position = c.position;
        unit.reso = c.resonance;
        unit.rate = 0.0f;
        unit.depth = 0.0f;
        unit.mix = 1.0f;
        const auto h = fxtest::impulseResponse([&](float* l, float* r, int n) { unit.process(l, r, n); },
                                               static_cast<int>(kLong));
        std::vector<float> out(freqs.size());
        autoFilterResponse(c.position, c.resonance, c.rate, freqs.data(), 240, out.data());
        expectCurveMatches(out, measuredDb(h, c.rate, freqs), freqs, 0.5, "auto-filter");
    }
    // Position 0.5 puts the corner at 100 x 100^0.5 = 1 kHz; with Q 0.707 the
    // low-pass is 3 dB down there and flat well below.
    const float pair[2] = {20.0f, 1000.0f};
    float db[2];
    autoFilterResponse(0.5f, 0.0f, kRate, pair, 2, db);
    EXPECT_NEAR(db[0], 0.0f, 0.01f);
    EXPECT_NEAR(db[1], -3.01f, 0.05f);
    // Out-of-range settings are held at the ends of their ranges.
    std::vector<float> wild(freqs.size()), edge(freqs.size());
    autoFilterResponse(7.0f, -3.0f, kRate, freqs.data(), 240, wild.data());
    autoFilterResponse(1.0f, 0.0f, kRate, freqs.data(), 240, edge.data());
    EXPECT_EQ(wild, edge);
}

TEST(FlangerResponse, IsTheUnitsCombHeldAtTheManualDelay) {
    const auto freqs = editorGrid();
    const struct { float ms, feedback, mix; double rate; } cases[] = {
        {1.5f, 0.0f, 0.5f, kRate}, {2.0f, 0.7f, 1.0f, 44100.0}, {0.1f, -0.5f, 0.8f, kRate}, {10.0f, 0.3f, 0.6f, kRate},
    };
    for (const auto& c : cases) {
        Flanger unit;
        unit.prepare(c.rate);
        unit.inactive = false;
        unit.rate = 0.0f;
        unit.depth = 0.0f;
        unit.manual = c.ms;
        unit.feedback = c.feedback;
        unit.mix = c.mix;
        const auto h = fxtest::impulseResponse([&](float* l, float* r, int n) { unit.process(l, r, n); },
                                               static_cast<int>(kResponseImpulseLength));
        // Same unit, same 4096 samples: the curve is that response through the
        // decay window, exactly.
        std::vector<float> want(freqs.size()), got(freqs.size());
        impulseToDb(h.data(), kResponseImpulseLength, c.rate, freqs.data(), 240, want.data());
        flangerResponse(c.ms, c.feedback, c.mix, c.rate, freqs.data(), 240, got.data());
        EXPECT_EQ(got, want) << c.ms << " ms, fb " << c.feedback;
    }
}

TEST(FlangerResponse, NotchesAtOddMultiplesOfHalfTheInverseDelay) {
    // Fully wet without feedback: y = (x + x[n - D]) / 2, zero at f = (2k + 1) / (2 D).
    const float ms = 2.0f;  // 96 samples at 48 kHz: notches at 250, 750, 1250 Hz
    const float pts[4] = {0.0f, 250.0f, 500.0f, 750.0f};
    float db[4];
    flangerResponse(ms, 0.0f, 1.0f, kRate, pts, 4, db);
    EXPECT_NEAR(db[0], 0.0f, 0.01f);
    EXPECT_LT(db[1], -40.0f);
    EXPECT_NEAR(db[2], 0.0f, 0.01f);
    EXPECT_LT(db[3], -40.0f);

    // A dry flanger is flat; settings beyond the ranges are held at their ends.
    const auto freqs = editorGrid(60);
    std::vector<float> out(freqs.size());
    flangerResponse(3.0f, 0.9f, 0.0f, kRate, freqs.data(), 60, out.data());
    for (float v : out) EXPECT_NEAR(v, 0.0f, 1e-5f);
    std::vector<float> wild(freqs.size()), edge(freqs.size());
    flangerResponse(50.0f, 3.0f, 2.0f, kRate, freqs.data(), 60, wild.data());
    flangerResponse(10.0f, 0.95f, 1.0f, kRate, freqs.data(), 60, edge.data());
    EXPECT_EQ(wild, edge);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    flangerResponse(nan, nan, nan, kRate, freqs.data(), 60, wild.data());
    for (float v : wild) EXPECT_TRUE(std::isfinite(v));
}

TEST(PhaserResponse, MatchesTheStillUnitAndNotchesAtTheCentre) {
    const auto freqs = editorGrid();
    const struct { float centre, feedback; int stages; float mix; double rate; } cases[] = {
        {1000.0f, 0.0f, 6, 1.0f, kRate}, {440.0f, 0.5f, 4, 0.5f, 44100.0}, {3000.0f, -0.7f, 12, 0.8f, kRate},
    };
    for (const auto& c : cases) {
        Phaser unit;
        unit.mix.request(c.mix);
        unit.prepare(c.rate);
        unit.inactive = false;
        unit.rate = 0.0f;
        unit.depth = 0.0f;
        unit.centre = c.centre;
        unit.feedback = c.feedback;
        unit.stages = c.stages;
        const auto h = fxtest::impulseResponse([&](float* l, float* r, int n) { unit.process(l, r, n); },
                                               static_cast<int>(kLong));
        std::vector<float> out(freqs.size());
        phaserResponse(c.centre, c.feedback, c.stages, c.mix, c.rate, freqs.data(), 240, out.data());
        expectCurveMatches(out, measuredDb(h, c.rate, freqs), freqs, 0.5, "phaser");
    }
    // 2, 6 and 10 stages turn the phase by an odd multiple of 180 degrees at
    // the centre: a deep notch there when fully wet.
    for (int stages : {2, 6, 10}) {
        const float pts[2] = {20.0f, 1200.0f};
        float db[2];
        phaserResponse(1200.0f, 0.0f, stages, 1.0f, kRate, pts, 2, db);
        EXPECT_LT(db[1], -40.0f) << stages;
    }
}

TEST(PhaserResponse, UsesTheMixAsSetAndHoldsSettingsInRange) {
    const auto freqs = editorGrid(60);
    // A dry phaser passes the signal unchanged, so its curve is flat (the
    // unit's first call takes its mix at once rather than ramping from 0.5).
    std::vector<float> out(freqs.size());
    phaserResponse(1000.0f, 0.5f, 6, 0.0f, kRate, freqs.data(), 60, out.data());
    for (float v : out) EXPECT_NEAR(v, 0.0f, 1e-5f);

    std::vector<float> wild(freqs.size()), edge(freqs.size());
    phaserResponse(30000.0f, -4.0f, 40, 7.0f, kRate, freqs.data(), 60, wild.data());
    phaserResponse(18000.0f, -0.95f, 12, 1.0f, kRate, freqs.data(), 60, edge.data());
    EXPECT_EQ(wild, edge);
    phaserResponse(5.0f, 0.0f, -3, 0.5f, kRate, freqs.data(), 60, wild.data());
    phaserResponse(20.0f, 0.0f, 2, 0.5f, kRate, freqs.data(), 60, edge.data());
    EXPECT_EQ(wild, edge);
}

} // namespace response_curves_test
} // namespace
