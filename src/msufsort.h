// MSufSort: sorts all suffixes of a text of 32-bit symbols on 16-bit keys
// (the low 16 bits of each symbol), a proper prefix first.
//
// One rank array of n + 1 entries (position n is the empty suffix) carries
// final ranks, induction-list links, the BY_INDUCTION marker and, with
// linked chains, the chain links.  The first pass buckets the suffixes by
// first key, marks every suffix whose first key exceeds its second for
// ranking by induction and gathers the others of each bucket into a chain
// (a slice of a work array by default, see ChainLayout).  Chains are then
// taken smallest key first from a stack and split one key at a time; ranks
// come out in ascending suffix order.  Every ranked suffix s ranks
// s - 1 at once when it waits for induction and queues s - 2 in the
// induction list of its second key.
//
// Chain refinement costs a few member scans per symbol on ordinary text but
// grows like n^1.5 or n^2 on long runs.  The engine therefore counts the
// members it scans and stops once the count passes a budget proportional to
// n (kScanBudgetPerSymbol); the caller then sorts with an exact linear-time
// method instead (W_msufsort falls back to SA-IS, which gives the same
// unique suffix array).
#ifndef TOLMARIC_MSUFSORT_H
#define TOLMARIC_MSUFSORT_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "induction_sort.h"
#include "stack.h"
#include "sort_limits.h"

namespace tolmaric {
class Poll;
class Ticker;
}

const unsigned NO_SUFFIX = 0x3ffffffeu;
const unsigned BY_INDUCTION = 0x3fffffffu;
const unsigned RANKED_FLAG = 0x80000000u;
const unsigned RANK_MASK = 0x3fffffffu;
// One bucket, chain slot and induction list per 16-bit key.
const unsigned KEY_SPACE = kKeySpace;
const unsigned KEY_MASK = kKeySpace - 1;

// Chain members scanned per symbol before the refinement gives up.  Measured
// at 10 million symbols: random bytes 1.2, random DNA 3.0, Fibonacci word
// 11.5, natural text (licences, R sources and documentation of a Debian
// system) 21.3.  Texts made of one block repeated grow with the number of
// copies (a 5,000-symbol block: 17 at 1 M, 37 at 10 M), and the
// pathological families (a long run or a periodic text followed by a
// larger symbol) grow like n^0.5 to n, passing 64 after a few hundred
// thousand symbols.  64 leaves three times the headroom of natural text;
// whatever exceeds it is sorted by SA-IS, which is exact and linear, so a
// text that trips the budget is never slow, only sorted another way.
const unsigned kScanBudgetPerSymbol = 64u;
// Floor of the budget, so that tiny texts (where quadratic is cheap) always
// finish by refinement.
const uint64_t kScanBudgetFloor = 1u << 16;

// Asks the system to back the block [p, p + bytes) with large pages where
// that is possible (Linux transparent huge pages); a no-op elsewhere.
void AdviseHugePages(void* p, std::size_t bytes);

// How the chains of the refinement are held.  Both give the same ranks, in
// the same order of ranking.
//  - Gathered (the default): the members of a chain lie side by side in a
//    work array, a chain is a slice of it, and a split is a sequential pass
//    (induction test and next key of every member, with the key reads
//    fetched ahead) followed by an in-place distribution of the slice by
//    next key.  The work array is the caller's output array when the sort
//    is given one.
//  - Linked: the members are linked through the rank array and a split
//    relinks runs of neighbours with the same next key.  Every step of the
//    scan waits for the link before it, so it runs at memory latency; it is
//    kept as the reference the tests compare the gathered chains with.
enum class ChainLayout { Gathered, Linked };

class MSufSort {
public:
    MSufSort();
    virtual ~MSufSort();

    // Sorts the suffixes of text[0..n-1], 1 <= n <= 1,073,741,822 (text is
    // only read).  Returns the rank of the suffix at position 0.  When the
    // scan budget is exhausted the sort stops early and Completed() is false;
    // the ranks are then incomplete and must not be used.  `work`, when
    // given, is n words of scratch that the gathered chains use (its content
    // afterwards is undefined); without it the engine allocates its own.
    unsigned Sort(unsigned* text, unsigned n, unsigned* work = nullptr);

    // 1-based rank of the suffix at position i after a completed Sort.
    unsigned ISA(unsigned i) const { return ranks[i] & RANK_MASK; }

    // Called once for every position 0 ... n at the moment its final rank is
    // stored, in ranking order.  Overridable to observe the sort.
    virtual void OnSortedSuffix(unsigned position);

    // Rebuilds the order from the ranks and checks that every suffix is
    // ranked and every two neighbours are in ascending order (slow; for
    // diagnosis and the tests).
    bool VerifySort();
    // Compares the keys of a and b over count positions: 1, -1 or 0.
    int CompareStrings(unsigned* a, unsigned* b, int count);

    // Budget control and inspection.  The budget defaults to
    // max(kScanBudgetPerSymbol * n, kScanBudgetFloor) at every Sort;
    // SetScanBudget(b) with b > 0 overrides it for the following sorts.
    bool Completed() const { return !budgetExhausted; }
    uint64_t ScannedMembers() const { return scannedMembers; }
    void SetScanBudget(uint64_t budget) { scanBudgetOverride = budget; }
    // Frees the rank array (after the ranks have been read, or after an
    // incomplete sort) so that a fall-back does not hold it too.
    void ReleaseRanks();

