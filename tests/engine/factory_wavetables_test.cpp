#include "engine/dsp/voice/factory_wavetables.h"

#include "spectrum_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {
namespace factory_wavetables_test {

using namespace lumo::dsp;
using orvanta::test::harmonicEnergies;

namespace {

int expectedFrames(std::string_view id) {
    if (id == "factory:saw" || id == "factory:sine" || id == "factory:triangle") return 1;
    if (id == "factory:vocal") return 5;
    return 16;
}

} // namespace

TEST(FactoryWavetables, EveryLevelIsBandLimited) {
    // Level k of every frame of every table: no energy above harmonic 1024 >> k
    // and no constant part, measured against the level's own energy (rounding
    // of the single-precision sines leaves about 1e-14 of it elsewhere).
    for (const FactoryWavetable& entry : factoryWavetables()) {
        const std::shared_ptr<Wavetable> table = entry.build();
        ASSERT_TRUE(table) << entry.id;
        ASSERT_EQ(table->levels.size(), 11u) << entry.id;
        EXPECT_EQ(table->frameCount, expectedFrames(entry.id)) << entry.id;
        for (int k = 0; k < 11; ++k) {
            const auto& level = table->levels[static_cast<std::size_t>(k)];
            ASSERT_EQ(level.frames.size(), static_cast<std::size_t>(expectedFrames(entry.id)));
            const int top = std::max(1, 1024 >> k);
            for (std::size_t f = 0; f < level.frames.size(); ++f) {
                const auto energy = harmonicEnergies(level.frames[f]);
                double total = 0.0;
                double above = 0.0;
                for (std::size_t h = 0; h < energy.size(); ++h) {
                    total += energy[h];
                    if (h > static_cast<std::size_t>(top)) above += energy[h];
                }
                ASSERT_GT(total, 0.0) << entry.id << " level " << k << " frame " << f;
                EXPECT_LT(above / total, 1e-10) << entry.id << " level " << k << " frame " << f;
                EXPECT_LT(energy[0] / total, 1e-10) << entry.id << " level " << k << " frame " << f;
            }
        }
    }
}

TEST(FactoryWavetables, KnownSpectra) {
    const auto sine = makeSineTable();
    const auto bell = makeFmBellTable();
    // Index 0 modulation leaves the carrier alone: frame 0 is the sine.
    for (int k = 0; k < 11; ++k)
        EXPECT_EQ(bell->levels[static_cast<std::size_t>(k)].frames[0], sine->levels[static_cast<std::size_t>(k)].frames[0]);

    // A pulse of width 0.5 is a square: odd harmonics 4 / (pi h), even ones empty.
    const auto square = makeSquareTable();
    const auto energy = harmonicEnergies(square->levels[0].frames[0]);
    const double pi = 3.14159265358979323846;
    for (int h = 1; h <= 9; ++h) {
        const double expected = h % 2 ? (4.0 / (pi * h)) * (4.0 / (pi * h)) / 4.0 : 0.0;
        EXPECT_NEAR(energy[static_cast<std::size_t>(h)], expected, 1e-5) << h;
    }

    // The analog stack runs from 1 / h^3 (frame 0) to a saw, 1 / h (frame 15).
    const auto stack = makeAnalogStackTable();
    const auto first = harmonicEnergies(stack->levels[0].frames[0]);
    const auto last = harmonicEnergies(stack->levels[0].frames[15]);
    // Amplitude 2 sqrt(energy); the sum of 256 single-precision sines leaves
    // an absolute error well below 1e-7 in each harmonic.
    const auto amplitude = [](const std::vector<double>& e, int h) { return 2.0 * std::sqrt(e[static_cast<std::size_t>(h)]); };
    for (int h : {1, 2, 5, 40}) {
        const double a3 = 1.0 / std::pow(h, 3.0);
        const double a1 = 1.0 / h;
        EXPECT_NEAR(amplitude(first, h), a3, 1e-7 + 1e-5 * a3) << h;
        EXPECT_NEAR(amplitude(last, h), a1, 1e-7 + 1e-5 * a1) << h;
    }

    // The triangle's harmonics alternate in sign: the sum peaks at +sum(1/h^2)
    // over odd h (pi^2 / 8) a quarter cycle in.
    const auto triangle = makeTriangleTable();
    EXPECT_NEAR(triangle->read(0, 0.0f, 0.25f), pi * pi / 8.0, 1e-3);
    EXPECT_NEAR(triangle->read(0, 0.0f, 0.75f), -pi * pi / 8.0, 1e-3);
}

TEST(FactoryWavetables, BuildsAreRepeatable) {
    for (WavetableBuilder build : {&makePpgDigitalTable, &makeFmBellTable}) {
        const auto a = build();
        const auto b = build();
        ASSERT_NE(a.get(), b.get());  // no cache: a new table each call
        for (std::size_t k = 0; k < 11; ++k) EXPECT_EQ(a->levels[k].frames, b->levels[k].frames);
    }
}

TEST(FactoryWavetables, LookupByIdAndEngineDefaults) {
    for (const FactoryWavetable& entry : factoryWavetables()) EXPECT_EQ(factoryWavetableBuilder(entry.id), entry.build);
    EXPECT_EQ(factoryWavetableBuilder("factory:saw"), &makeSawTable);
    EXPECT_EQ(factoryWavetableBuilder("factory:analog_stack"), &makeAnalogStackTable);
    EXPECT_EQ(factoryWavetableBuilder("factory:nothing"), nullptr);
    EXPECT_EQ(factoryWavetableBuilder("saw"), nullptr);
    EXPECT_EQ(factoryWavetableBuilder(""), nullptr);

    const auto defaults = makeDefaultWavetables();
    EXPECT_EQ(kDefaultWavetableIds[0], "factory:analog_stack");
    EXPECT_EQ(kDefaultWavetableIds[1], "factory:saw");
    ASSERT_TRUE(defaults[0] && defaults[1]);
    EXPECT_EQ(defaults[0]->frameCount, 16);
    EXPECT_EQ(defaults[1]->frameCount, 1);
    EXPECT_EQ(defaults[0]->levels[4].frames, makeAnalogStackTable()->levels[4].frames);
    EXPECT_EQ(defaults[1]->levels[0].frames, makeSawTable()->levels[0].frames);
    // Engines share the default tables instead of building their own.
    const auto again = makeDefaultWavetables();
    EXPECT_EQ(again[0].get(), defaults[0].get());
    EXPECT_EQ(again[1].get(), defaults[1].get());
}

TEST(FactoryWavetables, BesselGoldenValues) {
    // Reference values of J_n(x) to 9 digits (30-digit multiple-precision
    // evaluation); J_-n = (-1)^n J_n.
    struct Case {
        int n;
        float x;
        double expected;
    };
    const Case cases[] = {
        {0, 0.0f, 1.0},
        {3, 0.0f, 0.0},
        {0, 1.0f, 0.765197687},
        {1, 1.0f, 0.440050586},
        {2, 3.0f, 0.486091261},
        {0, 6.0f, 0.150645257},
        {1, 6.0f, -0.276683858},
        {5, 6.0f, 0.362087075},
        {6, 6.0f, 0.245836863},
        {-1, 2.0f, -0.576724808},
        {-2, 2.0f, 0.352834029},
        {-3, 5.0f, -0.364831231},
    };
    for (const Case& c : cases) EXPECT_NEAR(besselJ(c.n, c.x), c.expected, 2e-6) << "J" << c.n << "(" << c.x << ")";
    // Far orders stay accurate relative to their size: J_20(3) = 1.22759467e-15.
    EXPECT_NEAR(besselJ(20, 3.0f) / 1.22759467e-15, 1.0, 1e-5);
}

} // namespace factory_wavetables_test
} // namespace
