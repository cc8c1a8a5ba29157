// How much memory a new allocation of this process can still get: the
// smallest of the memory the machine has available (MemAvailable of
// /proc/meminfo on Linux: free memory plus what the kernel can reclaim
// without swapping), the room left under the process limits RLIMIT_AS and
// RLIMIT_DATA when they are set, and the room left under the memory.max of
// the process's cgroup (v2; memory.limit_in_bytes on v1).  Refusing a
// request against this, rather than the total physical memory, keeps a
// large job on a shared or limited machine from starting work it cannot
// finish.
#ifndef TOLMARIC_MEMORY_LIMIT_H
#define TOLMARIC_MEMORY_LIMIT_H

#include <string>

namespace tolmaric {

struct MemoryRoom {
    double bytes = 0;       // what is available; 0 when nothing is known
    const char* source = "";  // which bound gave it, in words
};

// The bound that is lowest now (cost: reading a few small files of /proc
// and /sys, a few tens of microseconds).
MemoryRoom AvailableMemory();

// The value of the field `key` ("MemAvailable") of /proc/meminfo text, in
// bytes (the file states kB); -1 when absent.
double MeminfoField(const std::string& text, const char* key);

// A cgroup limit file's content in bytes: -1 for "max" (no limit) or text
// that is not a number.
double CgroupValue(const std::string& text);

}  // namespace tolmaric

#endif
