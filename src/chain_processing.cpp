// MSufSort: the first pass and chain refinement, for both chain layouts.
#include "msufsort.h"

#include <algorithm>

#include "errors.h"
#include "progress.h"

namespace {

// Positions handled between two ticks of the first pass.
const unsigned kFirstPassBlock = 1u << 16;
// Members of one chain handled between two ticks of a long split.
const unsigned kTickBlock = 1u << 16;
// Members ahead of the one being tested whose entries are fetched.
const unsigned kAhead = 32;
// Steps of refinement that one look-ahead over a repeat may take at most:
// the first, doubled after every look-ahead that reached it, up to the last.
const unsigned kQuietCap = 16;
const unsigned kQuietCapMax = 1u << 16;

}  // namespace

// The classification both layouts' first passes share.  Right to left: a
// suffix whose first key exceeds its second waits for induction; every
// other is handed to on_member(position, key) in descending position order.
// The bucket of every first key is counted on the way.
template <class OnChainMember>
void MSufSort::ClassifyFirstPass(OnChainMember on_member)
{
    const unsigned n = length;
    ranks[n - 1] = BY_INDUCTION;
    ++bucketNextRank[key(n - 1)];
    unsigned nextKey = key(n - 1);
    for (unsigned end = n - 1; end > 0;) {
        const unsigned begin = end > kFirstPassBlock ? end - kFirstPassBlock : 0;
        for (unsigned c = end; c-- > begin;) {
            unsigned k = key(c);
            ++bucketNextRank[k];
            if (k > nextKey) {
                ranks[c] = BY_INDUCTION;
            } else {
                on_member(c, k);
            }
            nextKey = k;
        }
        ticker->Add(end - begin);
        end = begin;
    }
}

void MSufSort::InitialSort()
{
    const unsigned n = length;
    // Each chain is linked from its largest position down to its smallest.
    ClassifyFirstPass([this](unsigned c, unsigned k) { AppendToNewChain(k, c, c); });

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
    if (layout == ChainLayout::Gathered) {
        ProcessNextChainGathered();
        return;
    }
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
        ticker->Add();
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
    // currentSuffix holds the chain's head; the scan walks from it.
    unsigned c = currentSuffix;
    while (c != NO_SUFFIX) {
        ++scanned;
        if (CheckInduction(c)) {
            c = ranks[c];
            continue;
        }
        const unsigned target = keysL[c] & KEY_MASK;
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
            if ((keysL[next] & KEY_MASK) != target) {
                c = next;
                --scanned;  // it is counted again when it starts its own run
                break;
            }
            last = next;
        }
        AppendToNewChain(target, first, last);
    }
    (void)ranksL;

    ticker->Add(scanned);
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

// ---- Gathered chains ----------------------------------------------------------
//
// A chain is a slice members[first .. first + count) of the work array,
// listed on pendingHeads (first) and pendingSizes (count).  The first pass
// lays the buckets out in ascending key order; a split keeps the members
// that go on in the front of the slice and distributes them in place by next
// key, so the new chains are sub-slices of the old one, in ascending key
// order.  The order of the members inside a chain does not matter: the
// induction test of a member does not depend on the others, and the members
// recorded in one scan are ordered by their records alone.

void MSufSort::InitialSortGathered()
{
    const unsigned n = length;
    // Count the chain members of every key (chainHead holds the counts).
    ClassifyFirstPass([this](unsigned, unsigned k) { ++chainHead[k]; });

    // Counts become bucket starts; rank 0 is the empty suffix.  The chains
    // get their slices in ascending key order (chainTail: write cursor).
    unsigned running = 1, slot = 0;
    for (unsigned k = 0; k < KEY_SPACE; ++k) {
        if (bucketNextRank[k]) {
            unsigned count = bucketNextRank[k];
            bucketNextRank[k] = running;
            running += count;
        }
        if (chainHead[k]) {
            chainTail[k] = slot;
            slot += chainHead[k];
            newChainKeys[newChainCount++] = static_cast<unsigned short>(k);
        }
    }

    // Right to left again: every chain lists its members in descending
    // position order, as the linked chains do.
    for (unsigned end = n - 1; end > 0;) {
        const unsigned begin = end > kFirstPassBlock ? end - kFirstPassBlock : 0;
        for (unsigned c = end; c-- > begin;) {
            if (ranks[c] != BY_INDUCTION) members[chainTail[key(c)]++] = c;
        }
        ticker->Add(end - begin);
        end = begin;
    }

    membersEnd = slot;
    RankSuffix(n);
    PushGatheredChains(0, slot);
}

