// The held-out set, measured after an epoch: every sample through the
// network without learning, a batch at a time (bpnet/batch_run.h, each
// sample's outputs those of a forward pass), the network left exactly as
// it was.
#pragma once

#include "bpnet/batch_run.h"
#include "bpnet/network.h"
#include "bpnet/sample_source.h"
#include "runs/network_state.h"

#include <vector>

namespace bpnet::detail {

struct HeldOutScore {
    float averageError; // the mean sample error, summed in float as an epoch's is
    float accuracy;     // of class outputs; not-a-number unless the outputs are classes
};

class HeldOutSet {
public:
    HeldOutSet(const Network& nn, SampleSource& samples, bool classes);

    // Throws SampleError where the set holds no sample or cannot be read.
    HeldOutScore measure(Network& nn);

private:
    void addBatch(int count, float& errorSum, long& correct);

    SampleSource& samples;
    bool classes;
    NetworkState sample; // the current sample, which the source overwrites
    BatchRun batch;
    std::vector<float> inputs, targets; // of the batch's samples, one after the other
};

} // namespace bpnet::detail
