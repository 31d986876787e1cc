// Also built with clang and ThreadSanitizer (clang-checks preset): instances
// of the loaded plug-in processing on their own audio threads at once share no
// state, so each renders what it renders alone; instances made on several
// threads at once, the first of the process among them, share the factory
// presets safely.
#include "clap_host_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

namespace {
namespace plugin_instances_threads_test {

using namespace orvanta::test;

namespace {

// Renders 24 blocks of 256 samples, 6144 in all. The first key sounds from sample 3 to 4096 (block
// 16); the second, seven semitones higher, enters at 8 * 256 + 100 = 2148 and is never released,
// so the two overlap.
std::vector<float> phrase(PluginInstance& p, std::int16_t key) {
    return renderLeft(p, 24, 256, [&](int b, EventList& in) {
        if (b == 0) in.add(noteOn(3, key, 0.9));
        if (b == 8) in.add(noteOn(100, static_cast<std::int16_t>(key + 7), 0.6));
        if (b == 16) in.add(noteOff(0, key));
    });
}

} // namespace

TEST(PluginInstancesThreads, ConcurrentInstancesRenderAsAlone) {
    constexpr int kInstances = 3;
    // The reference renders: each instance is gone before the next is made.
    std::vector<std::vector<float>> alone(kInstances);
    for (int i = 0; i < kInstances; ++i) {
        FakeHost host;
        PluginInstance p(host);
        ASSERT_TRUE(p.start(48000.0, 256));
        // Keys 48, 53 and 58 differ per instance, so notes crossing between instances would change
        // the result.
        alone[i] = phrase(p, static_cast<std::int16_t>(48 + 5 * i));
    }

    // Declared before the instances, so the hosts are destroyed after them.
    std::vector<FakeHost> hosts(kInstances);
    std::vector<std::unique_ptr<PluginInstance>> instances;
    for (int i = 0; i < kInstances; ++i) {
        instances.push_back(std::make_unique<PluginInstance>(hosts[i]));
        ASSERT_TRUE(instances[i]->start(48000.0, 256));
    }
    std::vector<std::vector<float>> together(kInstances);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop moves on; each thread writes only its own
    // element.
    for (int i = 0; i < kInstances; ++i)
        threads.emplace_back([&, i] { together[i] = phrase(*instances[i], static_cast<std::int16_t>(48 + 5 * i)); });
    for (auto& t : threads) t.join();
    for (int i = 0; i < kInstances; ++i) EXPECT_EQ(together[i], alone[i]) << i;
}

TEST(PluginInstancesThreads, InstancesMadeAtOnceOnSeveralThreads) {
    constexpr int kInstances = 3;
    std::vector<FakeHost> hosts(kInstances);
    std::vector<std::unique_ptr<PluginInstance>> instances(kInstances);
    std::vector<std::vector<float>> together(kInstances);
    // Ints rather than vector<bool>, whose packed bits would make writes to neighbouring elements
    // a data race.
    std::vector<int> started(kInstances, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kInstances; ++i)
        threads.emplace_back([&, i] {
            instances[i] = std::make_unique<PluginInstance>(hosts[i]);
            // The result is kept for the main thread, since an ASSERT here would leave only the
            // lambda.
            started[i] = instances[i]->start(48000.0, 256) ? 1 : 0;
            if (started[i] != 0) together[i] = phrase(*instances[i], static_cast<std::int16_t>(48 + 5 * i));
        });
    for (auto& t : threads) t.join();
    for (int i = 0; i < kInstances; ++i) {
        ASSERT_EQ(started[i], 1) << i;
        FakeHost host;
        PluginInstance alone(host);
        // The reference is made after the join, so this test creates no instance ahead of its
        // threads.
        ASSERT_TRUE(alone.start(48000.0, 256));
        const auto expected = phrase(alone, static_cast<std::int16_t>(48 + 5 * i));
        EXPECT_EQ(together[i], expected) << i;
        // Two silent renders would also compare equal.
        EXPECT_GT(*std::max_element(expected.begin(), expected.end()), 0.01f) << i;
    }
}

} // namespace plugin_instances_threads_test
} // namespace