// Pushes the chains of newChainKeys (ascending, distinct; chainHead holds
// each chain's member count) as one group; they lie one after the other in
// ascending key order from members[first], and `count` members in all.
void MSufSort::PushGatheredChains(unsigned first, unsigned count)
{
    if (newChainCount == 0) return;
    groupCounts.Push(static_cast<int>(newChainCount));
    groupLengths.Push(matchLength + 1);
    unsigned end = first + count;
    for (unsigned i = newChainCount; i-- > 0;) {
        const unsigned k = newChainKeys[i];
        const unsigned size = chainHead[k];
        end -= size;
        pendingHeads.Push(end);
        pendingSizes.Push(size);
        chainHead[k] = 0;
        chainTail[k] = 0;
    }
    TOLMARIC_CHECK(end == first);
    newChainCount = 0;
}

void MSufSort::ProcessNextChainGathered()
{
    // Group bookkeeping, as for linked chains.
    --groupCounts.Top();
    while (groupCounts.Top() < 0) {
        groupCounts.Pop();
        groupLengths.Pop();
        --groupCounts.Top();
    }
    matchLength = groupLengths.Top();
    const unsigned first = pendingHeads.Pop();
    const unsigned count = pendingSizes.Pop();
    currentSuffix = members[first];

    if (groupLengths.Count() == 1) {
        unsigned k = key(currentSuffix);
        FlushInductionLists(k);
        nextChainRank = bucketNextRank[k];
    }

    ticker->Add(count);
    if (count == 1) {
        RankSuffix(currentSuffix);
        return;
    }

    unsigned at = first, size = count;
    unsigned quietCap = kQuietCap;
    for (;;) {
        // The chain may go on unchanged for many keys (a long repeat):
        // take the steps that would record nothing and keep one key in
        // one pass over each member's entries, as far as the budget
        // lets the step-by-step refinement go.
        const uint64_t room = (scanBudget - scannedMembers) / size;
        const unsigned cap = static_cast<unsigned>(std::min<uint64_t>(quietCap, room));
        const unsigned quiet = QuietSteps(members + at, size, cap);
        if (quiet) {
            matchLength += quiet;
            scannedMembers += static_cast<uint64_t>(quiet) * size;
            ticker->Add(static_cast<uint64_t>(quiet) * size);
            if (quiet == quietCap && quietCap < kQuietCapMax) quietCap *= 2;
        }
        scannedMembers += size;
        if (scannedMembers > scanBudget) budgetExhausted = true;

        unsigned* const part = members + at;
        const unsigned kept = SplitGathered(part, size);
        RankInducedSuffixes();

        // New chains of one member with the smallest keys would be taken
        // next, one after the other, and ranked at once: rank them now
        // instead of pushing them.
        unsigned lead = 0;
        while (lead < newChainCount && chainHead[newChainKeys[lead]] == 1) {
            const unsigned k = newChainKeys[lead];
            chainHead[k] = 0;
            chainTail[k] = 0;
            RankSuffix(part[lead]);
            ++lead;
        }
        if (lead) {
            std::copy(newChainKeys + lead, newChainKeys + newChainCount, newChainKeys);
            newChainCount -= lead;
        }
        if (newChainCount == 1 && !budgetExhausted) {
            // One new chain would be pushed as a group of its own and taken
            // at once: refine it here, one key further (long repeats go
            // through thousands of such steps).
            const unsigned k = newChainKeys[0];
            size = chainHead[k];
            chainHead[k] = 0;
            chainTail[k] = 0;
            newChainCount = 0;
            at += lead;
            ++matchLength;
            ticker->Add(size);
            continue;
        }
        PushGatheredChains(at + lead, kept - lead);
        return;
    }
}

// How many steps of refinement, from the current match length on, would
// leave the chain part[0 .. size) as it is: no member recorded for induction
// (neither ranks entry at L - 1 + j, L + j ranked below nextChainRank) and
// every member with the first member's key at L + j.  Nothing is ranked in
// such steps, so the test of each can be made ahead; at most `cap`.
unsigned MSufSort::QuietSteps(const unsigned* part, unsigned size, unsigned cap) const
{
    const unsigned L = matchLength, R = nextChainRank;
    const unsigned* const k0 = symbols + part[0] + L;
    unsigned d = cap;
    for (unsigned i = 0; i < size && d > 0; ++i) {
        const unsigned c = part[i];
        const unsigned* const r = ranks + c + L - 1;
        const unsigned* const kc = symbols + c + L;
        unsigned j = 0;
        // ranks[c + L + j] is ranked below R at c + L + j = n at the latest,
        // so the keys are read below n only.
        while (j < d) {
            const unsigned v0 = r[j], v1 = r[j + 1];
            if (((v0 & RANKED_FLAG) && (v0 & RANK_MASK) < R) || ((v1 & RANKED_FLAG) && (v1 & RANK_MASK) < R)) break;
            if ((kc[j] & KEY_MASK) != (k0[j] & KEY_MASK)) break;
            ++j;
        }
        d = j;
    }
    return d;
}

