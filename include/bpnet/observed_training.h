// A training run that reports every epoch as it ends and can be stopped
// after any of them: the loop of Network::train, with an observer.
#pragma once

#include "bpnet/export.h"
#include "bpnet/network.h"

#include <functional>
#include <limits>

namespace bpnet {

// What an epoch ended with.
struct EpochResult {
    int epoch = 0;              // the epochs run so far, this one included: 1 for the first
    float averageError = 0;     // this epoch's average sample error
    float learningRate = 0;     // the rate for the next epoch, adjusted as training adjusts it
    bool reachedTarget = false; // the average is at or below the target, so the run ends here
    // Of a held-out set (training_run.h), measured after the epoch without
    // learning; not-a-number where there is none.
    float heldOutError = std::numeric_limits<float>::quiet_NaN();    // its average sample error
    float heldOutAccuracy = std::numeric_limits<float>::quiet_NaN(); // of class outputs
    bool lowestHeldOutError = false; // no earlier epoch of the run measured one as low
};

enum class AfterEpoch { GoOn, Stop };

using EpochObserver = std::function<AfterEpoch(const EpochResult&)>;

// Network::train's epochs over the sample file, to the same bits, with
// `observer` called after every epoch. When the observer answers Stop after
// epoch k, the run ends as if maxEpochs were k. Unlike train it writes no
// "result.log" (nn.writeReport() writes one). Returns false, running no
// epoch, where the sample file cannot be opened; throws SampleError
// (sample_source.h), naming the file, the line and the reason, where it
// cannot be read part-way, which Network::train takes for its end.
BPNET_API bool trainObserved(Network& nn, const char* samplePath, int maxEpochs, float targetError,
                             int layout, const EpochObserver& observer);

} // namespace bpnet
