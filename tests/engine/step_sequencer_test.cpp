/*
 * Checks that a step sequence clamps its values and length on setting, and when it still counts as
 * the default.
 */
#include "engine/dsp/modulation/step_sequencer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
namespace step_sequencer_test {

using lumo::dsp::StepSequencer;

TEST(StepSequencer, DefaultAndSetterLimits) {
    StepSequencer seq;
    EXPECT_TRUE(seq.isDefault());
    EXPECT_EQ(seq.length, 16);

    // Length 40 is cut to 16, the default length, so only the nonzero values make isDefault false
    // below.
    const float values[4] = {0.5f, -3.0f, NAN, 2.0f};
    seq.set(values, 4, 40);
    EXPECT_EQ(seq.values[0], 0.5f);
    EXPECT_EQ(seq.values[1], -1.0f);
    EXPECT_EQ(seq.values[2], 0.0f);
    EXPECT_EQ(seq.values[3], 1.0f);
    EXPECT_EQ(seq.values[4], 0.0f);  // values not given become 0
    EXPECT_EQ(seq.length, 16);
    EXPECT_FALSE(seq.isDefault());

    // A null pointer is accepted with count 0, and length 0 rises to 1.
    seq.set(nullptr, 0, 0);
    EXPECT_EQ(seq.length, 1);
    EXPECT_FALSE(seq.isDefault());  // zeros, but not 16 steps
    seq.reset();
    EXPECT_TRUE(seq.isDefault());
}

} // namespace step_sequencer_test
} // namespace
