#include "model.h"

#include "errors.h"

#include <algorithm>
#include <bpnet/network_file.h>
#include <cstdlib>

namespace bpnet::cli {
namespace {

constexpr const char* samplesTitle = "bpnet-samples 1";

} // namespace

std::vector<std::string> Model::samplesNotes(int layout) {
    return {samplesTitle, "layout " + std::to_string(layout)};
}

Model::Model(const std::string& path) : path(path) {
    std::vector<std::string> notes;
    try {
        loadNetwork(nn, path.c_str(), &notes);
    } catch (const NetworkFileError& error) {
        throw UserError(error.what());
    }
    try {
        readNotes(notes);
    } catch (...) {
        nn.release(); // a constructor that throws leaves no object to release it
        throw;
    }
}

void Model::readNotes(const std::vector<std::string>& notes) {
    if (notes.size() == 2 && notes[0] == samplesTitle && notes[1].rfind("layout ", 0) == 0) {
        fromSamples = true;
        sampleLayout = std::atoi(notes[1].c_str() + 7);
        return;
    }
    layout = DataLayout::fromNotes(notes, path);
    if (layout.inputCount() != inputCount() || layout.outputCount() != outputCount()) {
        throw UserError(path + ": its notes name " + std::to_string(layout.inputCount()) +
                        " inputs and " + std::to_string(layout.outputCount()) +
                        " outputs, but its network has " + std::to_string(inputCount()) + " and " +
                        std::to_string(outputCount()));
    }
}

Model::~Model() {
    nn.release();
}

const float* Model::run(const std::vector<float>& inputs) {
    std::copy(inputs.begin(), inputs.end(), nn.inputs);
    nn.run();
    return nn.outputs[nn.layerCount - 1];
}

} // namespace bpnet::cli
