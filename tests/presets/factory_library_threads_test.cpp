// Also built with clang and ThreadSanitizer (clang-checks preset): instance
// libraries built on several threads at once, the first of them while the
// factory library is read, share the factory patches, and a change one
// instance makes to its own entry reaches neither the others nor the factory
// library.
#include "presets/library/preset_library.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {
namespace factory_library_threads_test {

using namespace lumo::instrument;

TEST(FactoryLibraryThreads, InstanceLibrariesShareTheFactoryPatches) {
    constexpr int kThreads = 4;
    std::vector<PresetLibrary> libraries(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            PresetLibrary& mine = libraries[static_cast<std::size_t>(t)];
            mine = buildPresetLibrary({});
            // Each thread changes its own first entry: only its copy changes.
            mine.presets.front().editPatch().name = "Changed " + std::to_string(t);
            for (const PresetEntry& e : mine.presets) EXPECT_FALSE(e.patch().parameters.empty()) << e.name;
        });
    for (auto& t : threads) t.join();

    const PresetLibrary& factory = factoryPresets();
    ASSERT_FALSE(factory.presets.empty());
    EXPECT_EQ(factory.presets.front().patch().name, factory.presets.front().name);
    for (std::size_t t = 0; t < libraries.size(); ++t) {
        const PresetLibrary& library = libraries[t];
        ASSERT_EQ(library.presets.size(), factory.presets.size());
        ASSERT_EQ(library.sectionPresets.size(), factory.sectionPresets.size());
        EXPECT_EQ(library.presets.front().patch().name, "Changed " + std::to_string(t));
        EXPECT_NE(&library.presets.front().patch(), &factory.presets.front().patch());
        for (std::size_t i = 1; i < library.presets.size(); ++i)
            EXPECT_EQ(&library.presets[i].patch(), &factory.presets[i].patch()) << library.presets[i].name;
        for (std::size_t i = 0; i < library.sectionPresets.size(); ++i)
            EXPECT_EQ(&library.sectionPresets[i].patch(), &factory.sectionPresets[i].patch());
    }
}

} // namespace factory_library_threads_test
} // namespace
