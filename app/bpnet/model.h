// A model file as the tool keeps it: the network, and in its notes how the
// data maps onto it (data_layout.h), or that it was trained on a sample
// file of the library's own format.
#pragma once

#include "data_layout.h"

#include <bpnet/owned_network.h>
#include <string>
#include <vector>

namespace bpnet::cli {

class Model {
public:
    // Loads `path`; throws NetworkFileError where it cannot, and UserError
    // where its notes are broken or do not fit its network.
    explicit Model(const std::string& path);

    OwnedNetwork nn;
    bool fromSamples = false;
    int sampleLayout = TargetsFirst; // where fromSamples
    DataLayout layout;               // where not
    std::string path;

    int inputCount() const { return nn.inputCount(); }
    int outputCount() const { return nn.outputCount(); }
    // The outputs for these inputs.
    const float* run(const std::vector<float>& inputs);

private:
    void readNotes(const std::vector<std::string>& notes);
};

} // namespace bpnet::cli
