/*
 * Checks a store that keeps one value per parameter row and passes changes on through a bounded
 * ring. A normal set stores, queues and counts; a quiet set stores without queueing or counting; a
 * gesture only queues. Stored values, the ring and the record of changed rows are separate, so a
 * full ring can lose a queued change while the stored value stays current. Popping and taking
 * changed rows both consume what they report, so the order of calls inside a test matters.
 */
#include "engine/param_store.h"

#include "engine/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
namespace param_store_test {

using namespace lumo::instrument;

namespace {
// Empties the ring, oldest change first, so a second call returns only what was queued after the
// first.
std::vector<ParamChange> drain(ParamStore& store) {
    std::vector<ParamChange> out;
    ParamChange c;
    while (store.pop(c)) out.push_back(c);
    return out;
}
} // namespace

TEST(ParamStore, StartsAtDefaultsWithAnEmptyRing) {
    ParamStore store;
    for (int r = 0; r < kParamCount; ++r) ASSERT_EQ(store.get(r), paramDefs[static_cast<std::size_t>(r)].defaultValue);
    ParamChange c;
    EXPECT_FALSE(store.pop(c));
    EXPECT_EQ(store.dropped(), 0u);
    EXPECT_EQ(store.changeCount(), 0u);
}

TEST(ParamStore, GestureAndValueComeOutInOrder) {
    ParamStore store;
    store.beginGesture(ParamRow::filt_cutoff);
    store.set(ParamRow::filt_cutoff, 1234.0f);
    store.endGesture(ParamRow::filt_cutoff);
    const auto changes = drain(store);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].kind, ParamChangeKind::BeginGesture);
    EXPECT_EQ(changes[1].kind, ParamChangeKind::Value);
    EXPECT_EQ(changes[2].kind, ParamChangeKind::EndGesture);
    for (const auto& c : changes) EXPECT_EQ(c.param, static_cast<std::uint32_t>(ParamRow::filt_cutoff));
    // Gesture entries carry no value of their own and read as 0.
    EXPECT_EQ(changes[0].value, 0.0f);
    EXPECT_EQ(changes[1].value, 1234.0f);
    // Three entries were queued, but the count covers value changes and leaves out the gesture
    // marks.
    EXPECT_EQ(store.changeCount(), 1u);
}

TEST(ParamStore, ClampsAndQueuesTheClampedValueButQuietSetsQueueNothing) {
    ParamStore store;
    store.set(ParamRow::master_vol, 7.0f);
    EXPECT_EQ(store.get(ParamRow::master_vol), 1.0f);
    store.setQuietly(ParamRow::osc1_unison, 3.6f);  // stepped rows round
    EXPECT_EQ(store.get(ParamRow::osc1_unison), 4.0f);
    const auto changes = drain(store);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].value, 1.0f);
    EXPECT_EQ(store.changeCount(), 1u);
}

TEST(ParamStore, IgnoresValuesThatAreNotFinite) {
    ParamStore store;
    const float before = store.get(ParamRow::filt_cutoff);
    // An infinity could have been clamped to an end of the range, yet it is ignored just like NaN:
    // the stored value, the count and the ring all stay as they were.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
        store.set(ParamRow::filt_cutoff, bad);
        store.setQuietly(ParamRow::filt_cutoff, bad);
    }
    EXPECT_EQ(store.get(ParamRow::filt_cutoff), before);
    EXPECT_EQ(store.changeCount(), 0u);
    ParamChange c;
    EXPECT_FALSE(store.pop(c));
}

