// A model file as the tool keeps it: the network, and in its notes how the
// data maps onto it (data_layout.h), or that it was trained on a sample
// file of the library's own format.
#pragma once

#include "data_layout.h"

#include <bpnet/network.h>
#include <string>
#include <vector>

namespace bpnet::cli {

class Model {
public:
    // Loads `path`; throws UserError where it cannot, or where its notes do
    // not fit its network.
    explicit Model(const std::string& path);
    ~Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    // The notes of a model trained on a sample file with that layout.
    static std::vector<std::string> samplesNotes(int layout);

    Network nn;
    bool fromSamples = false;
    int sampleLayout = 4; // where fromSamples
    DataLayout layout;    // where not
    std::string path;

    int inputCount() const { return nn.layerSizes[0]; }
    int outputCount() const { return nn.layerSizes[nn.layerCount - 1]; }
    // The outputs for these inputs.
    const float* run(const std::vector<float>& inputs);

private:
    void readNotes(const std::vector<std::string>& notes);
};

} // namespace bpnet::cli
