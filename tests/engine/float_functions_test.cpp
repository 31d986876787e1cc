// The engine's own exp2f, expf, sinf, cosf, tanhf and powf: within their stated error of
// the exact values (long double references), equal to glibc's functions where
// they replace them, exact at the edges, and the same bits on every platform.
#include "engine/dsp/common/float_functions.h"

#include "float_bits.h"
#include "tests/support/simd_levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {
namespace float_functions_test {

using namespace lumo::dsp;
using namespace float_bits;

namespace {

struct Function {
    const char* name;
    float (*own)(float);
    long double (*exact)(long double);
    float (*library)(float);
    float low, high;     // the range swept
    double maxSteps;     // stated error bound, in float steps of the exact value
};

const Function kFunctions[] = {
    {"exp2", exp2Float, [](long double v) { return exp2l(v); }, [](float v) { return exp2f(v); }, -150.0f, 128.0f, 0.502},
    {"exp", expFloat, [](long double v) { return expl(v); }, [](float v) { return expf(v); }, -104.0f, 88.72f, 0.502},
    {"sin", sinFloat, [](long double v) { return sinl(v); }, [](float v) { return sinf(v); }, -119.9f, 119.9f, 0.57},
    {"cos", cosFloat, [](long double v) { return cosl(v); }, [](float v) { return cosf(v); }, -119.9f, 119.9f, 0.57},
    {"tanh", tanhFloat, [](long double v) { return tanhl(v); }, [](float v) { return tanhf(v); }, -25.0f, 25.0f, 2.5},
    // Beyond 120 the sines reduce by integer products with 2/pi's bits.
    {"sin large", sinFloat, [](long double v) { return sinl(v); }, [](float v) { return sinf(v); }, -1e6f, 1e6f, 0.57},
};

// x^y over x = every stride-th float in [2^-20, 2^20], y in a table of
// exponents such as curves and key tracking use.
template <typename F>
void forPowCases(F&& f) {
    for (float y : {-3.0f, -1.37f, -0.5f, 0.083333336f, 0.3f, 1.0f, 2.0f, 2.7182817f, 3.0f})
        for (std::uint32_t u = bitsOf(0x1p-20f); fromBits(u) <= 0x1p20f; u += 1009) f(fromBits(u), y);
}

// Every stride-th float from 2^-30 up to `high` and down to `low`, with the
// tiny and zero arguments.
std::vector<float> sweep(float low, float high, std::uint32_t stride) {
    std::vector<float> x{0.0f, -0.0f, 0x1p-140f, -0x1p-140f, 0x1p-60f};
    for (std::uint32_t u = bitsOf(0x1p-30f); fromBits(u) <= high; u += stride) x.push_back(fromBits(u));
    for (std::uint32_t u = bitsOf(0x1p-30f); fromBits(u) <= -low; u += stride) x.push_back(-fromBits(u));
    return x;
}

// |got - exact| in float steps at the exact value (subnormal steps below 2^-126).
double stepsOff(float got, long double exact) {
    const long double a = std::fabs(exact);
    int e = 0;
    std::frexp(a, &e);  // a in [2^(e-1), 2^e)
    const long double step = std::ldexp(1.0L, std::max(e - 1, -126) - 23);
    return static_cast<double>(std::fabs(static_cast<long double>(got) - exact) / step);
}

} // namespace

TEST(FloatFunctions, WithinTheirErrorBoundOverTheirRanges) {
    for (const Function& f : kFunctions) {
        SCOPED_TRACE(f.name);
        const auto x = sweep(f.low, f.high, 600);
        ASSERT_GT(x.size(), 500'000u);
        double worst = 0.0;
        for (float v : x) {
            const long double exact = f.exact(static_cast<long double>(v));
            if (std::fabs(exact) > static_cast<long double>(std::numeric_limits<float>::max())) continue;
            worst = std::max(worst, stepsOff(f.own(v), exact));
            ASSERT_LE(worst, f.maxSteps) << v;
        }
        EXPECT_GT(worst, 0.45);  // the sweep reaches the rounding's own half step
    }
    double worst = 0.0;
    forPowCases([&](float x, float y) {
        const long double exact = powl(static_cast<long double>(x), static_cast<long double>(y));
        if (std::fabs(exact) > static_cast<long double>(std::numeric_limits<float>::max())) return;
        worst = std::max(worst, stepsOff(powFloat(x, y), exact));
    });
    EXPECT_LE(worst, 0.82);  // the method's bound for powf
}

#if defined(__GLIBC__)
TEST(FloatFunctions, GiveGlibcsResults) {
    // The same operations as glibc's: no sweep value may differ, in the range
    // the engine calls them with. (glibc's fused multiply-add variants differ
    // from these in a handful of all four billion floats, for sines and
    // cosines only beyond +-17, where a quarter-turn reduction rounds.)
    for (const Function& f : kFunctions) {
        SCOPED_TRACE(f.name);
        const bool periodic = f.own == sinFloat || f.own == cosFloat;
        const auto x = sweep(periodic ? -16.0f : f.low, periodic ? 16.0f : f.high, 997);
        for (float v : x) ASSERT_EQ(bitsOf(f.own(v)), bitsOf(f.library(v))) << v;
    }
    forPowCases([](float x, float y) { ASSERT_EQ(bitsOf(powFloat(x, y)), bitsOf(std::pow(x, y))) << x << " " << y; });
}
#endif

TEST(FloatFunctions, EdgesAndValuesThatAreNotFinite) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float (*f)(float);
        float x, want;
    };
    const Case cases[] = {
        {exp2Float, 0.0f, 1.0f},       {exp2Float, -1.0f, 0.5f},          {exp2Float, 10.0f, 1024.0f},
        {exp2Float, 127.0f, 0x1p127f}, {exp2Float, 128.0f, inf},          {exp2Float, inf, inf},
        {exp2Float, -126.0f, 0x1p-126f}, {exp2Float, -149.0f, 0x1p-149f}, {exp2Float, -150.0f, 0.0f},
        {exp2Float, -inf, 0.0f},       {expFloat, 0.0f, 1.0f},            {expFloat, 89.0f, inf},
        {expFloat, -inf, 0.0f},        {expFloat, -104.0f, 0.0f},         {expFloat, inf, inf},
        {sinFloat, 0.0f, 0.0f},        {sinFloat, 0x1p-20f, 0x1p-20f},    {cosFloat, 0.0f, 1.0f},
        {cosFloat, 0x1p-20f, 1.0f},    {tanhFloat, 0.0f, 0.0f},           {tanhFloat, 22.0f, 1.0f},
        {tanhFloat, -inf, -1.0f},      {tanhFloat, 0x1p-60f, 0x1p-60f},
    };
    for (const Case& c : cases) EXPECT_EQ(c.f(c.x), c.want) << c.x;
    for (int k = -149; k <= 127; ++k) ASSERT_EQ(exp2Float(static_cast<float>(k)), std::ldexp(1.0f, k)) << k;
    EXPECT_EQ(bitsOf(sinFloat(-0.0f)), bitsOf(-0.0f));
    for (auto f : {exp2Float, expFloat, sinFloat, cosFloat, tanhFloat}) EXPECT_TRUE(std::isnan(f(nan)));
    EXPECT_TRUE(std::isnan(sinFloat(inf)));
    EXPECT_EQ(powFloat(2.0f, 10.0f), 1024.0f);
    EXPECT_EQ(powFloat(0.0f, 2.0f), 0.0f);  // outside the fast path: the library's
    EXPECT_EQ(powFloat(5.0f, 0.0f), 1.0f);
}

