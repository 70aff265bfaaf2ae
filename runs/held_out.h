// The held-out set, measured after an epoch: every sample through the
// network without learning, the network left exactly as it was.
#pragma once

#include "bpnet/network.h"
#include "bpnet/sample_source.h"
#include "runs/network_state.h"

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
    SampleSource& samples;
    bool classes;
    NetworkState passes; // what the measurement's forward passes overwrite
};

} // namespace bpnet::detail