// Distributes slice[0 .. kept) by next key in place (American flag sort):
// counts, gives every key its sub-slice in ascending key order, then moves
// every member into the sub-slice of its key by cycles of exchanges.
// keyOf(i, c) is the next key of member c at slot i; swapKeys(i, d) follows
// an exchange of slots i and d where the keys are stored beside the slice.
// chainTail holds the write cursor of each key, chainHead its count; the
// keys go to newChainKeys, ascending.
template <class KeyOf, class SwapKeys>
void MSufSort::Distribute(unsigned* slice, unsigned kept, KeyOf keyOf, SwapKeys swapKeys)
{
    for (unsigned i = 0; i < kept; ++i) {
        if ((i & (kTickBlock - 1)) == kTickBlock - 1) ticker->Add(kTickBlock);
        const unsigned k = keyOf(i, slice[i]);
        if (chainHead[k]++ == 0) newChainKeys[newChainCount++] = static_cast<unsigned short>(k);
    }
    SortAscending(newChainKeys, newChainCount);
    unsigned slot = 0;
    for (unsigned j = 0; j < newChainCount; ++j) {
        const unsigned k = newChainKeys[j];
        chainTail[k] = slot;
        slot += chainHead[k];
    }
    unsigned start = 0;
    for (unsigned j = 0; j + 1 < newChainCount; ++j) {
        const unsigned k = newChainKeys[j];
        const unsigned end = start + chainHead[k];
        for (unsigned i = chainTail[k]; i < end; i = ++chainTail[k]) {
            if ((i & (kTickBlock - 1)) == kTickBlock - 1) ticker->Add(kTickBlock);
            unsigned kv = keyOf(i, slice[i]);
            while (kv != k) {
                const unsigned d = chainTail[kv]++;
                std::swap(slice[i], slice[d]);
                swapKeys(i, d);
                kv = keyOf(i, slice[i]);
            }
        }
        start = end;
    }
}

// Scans the chain slice[0 .. count): members ordered by a later suffix are
// recorded for induction, the others are moved to the front of the slice and
// distributed by their next key; returns how many were kept.  Leaves the new chains in newChainKeys and
// chainHead (member counts), to be pushed after the recorded members are
// ranked.
unsigned MSufSort::SplitGathered(unsigned* slice, unsigned count)
{
    const unsigned L = matchLength;
    const unsigned* const ranksL1 = ranks + L - 1;  // ranksL1[c] == ranks[c + L - 1]
    const unsigned* const keysL = symbols + L;
    // The next keys are stored only once a second distinct one shows up;
    // chains whose members all go on with one key (long repeats) need none.
    // Chains of more than half the text (a long run that ends in several
    // keys) read their keys from the text again instead, so that the store
    // never holds more than 1 byte per symbol.
    unsigned kept = 0, target = 0;
    bool oneKey = true;
    const bool store = count <= length / 2;
    // The fetches run on past the end of the slice: after a small chain
    // and its few descendants, the chains next to it (the rest of its group,
    // with the same match length) are taken.
    const unsigned written = static_cast<unsigned>(members + membersEnd - slice);
    const unsigned lastStart = length - L;
    for (unsigned i = 0; i < count; ++i) {
        if ((i & (kTickBlock - 1)) == kTickBlock - 1) ticker->Add(kTickBlock);
#if defined(__GNUC__)
        if (i + kAhead < written) {
            const unsigned q = slice[i + kAhead];
            if (q <= lastStart) {
                __builtin_prefetch(ranksL1 + q);
                __builtin_prefetch(keysL + q);
            }
        }
#endif
        const unsigned c = slice[i];
        if (CheckInduction(c)) continue;
        const unsigned k = keysL[c] & KEY_MASK;
        slice[kept] = c;
        if (oneKey) {
            if (kept == 0) {
                target = k;
            } else if (k != target) {
                oneKey = false;
                if (store) {
                    if (nextKeysCapacity < count) {
                        nextKeysCapacity = std::max(count, std::min(length / 2, nextKeysCapacity + nextKeysCapacity / 2));
                        nextKeys.reset();
                        nextKeys.reset(new unsigned short[nextKeysCapacity]);
                    }
                    std::fill(nextKeys.get(), nextKeys.get() + kept, static_cast<unsigned short>(target));
                    nextKeys[kept] = static_cast<unsigned short>(k);
                }
            }
        } else if (store) {
            nextKeys[kept] = static_cast<unsigned short>(k);
        }
        ++kept;
    }
    if (kept == 0) return 0;
    if (oneKey) {
        chainHead[target] = kept;
        newChainKeys[newChainCount++] = static_cast<unsigned short>(target);
        return kept;
    }
    if (store) {
        unsigned short* const keys = nextKeys.get();
        Distribute(slice, kept, [keys](unsigned i, unsigned) { return keys[i]; },
                   [keys](unsigned i, unsigned d) { std::swap(keys[i], keys[d]); });
    } else {
        Distribute(slice, kept, [keysL](unsigned, unsigned c) { return keysL[c] & KEY_MASK; },
                   [](unsigned, unsigned) {});
    }
    return kept;
}
