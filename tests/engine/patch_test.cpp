#include "engine/patch.h"

#include <gtest/gtest.h>

namespace {
namespace patch_test {

using namespace lumo::instrument;

// The defaults readers fall back on when a document leaves a member out (the
// legacy reader, for one, only overwrites what it finds), and that a new
// patch is written with: a wrong one here would pass unseen through every
// round trip.
TEST(PatchRecords, DefaultsThatReadersAndWritersRelyOn) {
    const Patch p;
    EXPECT_EQ(p.version, 6u);  // no migration step applies to a new patch
    EXPECT_EQ(p.scope, PatchScope::Complete);

    // A default MSEG element holds the default three-point shape, not an empty one.
    const PatchMseg mseg;
    ASSERT_EQ(mseg.shape.points.size(), 3u);
    EXPECT_EQ(mseg.shape.points[1].time, 0.4f);
    EXPECT_EQ(mseg.shape.points[1].value, 1.0f);
    EXPECT_EQ(mseg.shape.sustain, 1);
    EXPECT_EQ(mseg.shape.loopStart, -1);
    EXPECT_EQ(mseg.shape.loopEnd, -1);

    EXPECT_EQ(PatchStepSeq{}.length, 16);
    const PatchKnobMotion motion;
    EXPECT_EQ(motion.lengthSeconds, 1.0f);
    EXPECT_EQ(motion.amount, 1.0f);
    EXPECT_EQ(BundledWavetable{}.frameSize, 2048u);
    EXPECT_EQ(BundledSample{}.channels, 1u);
    EXPECT_EQ(BundledSample{}.sourceRate, 44100.0);

    const SimpleMeta meta;
    EXPECT_EQ(meta.metaVersion, 2u);  // below 2, the reader converts old block steps
    for (int step : meta.blockSteps) EXPECT_EQ(step, -1);
    EXPECT_EQ(meta.padX, 0.5f);
    EXPECT_EQ(meta.padY, 0.5f);
}

TEST(PatchRecords, BundleMovesIntoAnOptional) {
    PatchBundle bundle;
    bundle.patch.name = "Glass";
    bundle.imports["osc1.wav"] = {1, 2, 3};
    auto out = PatchBundle::intoOptional(std::move(bundle));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->patch.name, "Glass");
    EXPECT_EQ(out->imports.at("osc1.wav").size(), 3u);
    EXPECT_TRUE(bundle.imports.empty());  // NOLINT(bugprone-use-after-move): the source is left empty
}

} // namespace patch_test
} // namespace
