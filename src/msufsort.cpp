// MSufSort engine: state, reset, induction lists, the sort driver and the
// small extras.  The first pass and chain refinement are in
// chain_processing.cpp, the induction of chain members in induction_sort.cpp.
#include "msufsort.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "progress.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

void AdviseHugePages(void* p, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // The sort reads the rank array and the text at random; 2 MB pages cut
    // its TLB misses.  Only the 2 MB-aligned interior of the block is
    // advised, before its first touch.  A refusal changes nothing.
    const std::uintptr_t huge = std::uintptr_t(1) << 21;
    if (bytes < 4 * huge) return;
    const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t begin = (a + huge - 1) & ~(huge - 1);
    const std::uintptr_t end = (a + bytes) & ~(huge - 1);
    if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

MSufSort::MSufSort()
    : groupLengths(8192, 65536),
      groupCounts(8192, 65536),
      pendingHeads(8192, 131072),
      symbols(nullptr),
      length(0),
      ranks(nullptr),
      nextChainRank(0),
      newChainCount(0),
      inducedSuffixes(120000, 1000000),
      matchLength(0),
      currentSuffix(0),
      nextInductionList(0),
      layout(ChainLayout::Gathered),
      members(nullptr),
      pendingSizes(8192, 131072),
      nextKeysCapacity(0),
      membersEnd(0),
      poll(nullptr),
      ticker(nullptr),
      scannedMembers(0),
      scanBudget(0),
      scanBudgetOverride(0),
      budgetExhausted(false)
{
}

MSufSort::~MSufSort()
{
    delete[] ranks;
    // The stacks free their storage in their own destructors.
}

void MSufSort::OnSortedSuffix(unsigned) {}

void MSufSort::ReleaseRanks()
{
    delete[] ranks;
    ranks = nullptr;
}

void MSufSort::Initialize()
{
    ReleaseRanks();
    ranks = new unsigned[static_cast<size_t>(length) + 1];
    AdviseHugePages(ranks, (static_cast<size_t>(length) + 1) * sizeof(unsigned));
    // Every entry starts as "no suffix": neither BY_INDUCTION nor a rank, so
    // a read of an entry that no chain or list has linked yet (the last
    // member of a chain still being collected) cannot pass for a marker.
    // Filled in blocks with ticks: the first touch of a large array is slow.
    const size_t entries = static_cast<size_t>(length) + 1, block = size_t(1) << 20;
    for (size_t begin = 0; begin < entries; begin += block) {
        const size_t end = std::min(entries, begin + block);
        std::fill(ranks + begin, ranks + end, NO_SUFFIX);
        ticker->Add(end - begin);
    }
    nextChainRank = 0;
    newChainCount = 0;
    matchLength = 0;
    nextInductionList = 0;
    // Linked chains mark an empty key by NO_SUFFIX; gathered ones count
    // members per key in chainHead and keep a write cursor in chainTail.
    const unsigned none = layout == ChainLayout::Linked ? NO_SUFFIX : 0u;
    std::fill(chainHead, chainHead + KEY_SPACE, none);
    std::fill(chainTail, chainTail + KEY_SPACE, none);
    std::fill(inductionListHead, inductionListHead + KEY_SPACE, NO_SUFFIX);
    std::fill(bucketNextRank, bucketNextRank + KEY_SPACE, 0u);

    scannedMembers = 0;
    budgetExhausted = false;
    uint64_t proportional = static_cast<uint64_t>(kScanBudgetPerSymbol) * length;
    scanBudget = scanBudgetOverride ? scanBudgetOverride : std::max(proportional, kScanBudgetFloor);
}

void MSufSort::FlushInductionLists(unsigned lastKey)
{
    while (nextInductionList <= lastKey) {
        unsigned k = nextInductionList++;
        while (inductionListHead[k] != NO_SUFFIX) {
            unsigned x = inductionListHead[k];
            unsigned tail = inductionListTail[k];
            inductionListHead[k] = NO_SUFFIX;
            inductionListTail[k] = NO_SUFFIX;
            for (;;) {
                ticker->Add();
                unsigned link = ranks[x];  // undefined at the tail, not used there
                unsigned kx = key(x);
                ranks[x] = RANKED_FLAG | bucketNextRank[kx]++;
                OnSortedSuffix(x);
                if (x > 0 && ranks[x - 1] == BY_INDUCTION) AppendToInductionList(kx, x - 1);
                if (x == tail) break;
                x = link;
            }
        }
    }
}

unsigned MSufSort::Sort(unsigned* text, unsigned n, unsigned* work)
{
    symbols = text;
    length = n;
    // The ticker lives for this call only; an interrupt unwinds through here
    // with the work stacks emptied so that the engine stays usable.
    tolmaric::Ticker steps(poll, 0);
    ticker = &steps;
    members = nullptr;
    try {
        Initialize();
        if (layout == ChainLayout::Gathered) {
            if (work) {
                members = work;
            } else {
                ownMembers.reset(new unsigned[n]);
                members = ownMembers.get();
            }
            InitialSortGathered();
        } else {
            InitialSort();
        }
        while (pendingHeads.Count() && !budgetExhausted) ProcessNextChain();
        if (!budgetExhausted) FlushInductionLists(KEY_SPACE - 1);
    } catch (...) {
        ClearWork();
        throw;
    }
    const bool complete = !budgetExhausted;
    // Leave the work stacks empty for the destructor and for a later use.
    ClearWork();
    return complete ? ranks[0] & RANK_MASK : 0;
}

void MSufSort::ClearWork()
{
    pendingHeads.Clear();
    pendingSizes.Clear();
    groupLengths.Clear();
    groupCounts.Clear();
    inducedSuffixes.Clear();
    ownMembers.reset();
    nextKeys.reset();
    nextKeysCapacity = 0;
    members = nullptr;
    ticker = nullptr;
}

int MSufSort::CompareStrings(unsigned* a, unsigned* b, int count)
{
    for (int i = 0; i < count; ++i) {
        unsigned ka = a[i] & KEY_MASK, kb = b[i] & KEY_MASK;
        if (ka > kb) return 1;
        if (ka < kb) return -1;
    }
    return 0;
}

bool MSufSort::VerifySort()
{
    if (!ranks || budgetExhausted) return false;
    std::vector<unsigned> order(length, NO_SUFFIX);
    for (unsigned i = 0; i < length; ++i) {
        if (!(ranks[i] & RANKED_FLAG)) return false;
        unsigned r = ranks[i] & RANK_MASK;
        if (r < 1 || r > length || order[r - 1] != NO_SUFFIX) return false;
        order[r - 1] = i;
    }
    for (unsigned r = 1; r < length; ++r) {
        unsigned a = order[r - 1], b = order[r];
        unsigned la = length - a, lb = length - b;
        int c = CompareStrings(symbols + a, symbols + b, static_cast<int>(std::min(la, lb)));
        if (c > 0 || (c == 0 && la > lb)) return false;
    }
    return true;
}
