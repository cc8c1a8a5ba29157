/*
 * Creates the zeroed table that ESA::ConstructChildTable fills, and lists its entries.
 */
#include "ctable.h"

ChildTable::ChildTable(const unsigned& size, LCP* lcptab) : std::vector<unsigned>(size, 0u), lcptab(lcptab) {}

// lcptab is borrowed, so it isn't deleted.
ChildTable::~ChildTable() {}

std::ostream& operator<<(std::ostream& os, const ChildTable& ct)
{
    for (std::size_t e = 0; e < ct.size(); ++e) os << "ct[ " << e << "]: " << ct[e] << std::endl;
    return os;
}
