// The plain walk of a collection kernel's lcp-intervals (collection_kernel.h)
// cut into subtrees, on threads.
//
// One serial pass of the LCP stack cuts the interval tree: an interval of
// more than C suffixes (C = CollectionTuning::task_ranks, else N /
// kWalkTasks, at least kTaskRanksMin) is a top interval, counted on its own;
// every other interval lies in exactly one maximal subtree of at most C
// suffixes, whose root's parent is a top interval or the root.  Tasks are
// runs of consecutive subtrees (in rank order), then of top intervals, of
// about C suffixes each.  A task walks its subtrees with an LCP stack of its
// own, bounded below by the subtree's parent lcp, and records every interval
// of nonzero weight (IntervalRecords); rounds of tasks (kRoundTasks, then as
// many as the records of the round before suggest fit in kRoundBytes, up to
// kRoundTasksMax) are walked over the threads and added in task order (Accumulator::ApplyTask by column
// blocks, ApplyDense), each round while the next one is walked.
// The cut, the tasks and the rounds depend on the collection alone, never on
// the thread count, so every entry of the result receives its additions in
// the same order on any number of threads.
//
// Cost: the serial pass is one step per rank; each interval costs its
// suffixes (counting) and the sort of its sequences, as in a serial walk.
// Memory: per thread a count per sequence and the open intervals of one
// subtree; the records of two rounds (the sequences and counts of their
// intervals, 12 bytes per entry, and the pieces by column block).
#ifndef TOLMARIC_SUBTREE_WALK_H
#define TOLMARIC_SUBTREE_WALK_H

#include <cstddef>

#include "collection_tuning.h"

class I_WeightFactory;

namespace tolmaric {

class Accumulator;
class Ticker;
struct RankTables;

// Adds W(p, l) c c^T of every lcp-interval of nonzero weight to `acc`
// (square: the upper triangle; rectangular: the cross pairs and the
// self-kernels) and flushes nothing: the caller flushes `acc`.  The ticker
// receives a unit per suffix counted and per addition; its total is
// re-estimated after each round as `base` plus the walk's share so far.
void SubtreeWalk(const RankTables& t, std::size_t n, I_WeightFactory& w, Accumulator& acc, Ticker& tick,
                 const CollectionTuning& tune, double base);

}  // namespace tolmaric

#endif
