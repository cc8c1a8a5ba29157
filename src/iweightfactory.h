// Weighting of substring lengths for the substring-weighted kernel.
//
// The kernel gives every common substring a weight w(l) that depends only on
// its length l.  The engine never asks for a single w(l): it asks for the
// summed weight of a run of consecutive lengths,
//     W(floor_len, x_len) = w(floor_len + 1) + ... + w(x_len),
// because all lengths of such a run share one occurrence count.  W of an
// empty run (x_len == floor_len) is 0.  Every implementation answers with a
// closed form in constant time and no memory.
//
// All implementations are additive, W(a, b) + W(b, c) == W(a, c) up to
// rounding, so the kernel value does not depend on how the engine cuts the
// lengths 1..L into runs.
//
// The four weightings are in cweight.h, expdecayweight.h, kspectrumweight.h
// and brweight.h; make_weight.h makes one from an engine code.
#ifndef TOLMARIC_IWEIGHTFACTORY_H
#define TOLMARIC_IWEIGHTFACTORY_H

class I_WeightFactory {
public:
    virtual ~I_WeightFactory() {}
    // Writes W(floor_len, x_len) into weight.  Requires x_len >= floor_len.
    // Returns 0.
    virtual int ComputeWeight(const unsigned& floor_len, const unsigned& x_len,
                              double& weight) = 0;
    // Whether every length has a nonzero weight (constant, exponential
    // decay).  The others weigh a few lengths, so a walk over the
    // lcp-intervals may skip the runs of weight 0; the collection kernel's
    // walk by heavy chains pays only for a weighting that answers true.
    virtual bool WeighsEveryLength() const { return false; }
};

#endif
