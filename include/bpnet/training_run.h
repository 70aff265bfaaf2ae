// Training from any source of samples (sample_source.h), in file order or
// shuffled, with a held-out set measured after every epoch, the network of
// the best epoch kept, and a stop after epochs without improvement. It is
// the loop of Network::train and trainObserved: with a SampleFile in file
// order, no held-out set and no observer, the same epochs to the same bits.
#pragma once

#include "bpnet/export.h"
#include "bpnet/network.h"
#include "bpnet/observed_training.h"
#include "bpnet/sample_source.h"

#include <cstdint>
#include <limits>

namespace bpnet {

struct TrainingSettings {
    int maxEpochs = 0;
    float targetError = 0; // the run ends after an epoch whose average is this or less
    SampleOrder order = SampleOrder::File;
    std::uint64_t seed = 0; // of the shuffle, with SampleOrder::Shuffled
    // Measured after every epoch, in file order, without learning and
    // without changing anything a later training step uses; null for none.
    SampleSource* heldOut = nullptr;
    // The outputs are one class each, so the held-out accuracy is the share
    // of samples whose highest output stands where their highest target does.
    bool heldOutClasses = false;
    // End with the network as it was after the epoch of the lowest held-out
    // error: its weights, rate, results and every array a later run reads,
    // copied only when the error falls. Needs a held-out set.
    bool keepBest = false;
    // Stop after this many epochs in a row without a lower held-out error;
    // 0: never. Needs a held-out set.
    int patience = 0;
};

enum class TrainingEnd {
    MaxEpochs,     // every epoch ran
    ReachedTarget, // an epoch's average reached the target error
    Observer,      // the observer answered Stop
    Patience,      // the held-out error stopped falling
};

struct TrainingOutcome {
    int epochs = 0; // that ran
    TrainingEnd end = TrainingEnd::MaxEpochs;
    // The epoch of the lowest held-out error and what it measured; 0 and
    // not-a-number without a held-out set.
    int bestEpoch = 0;
    float bestHeldOutError = std::numeric_limits<float>::quiet_NaN();
    float bestHeldOutAccuracy = std::numeric_limits<float>::quiet_NaN();
    bool keptBest = false; // the network ended as it was after bestEpoch
};

// Trains the created network `nn` on `samples` as Network::train does, with
// `observer`, where it is not empty, called after every epoch. Writes no
// report. Before any epoch it throws SampleError where a source's shape is
// not the network's, the held-out set is known to be empty, or a shuffle is
// asked of a source that cannot shuffle, and std::invalid_argument where
// keepBest or patience is asked without a held-out set; while it trains,
// SampleError where a source cannot be read.
BPNET_API TrainingOutcome trainFrom(Network& nn, SampleSource& samples,
                                    const TrainingSettings& settings,
                                    const EpochObserver& observer = {});

} // namespace bpnet