    // The layout of the chains for the following sorts (default Gathered).
    void SetChainLayout(ChainLayout l) { layout = l; }
    // Long sorts report to `p` (null: no reports) every 2^18 or so cheap
    // steps; its tolmaric::interrupted stops the sort, which then leaves the
    // engine destructible and reusable.
    void SetPoll(tolmaric::Poll* p) { poll = p; }

protected:
    unsigned key(unsigned i) const { return symbols[i] & KEY_MASK; }

    void Initialize();
    template <class OnChainMember>
    void ClassifyFirstPass(OnChainMember on_member);
    void InitialSort();
    void ProcessNextChain();
    void PushNewChainsOntoStack();
    void RankInducedSuffixes();
    // The gathered layout's first pass, split and push.
    void InitialSortGathered();
    void ProcessNextChainGathered();
    void PushGatheredChains(unsigned first, unsigned count);
    unsigned SplitGathered(unsigned* slice, unsigned count);
    unsigned QuietSteps(const unsigned* part, unsigned size, unsigned cap) const;
    template <class KeyOf, class SwapKeys>
    void Distribute(unsigned* slice, unsigned kept, KeyOf keyOf, SwapKeys swapKeys);
    // Empties the work stacks and frees the work arrays of the gathered
    // chains (after a sort, complete or not).
    void ClearWork();

    // Member c of the chain being scanned (all members share L keys) is
    // ordered by the suffix L - 1 or L positions later when that suffix has
    // a final rank below nextChainRank: record it and return true.  Inline,
    // as the chain scan calls it for every member.
#if defined(__GNUC__)
    __attribute__((always_inline))
#endif
    bool CheckInduction(unsigned c)
    {
        unsigned v = ranks[c + matchLength - 1];
        if ((v & RANKED_FLAG) && (v & RANK_MASK) < nextChainRank) {
            inducedSuffixes.Push(InductionSortObject(0, v, c));
            return true;
        }
        v = ranks[c + matchLength];
        if ((v & RANKED_FLAG) && (v & RANK_MASK) < nextChainRank) {
            inducedSuffixes.Push(InductionSortObject(1, v, c));
            return true;
        }
        return false;
    }

    void RankSuffix(unsigned s)
    {
        ranks[s] = RANKED_FLAG | nextChainRank++;
        OnSortedSuffix(s);
        if (s > 0 && ranks[s - 1] == BY_INDUCTION) {
            unsigned k = key(s - 1);
            ranks[s - 1] = RANKED_FLAG | bucketNextRank[k]++;
            OnSortedSuffix(s - 1);
            if (s - 1 > 0 && ranks[s - 2] == BY_INDUCTION) AppendToInductionList(k, s - 2);
        }
    }

    // Appends the linked members first .. last (last's link not yet set) to
    // the new chain of key k, opening the chain if k has none yet.
    void AppendToNewChain(unsigned k, unsigned first, unsigned last)
    {
        if (chainHead[k] == NO_SUFFIX) {
            chainHead[k] = first;
            chainTail[k] = last;
            newChainKeys[newChainCount++] = static_cast<unsigned short>(k);
        } else {
            ranks[chainTail[k]] = first;
            chainTail[k] = last;
        }
    }

    void AppendToInductionList(unsigned k, unsigned x)
    {
        if (inductionListHead[k] == NO_SUFFIX) {
            inductionListHead[k] = x;
            inductionListTail[k] = x;
        } else {
            ranks[inductionListTail[k]] = x;
            inductionListTail[k] = x;
        }
    }

    void FlushInductionLists(unsigned lastKey);

    // The chain heads (linked) or slice starts (gathered) wait on
    // pendingHeads; pendingSizes holds the member count of each gathered
    // slice beside it.
    Stack<unsigned> groupLengths;
    Stack<int> groupCounts;
    Stack<unsigned> pendingHeads;
    unsigned chainTail[KEY_SPACE];
    unsigned chainHead[KEY_SPACE];
    unsigned* symbols;
    unsigned length;
    unsigned* ranks;
    unsigned nextChainRank;
    unsigned short newChainKeys[KEY_SPACE];
    unsigned newChainCount;
    Stack<InductionSortObject> inducedSuffixes;
    unsigned matchLength;
    unsigned currentSuffix;
    unsigned bucketNextRank[KEY_SPACE];
    unsigned inductionListHead[KEY_SPACE];
    unsigned inductionListTail[KEY_SPACE];
    unsigned nextInductionList;

    // Gathered layout: the work array (borrowed from Sort's caller or owned),
    // the member counts of the pending slices and the next keys of the slice
    // being split, held only while its members show two or more.
    ChainLayout layout;
    unsigned* members;
    std::unique_ptr<unsigned[]> ownMembers;
    Stack<unsigned> pendingSizes;
    std::unique_ptr<unsigned short[]> nextKeys;
    unsigned nextKeysCapacity;
    unsigned membersEnd;  // members[0 .. membersEnd) are written by the first pass

    // Progress: the poll and the ticker of the sort in progress (null
    // between sorts).
    tolmaric::Poll* poll;
    tolmaric::Ticker* ticker;

    // Work budget of the chain refinement.
    uint64_t scannedMembers;
    uint64_t scanBudget;
    uint64_t scanBudgetOverride;
    bool budgetExhausted;

private:
    MSufSort(const MSufSort&) = delete;
    MSufSort& operator=(const MSufSort&) = delete;
};

#endif
