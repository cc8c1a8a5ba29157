// The memory bound of the large-result checks: the fields it reads from
// /proc/meminfo and cgroup files, and a bound of this process that is
// positive and no more than the machine's memory.
#include <gtest/gtest.h>

#include <string>

#include "memory_limit.h"

TEST(MemoryLimit, MeminfoFieldsInBytes)
{
    const std::string text =
        "MemTotal:       24365392 kB\n"
        "MemFree:         1034116 kB\n"
        "MemAvailable:   18157904 kB\n"
        "SwapCached:            0 kB\n";
    EXPECT_EQ(tolmaric::MeminfoField(text, "MemAvailable"), 18157904.0 * 1024);
    EXPECT_EQ(tolmaric::MeminfoField(text, "MemTotal"), 24365392.0 * 1024);
    // A key is matched at the start of a line only, and a missing one is -1.
    EXPECT_EQ(tolmaric::MeminfoField(text, "Free"), -1);
    EXPECT_EQ(tolmaric::MeminfoField(text, "Cached"), -1);
    EXPECT_EQ(tolmaric::MeminfoField("", "MemAvailable"), -1);
}

TEST(MemoryLimit, CgroupValues)
{
    EXPECT_EQ(tolmaric::CgroupValue("max\n"), -1);
    EXPECT_EQ(tolmaric::CgroupValue(""), -1);
    EXPECT_EQ(tolmaric::CgroupValue("1073741824\n"), 1073741824.0);
    EXPECT_EQ(tolmaric::CgroupValue("0\n"), 0.0);
}

TEST(MemoryLimit, TheBoundOfThisProcess)
{
    const tolmaric::MemoryRoom room = tolmaric::AvailableMemory();
#if defined(__linux__)
    EXPECT_GT(room.bytes, 0);
    EXPECT_STRNE(room.source, "");
#endif
    EXPECT_LT(room.bytes, 1e15);
}
