// Also built with clang and ThreadSanitizer (clang-checks preset): audition
// motifs replaced on the main thread while the audio thread renders them.
// Loading a host state replaces the preset motif and then the recorded motif
// at once; the first replaced motif may still be read by the block being
// rendered, so it must outlive that block (AddressSanitizer sees a read after
// free, ThreadSanitizer a race with the free).
#include "plugin/core/live_engine.h"

#include "engine/audition_motif.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {
namespace motif_swap_threads_test {

using namespace lumo::instrument;

namespace {

std::shared_ptr<const AuditionMotif> motifOf(int seed) {
    auto m = std::make_shared<AuditionMotif>();
    m->loopBeats = 1.0;
    // Many short notes: every block reads deep into the list.
    for (int i = 0; i < 64; ++i)
        m->notes.push_back({i / 64.0, 1.0 / 128.0, 48 + (seed + i) % 36, 0.7f});
    return m;
}

} // namespace

TEST(MotifSwapThreads, ReplacedMotifsOutliveTheBlocksReadingThem) {
    ParamStore store;
    auto engine = std::make_unique<LiveEngine>(store);
    engine->prepare(48000.0, 64);
    lumo::dsp::ClipPlayer& clip = engine->clipPlayer();
    clip.setMotif(motifOf(0));
    clip.setPlaying(true);

    std::atomic<bool> stop{false};
    std::atomic<bool> finite{true};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        std::vector<float> left(64), right(64);
        while (!stop.load()) {
            engine->processBlock(left.data(), right.data(), 64, [] {});
            for (const float v : left)
                if (!std::isfinite(v)) finite.store(false);
            blocks.fetch_add(1);
        }
    });

    // A state load, over and over: the preset motif, then the recorded one,
    // each replacing the last with nothing in between.
    for (int load = 0; load < 2000; ++load) {
        clip.setMotif(motifOf(2 * load + 1));
        clip.setMotif(motifOf(2 * load + 2));
        if (load % 64 == 0)
            while (blocks.load() < load / 16) std::this_thread::yield();
    }
    stop.store(true);
    audio.join();
    clip.setMotif(nullptr);
    EXPECT_TRUE(finite.load());
    EXPECT_GT(blocks.load(), 0);
}

} // namespace motif_swap_threads_test
} // namespace
