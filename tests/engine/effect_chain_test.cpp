#include "engine/dsp/effects/effect_chain.h"
#include "engine/dsp/common/linear_ramp.h"
#include "engine/dsp/common/random.h"
#include "engine/dsp/effects/smoothed_mix.h"
#include "fx_test_support.h"
#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <memory>
#include <set>
#include <span>
#include <vector>

namespace {
namespace effect_chain_test {

using namespace lumo::dsp;
using lumo::instrument::effectOrder;
using lumo::instrument::ParamRow;

namespace {

constexpr std::int32_t kEnd[6] = {6, 7, 8, 9, 10, 11};

std::array<std::uint32_t, 12> order(std::uint32_t p, std::array<std::int32_t, 6> pos = {6, 7, 8, 9, 10, 11}) {
    return effectOrder(p, pos.data());
}

} // namespace

TEST(EffectOrder, AllSevenHundredTwentyOrdersAreTheLexicographicPermutations) {
    // Reading p in the factorial number system enumerates the orders of slots
    // 0..5 in lexicographic order: every order appears once and each one is
    // the successor of the one before.
    std::array<std::uint32_t, 6> expected = {0, 1, 2, 3, 4, 5};
    std::set<std::array<std::uint32_t, 6>> seen;
    for (std::uint32_t p = 0; p < 720; ++p) {
        const auto o = effectOrder(p, kEnd);
        std::array<std::uint32_t, 6> head{};
        std::copy_n(o.begin(), 6, head.begin());
        ASSERT_EQ(head, expected) << "p = " << p;
        for (std::uint32_t k = 0; k < 6; ++k) ASSERT_EQ(o[6 + k], 6 + k) << "p = " << p;
        seen.insert(head);
        std::next_permutation(expected.begin(), expected.end());
    }
    EXPECT_EQ(seen.size(), 720u);
}

TEST(EffectOrder, GoldenOrdersAndInsertPositions) {
    using O = std::array<std::uint32_t, 12>;
    const struct {
        std::uint32_t p;
        std::array<std::int32_t, 6> pos;
        O want;
    } cases[] = {
        {0, {6, 7, 8, 9, 10, 11}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {1, {6, 7, 8, 9, 10, 11}, {0, 1, 2, 3, 5, 4, 6, 7, 8, 9, 10, 11}},   // EQ before reverb
        {719, {6, 7, 8, 9, 10, 11}, {5, 4, 3, 2, 1, 0, 6, 7, 8, 9, 10, 11}},
        // 200 = 1*120 + 3*24 + 1*6 + 1*2: pool picks 1, then 4, 2, 3, 0, 5.
        {200, {6, 7, 8, 9, 10, 11}, {1, 4, 2, 3, 0, 5, 6, 7, 8, 9, 10, 11}},
        {720, {6, 7, 8, 9, 10, 11}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}}, // out of range reads as 0
        {0xFFFFFFFFu, {6, 7, 8, 9, 10, 11}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {0, {0, 7, 8, 9, 10, 11}, {6, 0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11}},   // volume shaper first
        {0, {0, 7, 8, 9, 10, 0}, {11, 6, 0, 1, 2, 3, 4, 5, 7, 8, 9, 10}},   // then the stutter before it
        {0, {-5, -1, 99, 2, 100, 3}, {7, 6, 9, 11, 0, 1, 2, 3, 4, 5, 8, 10}},
        {0, {3, 3, 3, 3, 3, 3}, {0, 1, 2, 11, 10, 9, 8, 7, 6, 3, 4, 5}},
    };
    for (const auto& c : cases) EXPECT_EQ(order(c.p, c.pos), c.want) << "p = " << c.p;
}

TEST(EffectOrder, FromWorkingValuesRoundsHalvesAwayFromZero) {
    auto w = fxtest::defaultWorking();
    EXPECT_EQ(effectOrderFor(w.data()), order(0));
    w[ParamRow::fx_chain_order] = 0.5f; // rounds to 1
    EXPECT_EQ(effectOrderFor(w.data()), order(1));
    w[ParamRow::fx_chain_order] = 718.6f;
    EXPECT_EQ(effectOrderFor(w.data()), order(719));
    w[ParamRow::fx_chain_order] = std::nanf("");
    w[ParamRow::volshaper_position] = 0.49f; // rounds to 0
    EXPECT_EQ(effectOrderFor(w.data()), order(0, {0, 7, 8, 9, 10, 11}));
    w[ParamRow::volshaper_position] = -1e30f;
    w[ParamRow::stutter_position] = 1e30f;
    w[ParamRow::fx_chain_order] = -3.0f;
    EXPECT_EQ(effectOrderFor(w.data()), order(0, {0, 7, 8, 9, 10, 11}));
}

TEST(LinearRamp, StepsLandExactlyAndJumpWhenAsked) {
    LinearRamp r;
    r.setTarget(1.0f, 3);
    EXPECT_FLOAT_EQ(r.next(), 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(r.next(), 2.0f / 3.0f);
    EXPECT_EQ(r.next(), 1.0f); // the last step is the target itself
    EXPECT_FALSE(r.moving());
    EXPECT_EQ(r.next(), 1.0f);

    r.setTarget(0.25f, 0); // no length: jump
    EXPECT_EQ(r.current, 0.25f);
    EXPECT_FALSE(r.moving());
    r.setTarget(0.25f, 10); // target equal to current: jump
    EXPECT_FALSE(r.moving());
    r.setTarget(-1.0f, -4);
    EXPECT_EQ(r.current, -1.0f);
}

TEST(SmoothedMix, FiveMillisecondRampRestartsFromTheValueReached) {
    SmoothedMix m(0.3f);
    m.prepare(44100.0);
    EXPECT_EQ(m.rampLength, 220);
    m.prepare(8000.0);
    EXPECT_EQ(m.rampLength, 40);
    m.prepare(48000.0);
    EXPECT_EQ(m.rampLength, 240);

    m.request(1.0f); // before the first call: the first call jumps
    m.begin();
    EXPECT_EQ(m.ramp.current, 1.0f);
    EXPECT_FALSE(m.ramp.moving());

    m.request(0.0f);
    for (int i = 0; i < 120; ++i) m.next();
    EXPECT_NEAR(m.ramp.current, 0.5f, 1e-5f);
    m.request(1.0f); // restart from 0.5 over a full 240 samples
    m.begin();
    EXPECT_NEAR(m.next(), 0.5f + 0.5f / 240.0f, 1e-6f);
    for (int i = 1; i < 239; ++i) m.next();
    EXPECT_TRUE(m.ramp.moving());
    EXPECT_EQ(m.next(), 1.0f);
    EXPECT_FALSE(m.ramp.moving());
}

namespace {

// How each slot is made active and audible, and which row idles it besides
// its bypass: its mix set to 0.005 (the EQ has no mix: gains of 0.05 dB).
struct SlotSetup {
    EffectKind kind;
    std::vector<std::pair<int, float>> active;
    std::vector<std::pair<int, float>> idle;
};

std::vector<SlotSetup> slotSetups() {
    using R = ParamRow;
    return {
        {EffectKind::AutoFilter,
         {{R::autofilter_bypass, 0.0f}, {R::autofilter_rate, 2.0f}, {R::autofilter_reso, 0.8f}},
         {{R::autofilter_mix, 0.005f}}},
        {EffectKind::Chorus, {{R::chorus_mix, 0.8f}, {R::chorus_depth, 1.0f}}, {{R::chorus_mix, 0.005f}}},
        {EffectKind::MultibandSat,
         {{R::mbsat_mix, 1.0f}, {R::mbsat_low_drive, 0.7f}, {R::mbsat_mid_drive, 0.5f}, {R::mbsat_high_drive, 0.9f}},
         {{R::mbsat_mix, 0.005f}}},
        {EffectKind::Delay, {{R::delay_mix, 0.7f}, {R::delay_time_l, 0.01f}, {R::delay_time_r, 0.02f}},
         {{R::delay_mix, 0.005f}}},
        {EffectKind::Reverb,
         {{R::reverb_mix, 0.5f}, {R::reverb_shimmer_amount, 0.5f}, {R::reverb_gate, 0.5f}, {R::reverb_pre_delay, 3.0f}},
         {{R::reverb_mix, 0.005f}}},
        {EffectKind::Eq, {{R::eq_low_gain, 6.0f}, {R::eq_mid_gain, -3.0f}, {R::eq_high_gain, 4.0f}},
         {{R::eq_low_gain, 0.05f}, {R::eq_mid_gain, 0.05f}, {R::eq_high_gain, -0.05f}}},
        {EffectKind::VolumeShaper, {{R::volshaper_bypass, 0.0f}, {R::volshaper_mix, 1.0f}, {R::volshaper_division, 9.0f}},
         {{R::volshaper_mix, 0.005f}}},
        {EffectKind::Tape,
         {{R::tape_bypass, 0.0f}, {R::tape_wow, 0.7f}, {R::tape_flutter, 0.6f}, {R::tape_tone, 0.2f}, {R::tape_drive, 0.6f}},
         {{R::tape_mix, 0.005f}}},
        {EffectKind::Phaser, {{R::phaser_bypass, 0.0f}, {R::phaser_rate, 1.0f}, {R::phaser_feedback, 0.6f}},
         {{R::phaser_mix, 0.005f}}},
        {EffectKind::Flanger, {{R::flanger_bypass, 0.0f}, {R::flanger_feedback, 0.5f}, {R::flanger_rate, 2.0f}},
         {{R::flanger_mix, 0.005f}}},
        {EffectKind::Disperser, {{R::disperser_bypass, 0.0f}, {R::disperser_rate, 1.0f}, {R::disperser_depth, 0.5f}},
         {{R::disperser_mix, 0.005f}}},
        // A window open all the time (interval 1/4, offset 0, whole length) on a 1/32 grid.
        {EffectKind::Stutter,
         {{R::stutter_bypass, 0.0f}, {R::stutter_interval, 0.0f}, {R::stutter_offset, 0.0f}, {R::stutter_length, 1.0f},
          {R::stutter_grid, 9.0f}, {R::stutter_repeats, 2.0f}},
         {{R::stutter_mix, 0.005f}}},
    };
}

// Default working values with every slot switched on.
std::vector<float> everySlotActive() {
    auto w = fxtest::defaultWorking();
    for (const SlotSetup& s : slotSetups())
        for (auto [row, v] : s.active) w[static_cast<std::size_t>(row)] = v;
    return w;
}

// A row that takes a new working value at the start of a block.
struct RowChange {
    int block;
    int row;
    float value;
};

void applyChanges(std::span<const RowChange> changes, int block, std::vector<float>& w) {
    for (const RowChange& c : changes)
        if (c.block == block) w[static_cast<std::size_t>(c.row)] = c.value;
}

std::vector<float> noise(std::size_t n, std::uint32_t seed) {
    std::vector<float> x(n);
    for (float& v : x) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
        v *= 0.5f;
    }
    return x;
}

// One slot over a whole buffer in 64-frame sub-blocks.
void runSlot(EffectChain& chain, EffectKind kind, const std::vector<float>& w, std::vector<float>& l,
             std::vector<float>& r, EffectTransport t = {}) {
    fxtest::runBlocks([&](float* a, float* b, int n) {
        processEffectSlot(chain, slotOf(kind), w.data(), t, a, b, n);
    }, l, r);
}

std::vector<float> activeWorking(const SlotSetup& s) {
    auto w = fxtest::defaultWorking();
    for (auto [row, v] : s.active) w[static_cast<std::size_t>(row)] = v;
    return w;
}

} // namespace

TEST(EffectDispatch, IdleUnitsPassTheBufferAndStandStill) {
    // An idle unit (bypassed, or with a mix too small to hear) returns the
    // buffer untouched, and its state waits: the sound after it wakes up is
    // the sound it would have made had the idle stretch never happened.
    for (const SlotSetup& s : slotSetups()) {
        for (int variant = 0; variant < 2; ++variant) {
            SCOPED_TRACE(testing::Message() << "slot " << slotOf(s.kind) << (variant ? " mix" : " bypass"));
            const auto on = activeWorking(s);
            auto idle = on;
            if (variant == 0) idle[static_cast<std::size_t>(effectOf(s.kind).bypassRow)] = 1.0f;
            else for (auto [row, v] : s.idle) idle[static_cast<std::size_t>(row)] = v;

            auto a = std::make_unique<EffectChain>();
            auto b = std::make_unique<EffectChain>();
            a->prepare(48000.0);
            b->prepare(48000.0);
            auto x = noise(4096, 1), y = noise(4096, 2), z = noise(4096, 3);
            auto xl = x, xr = x, xl2 = x, xr2 = x;
            runSlot(*a, s.kind, on, xl, xr);
            runSlot(*b, s.kind, on, xl2, xr2);

            auto yl = y, yr = y;
            runSlot(*a, s.kind, idle, yl, yr);
            EXPECT_EQ(yl, y);
            EXPECT_EQ(yr, y);

            auto zl = z, zr = z, zl2 = z, zr2 = z;
            runSlot(*a, s.kind, on, zl, zr);
            runSlot(*b, s.kind, on, zl2, zr2);
            EXPECT_EQ(zl, zl2);
            EXPECT_EQ(zr, zr2);
            EXPECT_NE(zl, z); // and the unit really was audible
        }
    }
}

TEST(EffectDispatch, SilenceInSilenceOut) {
    for (const SlotSetup& s : slotSetups()) {
        SCOPED_TRACE(slotOf(s.kind));
        auto chain = std::make_unique<EffectChain>();
        chain->prepare(44100.0);
        const auto w = activeWorking(s);
        std::vector<float> l(20000, 0.0f), r(20000, 0.0f);
        runSlot(*chain, s.kind, w, l, r, {120.0, 0.0});
        // Delay and reverb lines carry their 1e-25 guard against denormals.
        EXPECT_LT(fxtest::peak(l), 1e-20f);
        EXPECT_LT(fxtest::peak(r), 1e-20f);
    }
}

TEST(EffectDispatch, WholeChainRendersWithoutAllocating) {
    auto chain = std::make_unique<EffectChain>();
    chain->prepare(48000.0);
    auto w = everySlotActive();
    auto x = noise(64, 9);
    float l[64], r[64];
    orvanta::test::AllocationCounter counter;
    for (int block = 0; block < 2000; ++block) {
        std::copy(x.begin(), x.end(), l);
        std::copy(x.begin(), x.end(), r);
        // The transport moves, the tempo changes now and then, the order too.
        w[ParamRow::fx_chain_order] = static_cast<float>((block / 100) * 37 % 720);
        const EffectTransport t{block % 500 < 250 ? 120.0 : 97.0, block * 64 / 24000.0};
        processEffectChain(*chain, w.data(), t, l, r, 64);
    }
    chain->prepare(48000.0); // the engine's reset: a prepare at the same rate
    chain->reset();
    EXPECT_EQ(counter.count(), 0u);
}

TEST(EffectDispatch, ChainFollowsItsOrderRowsFromBlockToBlock) {
    // The whole chain against its slots run one by one in the order the rows
    // give for that block: the order rows change now and then (to NaN too,
    // which reads as the default), and stay between the changes.
    auto w = everySlotActive();
    auto whole = std::make_unique<EffectChain>();
    auto bySlot = std::make_unique<EffectChain>();
    whole->prepare(48000.0);
    bySlot->prepare(48000.0);
    const auto x = noise(64 * 120, 21);
    auto l1 = x, r1 = x, l2 = x, r2 = x;
    const RowChange changes[] = {
        {10, ParamRow::fx_chain_order, 719.0f},   {20, ParamRow::tape_position, 0.0f},
        {30, ParamRow::phaser_position, 3.4f},    {40, ParamRow::fx_chain_order, std::nanf("")},
        {50, ParamRow::stutter_position, 2.0f},   {60, ParamRow::volshaper_position, -1.0f},
        {70, ParamRow::flanger_position, 1.0f},   {80, ParamRow::disperser_position, 5.0f},
        {90, ParamRow::fx_chain_order, 123.0f},   {100, ParamRow::tape_position, 12.0f},
    };
    const EffectTransport t{120.0, -1.0};
    std::uint32_t changedOrders = 0;
    std::array<std::uint32_t, 12> last = effectOrderFor(w.data());
    for (int block = 0; block < 120; ++block) {
        applyChanges(changes, block, w);
        const std::size_t at = static_cast<std::size_t>(block) * 64;
        processEffectChain(*whole, w.data(), t, l1.data() + at, r1.data() + at, 64);
        const auto order = effectOrderFor(w.data());
        changedOrders += order != last ? 1u : 0u;
        last = order;
        for (const std::uint32_t slot : order)
            processEffectSlot(*bySlot, slot, w.data(), t, l2.data() + at, r2.data() + at, 64);
        ASSERT_EQ(std::vector<float>(l1.begin() + static_cast<std::ptrdiff_t>(at), l1.begin() + static_cast<std::ptrdiff_t>(at) + 64),
                  std::vector<float>(l2.begin() + static_cast<std::ptrdiff_t>(at), l2.begin() + static_cast<std::ptrdiff_t>(at) + 64))
            << "block " << block;
    }
    EXPECT_EQ(r1, r2);
    EXPECT_GE(changedOrders, 8u);
}

TEST(EffectDispatch, ChainTakesEveryRowChangeWhileTheOtherRowsStay) {
    // The whole chain keeps a unit's settings while the unit's rows keep
    // their values; its slots run one by one take them afresh every block.
    // Each of the chain's rows in turn moves for one block and comes back,
    // then the tempo moves under synced sweeps and delay, and a prepare in
    // the middle must not leave settings it undid (the chorus's mode).
    auto w = everySlotActive();
    w[ParamRow::chorus_mode] = 1.0f;
    auto whole = std::make_unique<EffectChain>();
    auto bySlot = std::make_unique<EffectChain>();
    whole->prepare(48000.0);
    bySlot->prepare(48000.0);
    const auto rows = effectChainRows();
    const int rowBlocks = 2 * static_cast<int>(rows.size());
    const int blocks = rowBlocks + 8;
    const auto x = noise(64 * static_cast<std::size_t>(blocks), 45);
    auto l1 = x, r1 = x, l2 = x, r2 = x;
    double tempo = 120.0;
    float kept = 0.0f;  // the value of the row that moved, for the block after
    for (int block = 0; block < blocks; ++block) {
        if (block < rowBlocks) {
            const auto row = static_cast<std::size_t>(rows[static_cast<std::size_t>(block / 2)]);
            const auto& def = lumo::instrument::paramDefs[row];
            if (block % 2 == 0) {
                kept = w[row];
                const float moved = def.min + (def.max - def.min) * 0.625f;
                w[row] = moved != kept ? moved : def.min + (def.max - def.min) * 0.25f;
            } else {
                w[row] = kept;
            }
        } else {
            for (const int sync : {ParamRow::delay_sync, ParamRow::phaser_sync, ParamRow::flanger_sync}) w[sync] = 1.0f;
            tempo = block % 3 == 0 ? 97.0 : 120.0;
        }
        if (block == rowBlocks / 2) {
            whole->prepare(48000.0);
            bySlot->prepare(48000.0);
        }
        const EffectTransport t{tempo, -1.0};
        const std::size_t at = static_cast<std::size_t>(block) * 64;
        processEffectChain(*whole, w.data(), t, l1.data() + at, r1.data() + at, 64);
        for (const std::uint32_t slot : effectOrderFor(w.data()))
            processEffectSlot(*bySlot, slot, w.data(), t, l2.data() + at, r2.data() + at, 64);
        for (std::size_t i = at; i < at + 64; ++i) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(l1[i]), std::bit_cast<std::uint32_t>(l2[i])) << "block " << block;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(r1[i]), std::bit_cast<std::uint32_t>(r2[i])) << "block " << block;
        }
    }
}

