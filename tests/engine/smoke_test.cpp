/*
 * Checks that the separately defined orvantaPlaceholder links into the tests and returns 1.
 */
#include <gtest/gtest.h>
int orvantaPlaceholder();
TEST(Smoke, Links) { EXPECT_EQ(orvantaPlaceholder(), 1); }
