#include "engine/dsp/voice/modal_bank.h"

#include "oscs_analysis.h"
#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {
namespace modal_bank_test {

using namespace lumo::dsp;
using namespace oscs_test;

namespace {

struct Struck {
    ModalBank bank;
    std::vector<float> out;
};

Struck strike(double rate, float frequency, const ModalSettings& s, double seconds,
              std::uint32_t seed = 0xC0DEC0DEu, float velocity = 1.0f) {
    Struck r;
    r.bank.prepare(rate);
    r.bank.excite(seed, frequency, velocity, s);
    r.out.assign(static_cast<std::size_t>(seconds * rate), 0.0f);
    for (std::size_t i = 0; i < r.out.size(); i += 64)
        r.bank.render(r.out.data() + i, static_cast<int>(std::min<std::size_t>(64, r.out.size() - i)), s);
    return r;
}

} // namespace

TEST(ModalBank, PartialsSitAtTheTableRatios) {
    // Inharmonicity blends each ratio linearly from the harmonic series to the
    // free-free bar: ratio = harmonic + (bar - harmonic) h.
    const double rate = 48000.0;
    for (float h : {0.0f, 0.5f, 1.0f}) {
        ModalSettings s;
        s.damping = 0.0f;  // 2 s down to 0.57 s: every mode rings through the window
        s.inharmonicity = h;
        s.position = 0.3f;  // no mode has a node there
        const auto r = strike(rate, 220.0f, s, 0.5);
        // The random detune is at most 2 cents.
        EXPECT_LT(std::fabs(cents(r.bank.baseFrequency, 220.0)), 2.0001);
        for (int m = 0; m < 6; ++m) {
            const double ratio = kHarmonicRatios[m] + (kBeamRatios[m] - kHarmonicRatios[m]) * h;
            const double expected = ratio * r.bank.baseFrequency;
            const double peak =
                peakFrequency(r.out, 0, r.out.size(), rate, expected * 0.97, expected * 1.03);
            EXPECT_NEAR(peak, expected, 0.05) << "mode " << m << ", inharmonicity " << h;
        }
    }
}

TEST(ModalBank, StrikePositionShapesThePartials) {
    // A strike at the middle meets the nodes of modes 2, 4 and 6
    // (|sin(k pi / 2)| = 0 for even k): only the odd partials ring.
    const double rate = 48000.0;
    ModalSettings s;
    s.damping = 0.0f;
    s.position = 0.5f;
    const auto r = strike(rate, 300.0f, s, 0.5);
    const double f = r.bank.baseFrequency;
    for (int k = 1; k <= 6; ++k) {
        const double a = std::abs(toneAt(r.out, 0, r.out.size(), k * f, rate));
        if (k % 2 == 0) EXPECT_LT(a, 1e-4) << "partial " << k;
        else EXPECT_GT(a, 0.05) << "partial " << k;
    }
}

TEST(ModalBank, DecayTimesFollowDamping) {
    // First mode: T60 = 2 x 0.04^damping (2 s at 0, 0.4 s at 0.5, 0.08 s at 1);
    // mode m: T60 / (1 + 0.5 m), so the third partial rings half as long.
    const double rate = 48000.0;
    for (float d : {0.0f, 0.5f, 1.0f}) {
        ModalSettings s;
        s.damping = d;
        const double t60 = 2.0 * std::pow(0.04, d);
        const auto r = strike(rate, 1000.0f, s, 0.05 + t60 * 0.6);
        const double f = r.bank.baseFrequency;
        EXPECT_NEAR(measureT60(r.out, rate, f, 0.01, 0.01 + t60 * 0.5, 0.02) / t60, 1.0, 0.01)
            << "damping " << d;
        EXPECT_NEAR(measureT60(r.out, rate, 3.0 * f, 0.01, 0.01 + t60 * 0.25, 0.02) / (t60 / 2.0),
                    1.0, 0.01)
            << "damping " << d;
    }
}

TEST(ModalBank, ModesOutsideTheUsableRangeAreSkipped) {
    // A mode is kept while 1 Hz < frequency < 0.475 x rate.
    struct Case {
        double rate;
        float base;
        float inharmonicity;
        unsigned disabledMask;  // bit m: mode m skipped
    };
    const Case cases[] = {
        {48000.0, 4560.0f, 0.0f, 0b110000},  // mode 4 at 22800 = 0.475 x rate: skipped
        {48000.0, 4000.0f, 0.0f, 0b100000},  // 20 kHz kept, 24 kHz skipped
        {48000.0, 2000.0f, 1.0f, 0b110000},  // bar ratios: 26.7 and 37.3 kHz
        {44100.0, 0.5f, 0.0f, 0b000011},     // 0.5 Hz and exactly 1 Hz skipped
        {44100.0, 440.0f, 0.0f, 0b000000},
    };
    for (const Case& c : cases) {
        ModalBank bank;
        bank.prepare(c.rate);
        bank.baseFrequency = c.base;
        ModalSettings s;
        s.inharmonicity = c.inharmonicity;
        bank.setModes(s);
        for (int m = 0; m < 6; ++m)
            EXPECT_EQ(bank.modes[m].disabled, ((c.disabledMask >> m) & 1u) != 0)
                << "mode " << m << " of " << c.base << " Hz at " << c.rate;
    }
}

TEST(ModalBank, DampingChangeRetunesWithoutRestrike) {
    ModalSettings slow;
    slow.damping = 0.0f;
    ModalSettings fast = slow;
    fast.damping = 1.0f;
    ModalBank a, b;
    a.prepare(48000.0);
    b.prepare(48000.0);
    std::uint32_t sa = 11, sb = 11;
    a.excite(sa, 500.0f, 1.0f, slow);
    b.excite(sb, 500.0f, 1.0f, slow);
    std::vector<float> oa(512), ob(512);
    a.render(oa.data(), 256, slow);
    b.render(ob.data(), 256, slow);
    ASSERT_EQ(oa, ob);
    a.render(oa.data() + 256, 256, slow);
    b.render(ob.data() + 256, 256, fast);
    EXPECT_EQ(b.lastDamping, 1.0f);
    // The state carries on: the first sample after the change is the same, and
    // then the bank dies faster instead of being struck again.
    EXPECT_EQ(oa[256], ob[256]);
    double ea = 0.0, eb = 0.0, before = 0.0;
    for (int i = 192; i < 256; ++i) before += ob[i] * ob[i];
    for (int i = 448; i < 512; ++i) {
        ea += oa[i] * oa[i];
        eb += ob[i] * ob[i];
    }
    EXPECT_LT(eb, ea);
    EXPECT_LT(eb, before);
}

TEST(ModalBank, InputDrivesTheSameResonators) {
    // An impulse through tick() rings each mode exactly like a strike that puts
    // (c, s) into its state; the right side scales by its own gain.
    ModalBank a, b;
    a.prepare(44100.0);
    b.prepare(44100.0);
    a.baseFrequency = b.baseFrequency = 330.0f;
    ModalSettings s;
    a.setModes(s);
    b.setModes(s);
    for (auto& m : b.modes) {
        m.re = m.c;
        m.im = m.s;
        m.gainRight = 0.5f;
    }
    for (auto& m : a.modes) m.gainRight = 0.5f;
    std::vector<float> impulse(300, 0.0f);
    impulse[0] = 1.0f;
    std::vector<float> al(300), ar(300), bl(300), br(300);
    a.tick(impulse.data(), al.data(), ar.data(), 300);
    b.tick(nullptr, bl.data(), br.data(), 300);
    EXPECT_EQ(al, bl);
    EXPECT_EQ(ar, br);
    for (int i = 0; i < 300; ++i) ASSERT_FLOAT_EQ(ar[i], 0.5f * al[i]);
}

TEST(ModalBank, TailsFlushToExactZeroAndInactiveBankLeavesOutput) {
    ModalSettings s;
    s.damping = 1.0f;  // 0.08 s: below 1e-15 well within 2 s
    auto r = strike(48000.0, 200.0f, s, 2.0);
    for (std::size_t i = r.out.size() - 64; i < r.out.size(); ++i) ASSERT_EQ(r.out[i], 0.0f);

    ModalBank idle;
    idle.prepare(48000.0);
    std::vector<float> out(64, 0.25f);
    idle.render(out.data(), 64, s);
    for (float v : out) ASSERT_EQ(v, 0.25f);
}

TEST(ModalBank, RendersWithoutAllocating) {
    ModalBank bank;
    bank.prepare(48000.0);
    std::uint32_t seed = 3;
    std::vector<float> out(64);
    ModalSettings s;
    orvanta::test::AllocationCounter allocations;
    bank.excite(seed, 440.0f, 0.7f, s);
    for (int i = 0; i < 100; ++i) {
        s.inharmonicity = i * 0.01f;
        bank.render(out.data(), 64, s);
    }
    EXPECT_EQ(allocations.count(), 0u);
}

} // namespace modal_bank_test
} // namespace
