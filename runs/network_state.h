// A copy of what a network holds, taken and put back bit for bit: for the
// held-out measurement, which must leave no trace in what the next training
// step reads, and for the best epoch that a run keeps.
#pragma once

#include "bpnet/network.h"

#include <vector>

namespace bpnet::detail {

class NetworkState {
public:
    enum class Parts {
        Sample, // the current sample: the inputs and targets
        Whole,  // that, the outputs of the last two forward passes, the error terms,
                // every weight, the rate and the run's results
    };

    // Room for the state of `nn`, whose shape the copies keep.
    NetworkState(const Network& nn, Parts parts);

    void capture(const Network& nn);
    void restore(Network& nn) const;
    bool captured() const { return taken; }

private:
    Parts parts;
    std::vector<float> values;
    float learningRate = 0, averageError = 0;
    int epochsNeeded = 0;
    bool taken = false;
};

} // namespace bpnet::detail
