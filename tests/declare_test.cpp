// placeholder
#include <gtest/gtest.h>
TEST(DeclareTest, Builds) {}
