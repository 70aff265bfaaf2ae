// The steps that a training run takes for every sample, written once: the
// forward pass, the error terms and the weight update, with the range of
// the weights of large layers measured at the start of every epoch and
// widened after every update, and, where the kernels in use read one, a
// forward copy of those layers' weights by source (weight_columns.h), made
// anew at every epoch's start and moved with the rows by every update, so
// that the kernels can take their cheaper exact paths. The training run,
// the kernel benchmark and the weight-range fuzzer all take their steps
// through it.
#pragma once

#include "bpnet/network.h"
#include "core/fast/kernels.h"
#include "core/fast/weight_columns.h"
#include "core/fast/weight_range.h"
#include "core/passes.h"

namespace bpnet::detail {

class TrainingSteps {
public:
    // Only these steps may change the network's weights while it lives.
    explicit TrainingSteps(Network& nn)
        : nn(nn), ranges(nn), columns(nn, kernels().netInputsFromColumns != nullptr) {}

    void beginEpoch() {
        ranges.measure(nn);
        columns.copyFrom(nn);
    }

    // After the sample's inputs and targets are set.
    void learnSample() {
        forwardPass();
        learnFromForwardPass();
    }

    // The two halves of learnSample.
    void forwardPass() { detail::feedForward(nn, ranges.byLayer(), columns.byLayer()); }
    void learnFromForwardPass() {
        nn.computeDeltas();
        detail::updateWeights(nn, ranges.byLayer(), columns.byLayer());
        ranges.afterUpdate(nn);
    }

private:
    Network& nn;
    WeightRanges ranges;
    WeightColumns columns;
};

} // namespace bpnet::detail