TEST(FloatFunctions, EveryPlatformComputesTheSameBits) {
    // One digest over a sweep of each function: the Linux and the Windows
    // build must both give this constant.
    std::uint64_t h = 0xcbf29ce484222325ull;
    auto add = [&h](float v) {
        const std::uint32_t u = bitsOf(v);
        for (int i = 0; i < 4; ++i) {
            h ^= (u >> (8 * i)) & 0xFFu;
            h *= 0x100000001b3ull;
        }
    };
    for (const Function& f : kFunctions)
        for (float v : sweep(f.low, f.high, 40'009)) add(f.own(v));
    forPowCases([&](float x, float y) { add(powFloat(x, y)); });
    EXPECT_EQ(h, 0x62f9334d7963b52dull) << std::hex << h;
}

namespace {

// exp2Lanes and sinLanes on four lanes, as the unison oscillator runs them
// at AVX2 (compiled for AVX2: four-double vectors), and at SSE2 (the same
// source on two-double halves).
void fourLanes(const float* x, float* exp2, float* sine) {
    exp2Lanes<4>(Lanes<4>::load(x)).store(exp2);
    sinLanes<4>(Lanes<4>::load(x)).store(sine);
}
__attribute__((target("avx2"))) void fourLanesAvx2(const float* x, float* exp2, float* sine) {
    exp2Lanes<4>(Lanes<4>::load(x)).store(exp2);
    sinLanes<4>(Lanes<4>::load(x)).store(sine);
}

class FloatFunctionLanesAtLevel : public orvanta::test::AtSimdLevel {};

} // namespace

TEST_P(FloatFunctionLanesAtLevel, GiveTheOneValueBitsInTheirRanges) {
    // exp2Lanes below 128 in magnitude, sinLanes below 120: the one-value
    // functions' common ranges, where both are written once. Tiny values,
    // the quarter-turn shortcut and every quadrant are in the sweep.
    const auto run = GetParam() == SimdLevel::Sse2 ? fourLanes : fourLanesAvx2;
    std::vector<float> x = sweep(-127.9f, 127.9f, 613);
    while (x.size() % 4 != 0) x.push_back(0.5f);
    for (std::size_t i = 0; i < x.size(); i += 4) {
        float exp2[4];
        float sine[4];
        float in[4] = {x[i], x[i + 1], x[i + 2], x[i + 3]};
        // sinLanes' lanes all below 120: the larger values keep their sign
        // and move into range.
        float sineIn[4];
        for (int l = 0; l < 4; ++l) sineIn[l] = std::fabs(in[l]) < 119.9f ? in[l] : in[l] * 0.9f;
        float unused[4];
        run(in, exp2, unused);
        run(sineIn, unused, sine);
        for (int l = 0; l < 4; ++l) {
            ASSERT_EQ(bitsOf(exp2[l]), bitsOf(exp2Float(in[l]))) << in[l];
            ASSERT_EQ(bitsOf(sine[l]), bitsOf(sinFloat(sineIn[l]))) << sineIn[l];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, FloatFunctionLanesAtLevel,
                         ::testing::Values(SimdLevel::Sse2, SimdLevel::Avx2), orvanta::test::simdLevelName);

} // namespace float_functions_test
} // namespace
