/*
 * Captures standard output and checks that chained console writes, newline included, arrive there.
 */
#include <gtest/gtest.h>

#include "console.h"

TEST(Console, WritesThroughToStandardOutput)
{
    testing::internal::CaptureStdout();
    tolmaric::console() << "x = " << 42 << std::endl;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "x = 42\n");
}
