// The owner of a network: release at the end of its life.
#include "bpnet/owned_network.h"

#include "bpnet/create_network.h"

namespace bpnet {

// The record exists from the start but has no layers until createNetwork allocates them; the size
// queries below need that storage.
OwnedNetwork::OwnedNetwork() : record(std::make_unique<Network>()) {}

OwnedNetwork::OwnedNetwork(OwnedNetwork&& other) noexcept = default;

OwnedNetwork& OwnedNetwork::operator=(OwnedNetwork&& other) noexcept {
    // Without this test, assigning an owner to itself would release the network it is meant to
    // keep.
    if (this != &other) {
        if (record) {
            record->release();
        }
        record = std::move(other.record);
    }
    return *this;
}

OwnedNetwork::~OwnedNetwork() {
    // An owner that was moved from holds a null record and has nothing to release.
    if (record) {
        record->release();
    }
}

int OwnedNetwork::inputCount() const {
    return record->layerSizes[0];
}

int OwnedNetwork::outputCount() const {
    return record->layerSizes[record->layerCount - 1];
}

// Built on a pointer into the output layer's own array, which release or a new creation deletes.
FloatSpan OwnedNetwork::outputs() const {
    return {record->outputs[record->layerCount - 1], static_cast<std::size_t>(outputCount())};
}

OwnedNetwork makeNetwork(const std::vector<int>& sizes, const NetworkSettings& settings) {
    OwnedNetwork owned;
    Network& nn = *owned;
    nn.setLearningRate(settings.learningRate);
    nn.setMomentum(settings.momentum);
    nn.setRateAdjust(settings.rateAdjust);
    nn.setGain(settings.gain);
    nn.setInitialisation(settings.initScheme, settings.initRange);
    // The settings come first because createNetwork ends by initialising the weights. If it
    // throws, the destructor of `owned` releases the record.
    createNetwork(nn, sizes);
    return owned;
}

} // namespace bpnet
