/*
 * Finds the tightest known bound on further allocation by folding several system figures into one
 * MemoryRoom. AvailableMemory starts from an empty room and hands each figure to Lower, which
 * keeps the smaller one together with its description. A source that cannot be read gives a
 * negative figure or returns early, which leaves the room as it was. The free-page count must come
 * after /proc/meminfo, because it is used only while no bound is known.
 */
#include "memory_limit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace tolmaric {

namespace {

bool ReadFile(const std::string& path, std::string* out)
{
    std::ifstream in(path.c_str());
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    *out = s.str();
    return true;
}

// A negative figure means unknown and is ignored, while room->bytes of 0 means no bound yet, so
// the first known figure is taken. On a tie the earlier source stays. Storing a true 0 would make
// the next call treat the room as unknown and let a larger figure replace it.
void Lower(MemoryRoom* room, double bytes, const char* source)
{
    if (bytes < 0) return;
    if (room->bytes <= 0 || bytes < room->bytes) {
        room->bytes = bytes > 0 ? bytes : 1;  // "nothing left" stays a known bound
        room->source = source;
    }
}

#if !defined(_WIN32)
// Field `index` (0-based) of /proc/self/statm in bytes, -1 when unknown.
double StatmField(int index)
{
    std::string text;
    if (!ReadFile("/proc/self/statm", &text)) return -1;
    std::istringstream in(text);
    double v = -1;
    // Each pass overwrites v, so index 5 takes six reads and keeps the last. The figures are in
    // pages, hence the scaling below.
    for (int i = 0; i <= index; ++i) {
        if (!(in >> v)) return -1;
    }
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? v * static_cast<double>(page) : -1;
}

// The room under a resource limit, given what the process uses of it.
void UnderLimit(MemoryRoom* room, int resource, double used, const char* source)
{
    struct rlimit lim;
    if (getrlimit(resource, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return;
    const double cap = static_cast<double>(lim.rlim_cur);
    // With a limit of 8e9 and 3e9 used, the bound is 5e9. Use at or above the limit leaves 0, and
    // unknown use leaves the whole limit as the bound.
    Lower(room, used >= 0 ? (cap > used ? cap - used : 0) : cap, source);
}
#endif

// The cgroup (v2 unified path, or v1 memory controller path) of this
// process, from /proc/self/cgroup.
void CgroupRoom(MemoryRoom* room)
{
    std::string text;
    if (!ReadFile("/proc/self/cgroup", &text)) return;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // "hierarchy-id:controllers:path"
        const std::size_t a = line.find(':');
        // Without a first colon b takes npos from a, so one test skips either kind of malformed
        // line.
        const std::size_t b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos) continue;
        const std::string controllers = line.substr(a + 1, b - a - 1);
        const std::string path = line.substr(b + 1);
        std::string max, current;
        // An empty controller list marks the v2 entry, as in "0::/path".
        if (controllers.empty()) {
            const std::string dir = "/sys/fs/cgroup" + path;
            if (ReadFile(dir + "/memory.max", &max) && ReadFile(dir + "/memory.current", &current)) {
                const double m = CgroupValue(max), c = CgroupValue(current);
                if (m >= 0) Lower(room, c >= 0 && m > c ? m - c : (c >= 0 ? 0 : m), "the memory.max of its cgroup");
            }
        } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
            // The added commas make the search match "memory" as a whole name, first, last or in
            // the middle of the list.
            const std::string dir = "/sys/fs/cgroup/memory" + path;
            if (ReadFile(dir + "/memory.limit_in_bytes", &max) &&
                ReadFile(dir + "/memory.usage_in_bytes", &current)) {
                const double m = CgroupValue(max), c = CgroupValue(current);
                // v1 states "no limit" as a huge number.
                if (m >= 0 && m < 1e18) Lower(room, c >= 0 && m > c ? m - c : (c >= 0 ? 0 : m), "the memory limit of its cgroup");
            }
        }
    }
}

}  // namespace

double MeminfoField(const std::string& text, const char* key)
{
    const std::string k = std::string(key) + ":";
    std::size_t at = 0;
    while ((at = text.find(k, at)) != std::string::npos) {
        // A match counts only at the start of a line, so "Cached" is not found inside
        // "SwapCached:".
        if (at == 0 || text[at - 1] == '\n') {
            const double kb = std::strtod(text.c_str() + at + k.size(), nullptr);
            return kb * 1024.0;
        }
        at += k.size();
    }
    return -1;
}

double CgroupValue(const std::string& text)
{
    const char* s = text.c_str();
    while (*s == ' ' || *s == '\t') ++s;
    // Asking for a digit also keeps out signs and words that strtod would accept, such as "inf".
    if (*s < '0' || *s > '9') return -1;  // "max", empty
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    return end == s ? -1 : v;
}

MemoryRoom AvailableMemory()
{
    MemoryRoom room;
    std::string meminfo;
    if (ReadFile("/proc/meminfo", &meminfo)) {
        Lower(&room, MeminfoField(meminfo, "MemAvailable"), "the memory available on this machine");
    }
#if !defined(_WIN32)
#if defined(_SC_AVPHYS_PAGES) && defined(_SC_PAGESIZE)
    if (room.bytes <= 0) {
        const long pages = sysconf(_SC_AVPHYS_PAGES);
        const long page = sysconf(_SC_PAGESIZE);
        if (pages > 0 && page > 0) {
            Lower(&room, static_cast<double>(pages) * static_cast<double>(page),
                  "the free memory of this machine");
        }
    }
#endif
    // In statm, field 0 is the total program size and field 5 is data plus stack, so each limit is
    // set against its own kind of use.
    UnderLimit(&room, RLIMIT_AS, StatmField(0), "its address-space limit (RLIMIT_AS, ulimit -v)");
#if defined(RLIMIT_DATA)
    UnderLimit(&room, RLIMIT_DATA, StatmField(5), "its data-size limit (RLIMIT_DATA, ulimit -d)");
#endif
#endif
    CgroupRoom(&room);
    return room;
}

}  // namespace tolmaric