TEST(EffectDispatch, EqualiserAndTapeRenderAsTheirSlotsInTurn) {
    // The chain runs the equaliser and the tape together where the tape is
    // the next unit switched on after it: against the slots run one by one,
    // with the tape right after the equaliser, after switched-off units,
    // after a unit that is on, before the equaliser, and with units switched
    // on and off from block to block, a still tape and a moving one, whole
    // sub-blocks and shorter ones.
    using R = ParamRow;
    struct Case {
        float chainOrder;
        float tapePosition;
        bool moving;
        int block;
    };
    const Case cases[] = {
        {0.0f, 7.0f, false, 64},   // equaliser, volume shaper, tape
        {0.0f, 6.0f, false, 64},   // equaliser, tape, volume shaper
        {1.0f, 6.0f, false, 64},   // equaliser, reverb, tape
        {0.0f, 0.0f, false, 64},   // the tape first
        {0.0f, 7.0f, true, 64},
        {0.0f, 7.0f, false, 29},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chainOrder);
        SCOPED_TRACE(c.tapePosition);
        auto w = fxtest::defaultWorking();
        w[R::eq_low_gain] = w[R::eq_mid_gain] = w[R::eq_high_gain] = 12.0f;
        w[R::eq_bypass] = 0.0f;
        w[R::tape_bypass] = 0.0f;
        w[R::tape_drive] = 0.35f;
        w[R::tape_wow] = c.moving ? 0.5f : 0.0f;
        w[R::tape_flutter] = c.moving ? 0.5f : 0.0f;
        w[R::reverb_bypass] = 0.0f;
        w[R::reverb_mix] = 0.3f;
        w[R::volshaper_bypass] = 1.0f;
        w[R::volshaper_mix] = 1.0f;
        w[R::fx_chain_order] = c.chainOrder;
        w[R::tape_position] = c.tapePosition;
        const RowChange changes[] = {
            {20, R::volshaper_bypass, 0.0f}, {30, R::volshaper_bypass, 1.0f}, {40, R::reverb_bypass, 1.0f},
            {50, R::tape_bypass, 1.0f},      {60, R::tape_bypass, 0.0f},      {70, R::eq_bypass, 1.0f},
            {80, R::eq_bypass, 0.0f},        {90, R::tape_mix, 0.0f},         {100, R::tape_mix, 1.0f},
        };
        auto whole = std::make_unique<EffectChain>();
        auto bySlot = std::make_unique<EffectChain>();
        whole->prepare(48000.0);
        bySlot->prepare(48000.0);
        const int blocks = 120;
        const auto x = noise(static_cast<std::size_t>(c.block) * blocks, 7);
        auto l1 = x, r1 = x, l2 = x, r2 = x;
        const EffectTransport t{120.0, -1.0};
        for (int block = 0; block < blocks; ++block) {
            applyChanges(changes, block, w);
            const std::size_t at = static_cast<std::size_t>(block) * static_cast<std::size_t>(c.block);
            processEffectChain(*whole, w.data(), t, l1.data() + at, r1.data() + at, c.block);
            for (const std::uint32_t slot : effectOrderFor(w.data()))
                processEffectSlot(*bySlot, slot, w.data(), t, l2.data() + at, r2.data() + at, c.block);
            for (std::size_t i = at; i < at + static_cast<std::size_t>(c.block); ++i) {
                ASSERT_EQ(std::bit_cast<std::uint32_t>(l1[i]), std::bit_cast<std::uint32_t>(l2[i])) << "block " << block;
                ASSERT_EQ(std::bit_cast<std::uint32_t>(r1[i]), std::bit_cast<std::uint32_t>(r2[i])) << "block " << block;
            }
        }
    }
}

