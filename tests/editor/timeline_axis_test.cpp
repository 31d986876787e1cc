#include "editor/graphs/timeline_axis.h"

#include <gtest/gtest.h>

#include <limits>

namespace {
namespace timeline_axis_test {

namespace {

using namespace lumo::editor;

TEST(TimelineAxis, AFullTakeSpansThePlot) {
    EXPECT_FLOAT_EQ(timelineSampleX(10.0f, 958.0f, 0), 10.0f);
    EXPECT_FLOAT_EQ(timelineSampleX(10.0f, 958.0f, 1), 12.0f);
    EXPECT_FLOAT_EQ(timelineSampleX(10.0f, 958.0f, 479), 968.0f);
    EXPECT_FLOAT_EQ(timelineSampleX(10.0f, 0.0f, 479), 10.0f);
}

TEST(TimelineAxis, ScrubIndex) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float pointer, plotX, width;
        std::uint32_t count;
        std::int32_t index;
    };
    // A plot 958 wide holds a sample every 2 pixels.
    const Case cases[] = {
        {30.0f, 10.0f, 958.0f, 480, 10},
        {31.2f, 10.0f, 958.0f, 480, 11},   // nearest
        {900.0f, 10.0f, 958.0f, 100, 99},  // beyond the last recorded sample
        {-50.0f, 10.0f, 958.0f, 100, 0},   // left of the plot
        {30.0f, 10.0f, 958.0f, 0, -1},     // nothing recorded
        {nan, 10.0f, 958.0f, 100, -1},
        // A plot without width, or a width that is no number, divides by nothing.
        {30.0f, 10.0f, 0.0f, 100, 99},
        {5.0f, 10.0f, 0.0f, 100, 0},
        {30.0f, 10.0f, -4.0f, 100, 99},
        {30.0f, 10.0f, nan, 100, 99},
        {30.0f, 10.0f, inf, 100, 99},
        // Far outside a very narrow plot the quotient exceeds every integer.
        {3e38f, 0.0f, 1e-30f, 480, 479},
        {-3e38f, 0.0f, 1e-30f, 480, 0},
        {inf, 0.0f, 958.0f, 480, 479},
    };
    for (const Case& c : cases)
        EXPECT_EQ(timelineScrubIndex(c.pointer, c.plotX, c.width, c.count), c.index)
            << c.pointer << " " << c.width << " " << c.count;
}

} // namespace

} // namespace timeline_axis_test
} // namespace
