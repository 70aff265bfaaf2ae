// A network run forward on many samples at once, each sample's outputs the
// bits that Network::run gives for its inputs alone. The samples' sums of a
// neuron advance side by side, which keeps the vector units busy where one
// sample's short sums would wait on their roundings: evaluating and
// predicting over many rows take this road. It reads the network's sizes,
// weights and gain and changes nothing of it: no outputs, no previous
// outputs, no inputs.
#pragma once

#include "bpnet/export.h"
#include "bpnet/network.h"

#include <vector>

namespace bpnet {

class BPNET_API BatchRun {
public:
    static constexpr int defaultCapacity = 64;

    // For `nn`, which must have storage, outlive this and keep its layer
    // sizes while this runs it; up to `capacity` samples a call. Throws std::invalid_argument
    // for a network without storage or a capacity below 1.
    explicit BatchRun(const Network& nn, int capacity = defaultCapacity);

    int capacity() const { return capacity_; }
    int inputCount() const { return sizes.front(); }
    int outputCount() const { return sizes.back(); }

    // Runs `count` samples (0 ... capacity), sample s's inputs at
    // inputs[s * inputCount()] on: their outputs, sample s's at
    // [s * outputCount()] on, valid until the next call. Throws
    // std::invalid_argument for a count out of that range.
    const float* run(const float* inputs, int count);

private:
    const Network* nn;
    int capacity_;
    std::vector<int> sizes;
    // Layer l's values, value j of sample s at [j * capacity + s].
    std::vector<std::vector<float>> values;
    std::vector<float> outputs;
};

} // namespace bpnet