TEST(EffectDispatch, EngineSlotsRenderAsAPlainArrayOfWorkingValues) {
    // The engine hands the chain its slots (value and working side by side);
    // the units must read the working values only and render exactly what the
    // same values as a plain array render, while rows and order move. The
    // slots' own values are set apart (NaN, then huge) so a read of the wrong
    // half shows.
    auto w = everySlotActive();
    w[ParamRow::delay_stutter] = 2.0f;
    auto plain = std::make_unique<EffectChain>();
    auto inPlace = std::make_unique<EffectChain>();
    plain->prepare(48000.0);
    inPlace->prepare(48000.0);
    const auto x = noise(64 * 80, 33);
    auto l1 = x, r1 = x, l2 = x, r2 = x;
    const RowChange changes[] = {
        {8, ParamRow::fx_chain_order, 600.0f}, {16, ParamRow::tape_position, 0.0f},
        {24, ParamRow::chorus_mix, 0.3f},      {32, ParamRow::reverb_size, std::nanf("")},
        {40, ParamRow::stutter_bypass, 1.0f},  {44, ParamRow::delay_stutter, 0.0f},
        {48, ParamRow::eq_low_gain, -9.0f},
        {56, ParamRow::phaser_stages, 1e30f},  {64, ParamRow::fx_chain_order, 5.0f},
    };
    std::array<ParamSlot, lumo::instrument::kParamCount> slots{};
    int playingFromSilence = 0;
    for (int block = 0; block < 80; ++block) {
        applyChanges(changes, block, w);
        for (std::size_t r = 0; r < slots.size(); ++r) slots[r] = {block < 40 ? std::nanf("") : 1e30f, w[r]};
        const EffectTransport t{block < 50 ? 120.0 : 93.0, block * 64 / 24000.0};
        const std::size_t at = static_cast<std::size_t>(block) * 64;
        processEffectChain(*plain, w.data(), t, l1.data() + at, r1.data() + at, 64);
        processEffectChain(*inPlace, slots.data(), t, l2.data() + at, r2.data() + at, 64);
        ASSERT_EQ(rowsPlayFromSilence(slots.data()), rowsPlayFromSilence(w.data())) << "block " << block;
        playingFromSilence += rowsPlayFromSilence(slots.data()) ? 1 : 0;
    }
    EXPECT_EQ(playingFromSilence, 44);
    EXPECT_EQ(plain->order, inPlace->order);
    EXPECT_TRUE(std::equal(l1.begin(), l1.end(), l2.begin(), [](float a, float b) {
        return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
    }));
    EXPECT_TRUE(std::equal(r1.begin(), r1.end(), r2.begin(), [](float a, float b) {
        return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
    }));
}

