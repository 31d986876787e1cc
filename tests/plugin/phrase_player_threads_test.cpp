// Also built with clang and ThreadSanitizer (clang-checks preset): the phrase
// player changing the clip player's phrase, shift and playing flag on the
// editor's thread while the audio thread renders blocks.
#include "plugin/core/audition/phrase_player.h"

#include "plugin/core/live_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {
namespace phrase_player_threads_test {

using namespace lumo::instrument;

// Phrases replaced faster than blocks are rendered: every replaced phrase may
// be freed only once no block can still read it.
TEST(PhrasePlayerThreads, PhrasesReplacedWhileBlocksRender) {
    ParamStore store;
    auto engine = std::make_unique<LiveEngine>(store);
    engine->prepare(48000.0, 128);
    PhrasePlayer player(*engine);
    player.setPlaying(true);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        std::vector<float> left(128), right(128);
        while (!stop.load()) {
            // A host at 600 BPM, so the clip runs through its phrases quickly.
            engine->processBlock(left.data(), right.data(), 128,
                                 [&] { engine->scheduler().pushTransport(600.0, false, -1.0, 4, 4); });
            blocks.fetch_add(1);
        }
    });
    for (int i = 0; i < 3000; ++i) {
        AuditionMotif m;
        m.loopBeats = 0.5;
        for (int n = 0; n < 8; ++n) m.notes.push_back({0.0625 * n, 0.05, 48 + (i + n) % 36, 0.8f});
        player.setPresetMotif(m);
        if (i % 3 == 0) player.setRecordedMotif(m);
        if (i % 5 == 0) player.choose(i % 9);
        if (i % 7 == 0) player.setShift(i % 7 - 3);
        if (i % 11 == 0) player.setPlaying(i % 2 == 0);
        if (i % 13 == 0) player.setHostAudition(i % 26 == 0);
    }
    while (blocks.load() < 50) std::this_thread::yield();
    stop.store(true);
    audio.join();
    EXPECT_GT(blocks.load(), 0);
}

} // namespace phrase_player_threads_test
} // namespace
