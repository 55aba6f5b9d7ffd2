// The yardstick of the start-up benchmark: a GoogleTest binary holding one trivial test.
#include <gtest/gtest.h>

TEST(Trivial, Passes) { EXPECT_EQ(1 + 1, 2); }