TEST(EffectDispatch, HostilePlaysNoHarm) {
    // NaN working values read as defaults; infinite ones clamp; a NaN or
    // infinite transport is ignored. Nothing may produce a non-finite sample.
    auto chain = std::make_unique<EffectChain>();
    chain->prepare(std::nan(""));
    std::vector<float> w(lumo::instrument::kParamCount, std::nanf(""));
    auto inf = w;
    std::fill(inf.begin(), inf.end(), INFINITY);
    auto ninf = w;
    std::fill(ninf.begin(), ninf.end(), -INFINITY);
    const EffectTransport transports[] = {{NAN, NAN}, {INFINITY, INFINITY}, {1e-300, 1e300}, {0.0, -INFINITY},
                                          {1e300, 1e18}};
    for (const auto* values : {&w, &inf, &ninf}) {
        for (const auto& t : transports) {
            auto x = noise(256, 5), y = x;
            fxtest::runBlocks([&](float* a, float* b, int n) { processEffectChain(*chain, values->data(), t, a, b, n); },
                              x, y);
            for (float v : x) ASSERT_TRUE(std::isfinite(v));
            for (float v : y) ASSERT_TRUE(std::isfinite(v));
        }
    }
}

TEST(EffectDispatch, ReseedGivesTapeAndStutterTheirStreams) {
    auto chain = std::make_unique<EffectChain>();
    chain->prepare(48000.0);
    chain->stutter.chanceWindow = 12;
    const std::uint64_t seed = 0x4F7276616E746178ull; // "Orvantax"
    chain->reseed(seed);
    EXPECT_EQ(chain->tape.wobble.seed, foldRaw32(streamKey("tape-flutter", seed)));
    EXPECT_EQ(chain->stutter.seed, foldRaw32(streamKey("stutter", seed)));
    EXPECT_EQ(chain->stutter.chanceWindow, -1);
    EXPECT_NE(chain->tape.wobble.seed, chain->stutter.seed);
}

