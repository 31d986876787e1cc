// The shared factory tables and samples built on first use from several
// threads at once: each is built once and every thread gets the same object.
#include "presets/assets/factory_audio.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {
namespace shared_factory_audio_threads_test {

TEST(SharedFactoryAudioThreads, EveryThreadGetsTheOneObject) {
    constexpr int kThreads = 4;
    const auto rows = lumo::instrument::factoryWavetables();
    std::vector<std::vector<std::shared_ptr<lumo::dsp::Wavetable>>> tables(kThreads);
    std::vector<std::vector<std::shared_ptr<lumo::dsp::SampleBuffer>>> samples(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            const auto k = static_cast<std::size_t>(t);
            // Each thread starts at another row, so first uses collide.
            for (std::size_t i = 0; i < rows.size(); ++i)
                tables[k].push_back(lumo::instrument::sharedFactoryWavetable(rows[(i + k) % rows.size()].id));
            for (const char* ref : {"factory_sample:vinyl", "factory_sample:breath", ""})
                samples[k].push_back(lumo::instrument::sharedFactorySample(ref));
        });
    for (auto& t : threads) t.join();
    for (int t = 1; t < kThreads; ++t) {
        const auto k = static_cast<std::size_t>(t);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            ASSERT_TRUE(tables[k][i]);
            EXPECT_EQ(tables[k][i], tables[0][(i + k) % rows.size()]) << rows[(i + k) % rows.size()].id;
        }
        EXPECT_EQ(samples[k], samples[0]);
    }
}

} // namespace shared_factory_audio_threads_test
} // namespace
