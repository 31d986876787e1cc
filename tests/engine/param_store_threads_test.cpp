// Also built with clang and ThreadSanitizer (clang-checks preset).
#include "engine/param_store.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace {
namespace param_store_threads_test {

using namespace lumo::instrument;

// Four producers each push gesture-wrapped, numbered values on their own row
// while one consumer drains the ring. Every change is either delivered or
// counted as dropped, and each producer's values arrive in the order it pushed
// them (values i / 65536 are exact in a float and within the rows' 0..1).
TEST(ParamStoreThreads, FourProducersKeepTheirOrderAndCountDrops) {
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 20000;
    constexpr std::array<int, kProducers> rows = {ParamRow::osc1_wt_pos, ParamRow::osc2_wt_pos, ParamRow::osc3_wt_pos,
                                                  ParamRow::osc1_level};
    ParamStore store;
    std::atomic<bool> go{false};
    std::atomic<int> running{kProducers};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 1; i <= kPerProducer; ++i) {
                store.beginGesture(rows[p]);
                store.set(rows[p], static_cast<float>(i) / 65536.0f);
                store.endGesture(rows[p]);
            }
            running.fetch_sub(1);
        });
    }
    std::array<float, kProducers> last{};
    std::uint64_t delivered = 0;
    bool ordered = true;
    auto consume = [&](const ParamChange& c) {
        ++delivered;
        int p = 0;
        while (p < kProducers && rows[p] != static_cast<int>(c.param)) ++p;
        ASSERT_LT(p, kProducers);
        if (c.kind != ParamChangeKind::Value) return;
        if (!(c.value > last[p])) ordered = false;
        last[p] = c.value;
    };
    go.store(true);
    ParamChange c;
    while (running.load() > 0) {
        if (store.pop(c)) consume(c);
    }
    for (auto& t : producers) t.join();
    while (store.pop(c)) consume(c);

    EXPECT_TRUE(ordered);
    EXPECT_EQ(delivered + store.dropped(), static_cast<std::uint64_t>(kProducers) * kPerProducer * 3);
    EXPECT_EQ(store.changeCount(), static_cast<std::uint64_t>(kProducers) * kPerProducer);
    EXPECT_GT(delivered, 0u);
    // Whatever was dropped from the ring, every row holds its producer's last value.
    for (int p = 0; p < kProducers; ++p) EXPECT_EQ(store.get(rows[p]), static_cast<float>(kPerProducer) / 65536.0f);
}

// A consumer taking the changed rows while producers store values never
// misses the last value of a row: after the producers stop, one more take
// reports every row whose value it has not read since it was stored.
TEST(ParamStoreThreads, ChangedRowsNeverLoseTheLastValue) {
    constexpr int kProducers = 3;
    constexpr int kPerProducer = 20000;
    constexpr std::array<int, kProducers> rows = {ParamRow::osc1_wt_pos, ParamRow::filt_reso, ParamRow::reverb_mix};
    ParamStore store;
    std::array<float, kProducers> seen{};
    auto take = [&] {
        lumo::dsp::RowMask changed;
        store.takeChangedRows(changed);
        for (int p = 0; p < kProducers; ++p)
            if (changed.test(static_cast<std::uint32_t>(rows[p]))) seen[p] = store.get(rows[p]);
    };
    take();
    std::atomic<bool> go{false};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 1; i <= kPerProducer; ++i) {
                if (i % 2 == 0)
                    store.set(rows[p], static_cast<float>(i) / 65536.0f);
                else
                    store.setQuietly(rows[p], static_cast<float>(i) / 65536.0f);
            }
        });
    }
    go.store(true);
    for (int k = 0; k < 20000; ++k) take();
    for (auto& t : producers) t.join();
    take();
    for (int p = 0; p < kProducers; ++p) EXPECT_EQ(seen[p], static_cast<float>(kPerProducer) / 65536.0f) << p;
    lumo::dsp::RowMask after;
    store.takeChangedRows(after);
    EXPECT_FALSE(after.any()) << "taken rows are forgotten";
}

// A writer stores batches of eight rows, all with the batch's number; a
// reader that reads the rows between two equal, even batch sequences always
// finds them from one batch, never half of one and half of the next. Nested
// batches move the sequence only at the outermost pair.
TEST(ParamStoreThreads, BatchesAreReadWholeOrNotAtAll) {
    constexpr std::array<int, 8> rows = {ParamRow::osc1_wt_pos, ParamRow::osc2_wt_pos, ParamRow::osc3_wt_pos,
                                         ParamRow::osc1_level,  ParamRow::osc2_level,  ParamRow::osc3_level,
                                         ParamRow::macro1,      ParamRow::macro2};
    constexpr int kBatches = 20000;
    ParamStore store;
    for (int row : rows) store.setQuietly(row, 0.0f);  // as batch 0 would leave them
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int b = 1; b <= kBatches; ++b) {
            const ParamStore::Batch outer(store);
            const float value = static_cast<float>(b % 2048) / 2048.0f;
            for (std::size_t i = 0; i < rows.size(); ++i) {
                if (i == 4) {
                    const ParamStore::Batch inner(store);
                    store.setQuietly(rows[i], value);
                    continue;
                }
                store.setQuietly(rows[i], value);
            }
        }
        done.store(true);
    });
    int whole = 0;
    int torn = 0;
    while (!done.load()) {
        const std::uint32_t before = store.batchSequence();
        if ((before & 1u) != 0) continue;
        std::array<float, rows.size()> read{};
        for (std::size_t i = 0; i < rows.size(); ++i) read[i] = store.get(rows[i]);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (store.batchSequence() != before) continue;
        ++whole;
        for (float v : read)
            if (v != read[0]) ++torn;
    }
    writer.join();
    EXPECT_EQ(torn, 0) << "of " << whole << " whole reads";
    EXPECT_EQ(store.batchSequence(), 2u * kBatches);
    for (int row : rows) EXPECT_EQ(store.get(row), static_cast<float>(kBatches % 2048) / 2048.0f);
}

} // namespace param_store_threads_test
} // namespace
