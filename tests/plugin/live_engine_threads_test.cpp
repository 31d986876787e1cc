// Also built with clang and ThreadSanitizer (clang-checks preset): the
// editor's note queue and the live engine shared between an editor thread and
// the audio thread.
#include "plugin/core/live_engine.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {
namespace live_engine_threads_test {

using namespace lumo::instrument;

// Four producers push numbered messages while one consumer drains. Every
// message is delivered or refused at push time, and each producer's messages
// arrive in the order it pushed them.
TEST(NoteQueueThreads, FourProducersKeepTheirOrder) {
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 16000;  // fits the 14 bits of two data bytes
    auto queue = std::make_unique<NoteQueue>();
    std::atomic<bool> go{false};
    std::atomic<int> running{kProducers};
    std::array<std::atomic<int>, kProducers> accepted{};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < kPerProducer; ++i) {
                // Producer in the channel, sequence in the two data bytes.
                if (queue->push(static_cast<std::uint8_t>(0x90 | p), static_cast<std::uint8_t>(i & 0x7F),
                                static_cast<std::uint8_t>((i >> 7) & 0x7F)))
                    accepted[p].fetch_add(1);
            }
            running.fetch_sub(1);
        });
    }
    std::array<int, kProducers> last;
    last.fill(-1);
    std::array<int, kProducers> received{};
    bool ordered = true;
    go.store(true);
    const auto drain = [&] {
        std::uint8_t m[3];
        while (queue->pop(m)) {
            const int p = m[0] & 0x0F;
            const int seq = m[1] | (m[2] << 7);
            if (seq <= last[p]) ordered = false;
            last[p] = seq;
            ++received[p];
        }
    };
    while (running.load() > 0) drain();
    drain();
    for (auto& t : producers) t.join();
    EXPECT_TRUE(ordered);
    for (int p = 0; p < kProducers; ++p) EXPECT_EQ(received[p], accepted[p].load()) << p;
}

// The editor plays notes and moves the mod wheel while the audio thread runs
// blocks and a third thread reads the live snapshot.
TEST(LiveEngineThreads, EditorNotesDuringBlocks) {
    ParamStore store;
    auto engine = std::make_unique<LiveEngine>(store);
    engine->prepare(48000.0, 256);
    engine->setActive(true);
    std::atomic<bool> stop{false};
    std::thread editor([&] {
        for (int i = 0; i < 2000; ++i) {
            engine->playNote(static_cast<std::uint32_t>(48 + i % 24), 0.8f, (i % 2) == 0);
            engine->setModWheel(static_cast<float>(i % 100) / 100.0f);
            store.set(ParamRow::filt_cutoff, 200.0f + static_cast<float>(i));
        }
        stop.store(true);
    });
    // What the editor and the host read without the lock stays in range
    // while blocks run: a load that is a number not below 0, at most 32
    // voices, a tail of 0 to 15 s.
    std::atomic<int> outOfRange{0};
    std::thread reader([&] {
        while (!stop.load()) {
            const LiveSnapshot& snap = engine->snapshot();
            const float load = snap.load.load(std::memory_order_relaxed);
            const std::uint32_t voices = snap.activeVoices.load(std::memory_order_relaxed);
            const float tail = engine->tailSeconds();
            if (!(load >= 0.0f && std::isfinite(load)) || voices > 32 || !(tail >= 0.0f && tail <= 15.0f))
                outOfRange.fetch_add(1);
        }
    });
    std::vector<float> l(256), r(256);
    float* out[2] = {l.data(), r.data()};
    int blocks = 0;
    while (!stop.load() || blocks < 4) {
        engine->processBlock(out[0], out[1], 256, [] {});
        ++blocks;
    }
    editor.join();
    reader.join();
    EXPECT_EQ(outOfRange.load(), 0);
    // One more block takes whatever the editor queued last.
    engine->processBlock(out[0], out[1], 256, [] {});
    // The editor's notes reached the engine and its last edit the store.
    EXPECT_GT(engine->view().notesStarted(), 0u);
    EXPECT_EQ(store.get(ParamRow::filt_cutoff), 200.0f + 1999.0f);
}

} // namespace live_engine_threads_test
} // namespace
