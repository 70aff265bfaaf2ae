// A network that frees its storage when it goes. The record itself frees
// nothing on destruction; OwnedNetwork holds one, created or loaded, and
// releases it however the owner's scope ends. It moves, and is never
// copied.
#pragma once

#include "bpnet/export.h"
#include "bpnet/float_span.h"
#include "bpnet/network.h"

#include <memory>
#include <string>
#include <vector>

namespace bpnet {

// The six settings of the record, as makeNetwork gives them before it
// draws the first weights. The defaults are those of the exclusive-or
// demonstration: rate 0.5, no momentum, no rate adjustment, gain 1, the
// input-scaled first weights.
struct NetworkSettings {
    float learningRate = 0.5f;
    float momentum = 0;
    float rateAdjust = 0;
    float gain = 1;
    int initScheme = InputScaled; // an InitScheme
    float initRange = 0;          // of FixedRange
};

class BPNET_API OwnedNetwork {
public:
    OwnedNetwork(); // holds a record without storage
    OwnedNetwork(OwnedNetwork&&) noexcept;
    OwnedNetwork& operator=(OwnedNetwork&&) noexcept; // releases what this one held
    ~OwnedNetwork();                                  // releases the record's storage

    Network& operator*() const { return *record; }
    Network* operator->() const { return record.get(); }
    Network& get() const { return *record; }

    bool hasStorage() const { return record->layerSizes != nullptr; }
    int inputCount() const;    // layerSizes[0]; needs storage
    int outputCount() const;   // the last layer's size; needs storage
    FloatSpan outputs() const; // of the last forward pass; needs storage

private:
    std::unique_ptr<Network> record; // null only once moved from
};

// A network of these layer sizes (input layer first, output layer last, two
// or more), with `settings` set before its first weights are drawn from
// std::rand. Throws what createNetwork throws.
BPNET_API OwnedNetwork makeNetwork(const std::vector<int>& sizes,
                                   const NetworkSettings& settings = {});

} // namespace bpnet
