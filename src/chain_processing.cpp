// MSufSort: the first pass and chain refinement.
#include "msufsort.h"

void MSufSort::InitialSort()
{
    const unsigned n = length;
    ranks[n - 1] = BY_INDUCTION;
    ++bucketNextRank[key(n - 1)];

    // Right to left: a suffix whose first key exceeds its second waits for
    // induction; every other joins the chain of its first key, so each chain
    // is linked from its largest position down to its smallest.
    unsigned nextKey = key(n - 1);
    for (unsigned c = n - 1; c-- > 0;) {
        unsigned k = key(c);
        ++bucketNextRank[k];
        if (k > nextKey) {
            ranks[c] = BY_INDUCTION;
        } else {
            AppendToNewChain(k, c, c);
        }
        nextKey = k;
    }

    // Counts become bucket starts; rank 0 is the empty suffix.
    unsigned running = 1;
    for (unsigned k = 0; k < KEY_SPACE; ++k) {
        if (bucketNextRank[k]) {
            unsigned count = bucketNextRank[k];
            bucketNextRank[k] = running;
            running += count;
        }
    }

    RankSuffix(n);
    PushNewChainsOntoStack();
}

void MSufSort::ProcessNextChain()
{
    // Group bookkeeping: a group's entry goes in the call after its last
    // chain was taken.
    --groupCounts.Top();
    while (groupCounts.Top() < 0) {
        groupCounts.Pop();
        groupLengths.Pop();
        --groupCounts.Top();
    }
    matchLength = groupLengths.Top();
    currentSuffix = pendingHeads.Pop();

    // A chain of the first pass opens its bucket: the suffixes of the bucket
    // ranked by induction come first, the chain-ranked ones follow.
    if (groupLengths.Count() == 1) {
        unsigned k = key(currentSuffix);
        FlushInductionLists(k);
        nextChainRank = bucketNextRank[k];
    }

    if (ranks[currentSuffix] == NO_SUFFIX) {
        RankSuffix(currentSuffix);
        return;
    }

    // Split the chain by the key after the L shared ones.  Members that the
    // rank of a later suffix already orders are recorded for induction; the
    // others go, in runs of neighbours with the same next key, into the new
    // chain of that key.
    const unsigned L = matchLength;
    const unsigned* const ranksL = ranks + L;  // ranksL[c] == ranks[c + L]
    const unsigned* const keysL = symbols + L;
    uint64_t scanned = 0;
    unsigned c = currentSuffix;
    while (c != NO_SUFFIX) {
        ++scanned;
        if (CheckInduction(c)) {
            c = ranks[c];
            continue;
        }
        const unsigned target = keysL[c] & 0xffffu;
        unsigned first = c, last = c;
        for (;;) {
            unsigned next = ranks[last];
            if (next == NO_SUFFIX) {
                c = NO_SUFFIX;
                break;
            }
            ++scanned;
#if defined(__GNUC__)
            // The member after next is known now; its entries are touched
            // by the following round.
            {
                unsigned after = ranks[next];
                if (after != NO_SUFFIX) {
                    __builtin_prefetch(ranks + after);
                    __builtin_prefetch(ranksL + after - 1);
                    __builtin_prefetch(keysL + after);
                }
            }
#endif
            if (CheckInduction(next)) {
                c = ranks[next];
                break;
            }
            if ((keysL[next] & 0xffffu) != target) {
                c = next;
                --scanned;  // it is counted again when it starts its own run
                break;
            }
            last = next;
        }
        AppendToNewChain(target, first, last);
    }
    (void)ranksL;
    currentSuffix = c;

    scannedMembers += scanned;
    if (scannedMembers > scanBudget) budgetExhausted = true;

    RankInducedSuffixes();
    PushNewChainsOntoStack();
}

void MSufSort::PushNewChainsOntoStack()
{
    if (newChainCount == 0) return;
    groupCounts.Push(static_cast<int>(newChainCount));
    groupLengths.Push(matchLength + 1);
    SortAscending(newChainKeys, newChainCount);
    for (unsigned i = newChainCount; i-- > 0;) {
        unsigned k = newChainKeys[i];
#if defined(__GNUC__)
        // The tails lie anywhere in the rank array.
        if (i >= 8) __builtin_prefetch(ranks + chainTail[newChainKeys[i - 8]], 1);
#endif
        pendingHeads.Push(chainHead[k]);
        ranks[chainTail[k]] = NO_SUFFIX;
        chainHead[k] = NO_SUFFIX;
    }
    newChainCount = 0;
}
