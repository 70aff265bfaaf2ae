#include "model.h"

#include "errors.h"

#include <algorithm>
#include <bpnet/network_file.h>

namespace bpnet::cli {

Model::Model(const std::string& path) : path(path) {
    std::vector<std::string> notes;
    nn = loadNetwork(path.c_str(), &notes);
    readNotes(notes);
}

// The notes are checked against the network as a whole before any use.
void Model::readNotes(const std::vector<std::string>& notes) {
    if (const std::optional<int> samples = sampleLayoutOf(notes, path)) {
        fromSamples = true;
        sampleLayout = *samples;
        if (inputCount() == 0 || outputCount() == 0) {
            throw UserError(path + ": its network has no " +
                            (inputCount() == 0 ? "input" : "output"));
        }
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

const float* Model::run(const std::vector<float>& inputs) {
    std::copy(inputs.begin(), inputs.end(), nn->inputs);
    nn->run();
    return nn.outputs().data;
}

} // namespace bpnet::cli
