// The one refusal of a result too large for the memory this process can
// still get (memory_limit.h), shared by the entries that allocate large
// results and by the R functions' own check before any work
// (memory_entry.cpp), so that every route says the same.  The option
// tolmaric.memory_limit (bytes), when set, lowers the bound further.
#ifndef TOLMARIC_MEMORY_CHECK_H
#define TOLMARIC_MEMORY_CHECK_H

#include <cstdio>

#include "memory_limit.h"
#include "r_entry.h"

namespace tolmaric {

// The room, lowered by the option tolmaric.memory_limit when it is a
// positive number.
inline MemoryRoom memory_room()
{
    MemoryRoom room = AvailableMemory();
    SEXP opt = Rf_GetOption1(Rf_install("tolmaric.memory_limit"));
    if ((TYPEOF(opt) == REALSXP || TYPEOF(opt) == INTSXP) && XLENGTH(opt) == 1) {
        const double cap = Rf_asReal(opt);
        if (!ISNAN(cap) && cap > 0 && (room.bytes <= 0 || cap < room.bytes)) {
            room.bytes = cap;
            room.source = "options(tolmaric.memory_limit)";
        }
    }
    return room;
}

// "12.3 GB", or MB below a gigabyte.
struct ShownBytes {
    explicit ShownBytes(double b)
    {
        if (b >= 1e9)
            std::snprintf(text, sizeof text, "%.1f GB", b / 1e9);
        else
            std::snprintf(text, sizeof text, "%.1f MB", b / 1e6);
    }
    char text[32];
};

// Raises the R error (prefixed "<entry>: " when entry is not null) when an
// nx x ny kernel matrix whose job needs `need` bytes at its peak cannot be
// had; returns the room otherwise.
inline MemoryRoom need_memory(const char* entry, double nx, double ny, double need)
{
    const MemoryRoom room = memory_room();
    if (room.bytes > 0 && need > room.bytes) {
        char msg[512];
        std::snprintf(msg, sizeof msg,
                      "the %.0f x %.0f kernel matrix needs about %s, more than the %s this "
                      "process can still allocate (%s); compute it in blocks of rows, or "
                      "free memory first",
                      nx, ny, ShownBytes(need).text, ShownBytes(room.bytes).text, room.source);
        if (entry) Rf_error("%s: %s", entry, msg);
        Rf_error("%s", msg);
    }
    return room;
}

}  // namespace tolmaric

#endif