TEST(ParamStore, FullRingDropsTheNewestChangeAndKeepsTheValue) {
    ParamStore store;
    // These 1024 changes fill the ring exactly. The next set finds no free cell, so its queue
    // entry is dropped, but its value is stored and counted.
    for (int i = 0; i < 1024; ++i) store.set(ParamRow::osc1_wt_pos, static_cast<float>(i) / 2048.0f);
    store.set(ParamRow::osc1_wt_pos, 0.75f);
    EXPECT_EQ(store.get(ParamRow::osc1_wt_pos), 0.75f);
    EXPECT_EQ(store.dropped(), 1u);
    EXPECT_EQ(store.changeCount(), 1025u);
    ParamChange c;
    ASSERT_TRUE(store.pop(c));  // frees one cell
    EXPECT_EQ(c.value, 0.0f);
    store.set(ParamRow::osc1_wt_pos, 0.5f);
    EXPECT_EQ(store.dropped(), 1u);
    const auto rest = drain(store);
    // The ring holds the 1023 remaining old entries plus the 0.5 that took the freed cell. The
    // dropped 0.75 does not come back.
    ASSERT_EQ(rest.size(), 1024u);
    EXPECT_EQ(rest.back().value, 0.5f);
}

TEST(ParamStore, PositionsWrapPast32BitsWithoutLosingOrRepeating) {
    // Start 100 tickets before the wrap and push three rounds' worth through.
    ParamStore store(0xFFFFFFFFu - 99u);
    // Counts pops across all rounds and follows the same sequence as the values set, so a lost or
    // repeated entry shows up as a mismatch at the first wrong pop.
    std::uint32_t next = 0;
    ParamChange c;
    for (int round = 0; round < 3; ++round) {
        // 700 changes fit in the ring, so nothing is dropped, and the positions wrap after the
        // first 100 of round 0.
        for (int i = 0; i < 700; ++i) store.set(ParamRow::macro1, static_cast<float>((round * 700 + i) % 1000) / 1000.0f);
        for (int i = 0; i < 700; ++i) {
            ASSERT_TRUE(store.pop(c));
            ASSERT_EQ(c.value, static_cast<float>(next % 1000) / 1000.0f);
            ++next;
        }
        ASSERT_FALSE(store.pop(c));
    }
    EXPECT_EQ(store.dropped(), 0u);
}

TEST(ParamStore, RowsOutsideTheTableAreIgnored) {
    ParamStore store;
    store.set(-1, 1.0f);
    store.set(kParamCount, 1.0f);
    store.beginGesture(kParamCount);
    // Reading a row outside the table gives 0, while the sets and the gesture above leave the ring
    // empty.
    EXPECT_EQ(store.get(kParamCount), 0.0f);
    ParamChange c;
    EXPECT_FALSE(store.pop(c));
}

TEST(ParamStore, ChangedRowsAreEveryRowFirstThenOnlyThoseStored) {
    ParamStore store;
    lumo::dsp::RowMask rows;
    store.takeChangedRows(rows);
    EXPECT_TRUE(rows.full()) << "a new store reports every row once";
    // Taking only adds rows to the mask, so without this clear the full first result would hide
    // what the second call reports.
    rows.clear();
    store.takeChangedRows(rows);
    EXPECT_FALSE(rows.any());

    store.set(ParamRow::filt_cutoff, 800.0f);
    // A quiet set queues nothing but still marks its row as changed.
    store.setQuietly(ParamRow::osc1_level, 0.5f);
    store.set(ParamRow::filt_type, std::numeric_limits<float>::quiet_NaN());  // ignored: not stored
    store.set(-1, 0.5f);
    store.beginGesture(ParamRow::reverb_mix);  // a gesture stores nothing
    store.takeChangedRows(rows);
    lumo::dsp::RowMask expected;
    expected.set(ParamRow::filt_cutoff);
    expected.set(ParamRow::osc1_level);
    EXPECT_EQ(rows, expected);
    // Taking adds to what the caller holds.
    store.set(ParamRow::filt_reso, 0.3f);
    // The mask still holds the two earlier rows, so the result is those two plus filt_reso.
    store.takeChangedRows(rows);
    expected.set(ParamRow::filt_reso);
    EXPECT_EQ(rows, expected);
}

} // namespace param_store_test
} // namespace