TEST(EffectDispatch, SyncedSweepsFollowTheTempo) {
    // One sweep per division: a quarter at 120 BPM is 2 Hz, two bars 0.25 Hz.
    const struct { float division; double tempo; float rate; } cases[] = {
        {0.0f, 120.0, 2.0f}, {12.0f, 120.0, 0.25f}, {3.0f, 90.0, 3.0f}, {9.0f, 150.0, 10.0f} /* 20 Hz, clamped */,
    };
    for (const auto& c : cases) {
        auto chain = std::make_unique<EffectChain>();
        chain->prepare(48000.0);
        auto w = fxtest::defaultWorking();
        for (int row : {ParamRow::phaser_bypass, ParamRow::flanger_bypass}) w[static_cast<std::size_t>(row)] = 0.0f;
        w[ParamRow::phaser_sync] = w[ParamRow::flanger_sync] = 1.0f;
        w[ParamRow::phaser_division] = w[ParamRow::flanger_division] = c.division;
        float l[8] = {}, r[8] = {};
        processEffectSlot(*chain, 8, w.data(), {c.tempo, -1.0}, l, r, 8);
        processEffectSlot(*chain, 9, w.data(), {c.tempo, -1.0}, l, r, 8);
        EXPECT_FLOAT_EQ(chain->phaser.rate, c.rate) << c.division;
        EXPECT_FLOAT_EQ(chain->flanger.rate, c.rate) << c.division;
    }
}

TEST(EffectDispatch, EveryUnitIsSampleDeterministic) {
    // The same input from the same starting point renders bit-identically:
    // whatever the sub-block sizes, and again after the engine's reset (a
    // prepare at the same rate, then reset).
    for (const SlotSetup& s : slotSetups()) {
        SCOPED_TRACE(slotOf(s.kind));
        const auto w = activeWorking(s);
        const auto x = noise(9000, 11);
        auto chain = std::make_unique<EffectChain>();
        chain->prepare(44100.0);
        chain->reseed(42);
        std::vector<float> outputs[3];
        const int blocks[3] = {64, 29, 64};
        for (int pass = 0; pass < 3; ++pass) {
            if (pass > 0) {
                chain->prepare(44100.0);
                chain->reset();
                chain->reseed(42);
            }
            auto l = x, r = x;
            fxtest::runBlocks([&](float* a, float* b, int n) {
                processEffectSlot(*chain, slotOf(s.kind), w.data(), {120.0, -1.0}, a, b, n);
            }, l, r, blocks[pass]);
            outputs[pass] = l;
        }
        EXPECT_EQ(outputs[1], outputs[0]);
        EXPECT_EQ(outputs[2], outputs[0]);
    }
}

} // namespace effect_chain_test
} // namespace
