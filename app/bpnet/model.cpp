/*
 * Loads a network with its notes, answers rows of inputs with it, and packs several networks of
 * one shape into one. In a packed network the members share the inputs and stand side by side in
 * each later layer, so run() finds output o of member m at m * answer.size() + o and takes the
 * mean over m. Both constructors size answer, as run() writes into it without growing it.
 */
#include "model.h"

#include "errors.h"

#include <algorithm>
#include <bpnet/network_file.h>

namespace bpnet::cli {
namespace {

// Each of these holds one float per neuron in a layer, so joinMembers() copies them in one loop;
// weights have a row per neuron and are copied apart.
float** Network::*const perNeuronRows[] = {&Network::outputs, &Network::previousOutputs,
                                           &Network::deltas, &Network::previousDeltas};

} // namespace

Model::Model(const std::string& path) : path(path) {
    std::vector<std::string> notes;
    nn = loadNetwork(path.c_str(), &notes);
    readNotes(notes);
}

Model::Model(OwnedNetwork joined, std::optional<SampleModel> samples, DataLayout layout,
             int members)
    : nn(std::move(joined)), samples(std::move(samples)), layout(std::move(layout)),
      members(members), answer(std::size_t(outputCount())) {}

// The notes are checked against the network as a whole before any use.
void Model::readNotes(const std::vector<std::string>& notes) {
    samples = sampleModelOf(notes, path, members);
    if (!samples) {
        layout = DataLayout::fromNotes(notes, path, members);
    }
    const int inputs = samples ? nn.inputCount() : layout.inputCount();
    // The layout counts the outputs of one member, so 2 outputs and 3 members need a network of 6.
    const int outputs = samples ? nn.outputCount() : layout.outputCount() * members;
    // A sample model takes both counts from the network itself, so for it the later conditions do
    // the checking: run() needs outputs that split evenly among the members.
    if (inputs != nn.inputCount() || outputs != nn.outputCount() ||
        nn.outputCount() % members != 0 || outputCount() == 0 ||
        inputCount() <= (samples && samples->bias ? 1 : 0)) {
        throw UserError(path + ": its notes name " + std::to_string(inputs) + " inputs and " +
                        std::to_string(outputs) + " outputs of " + std::to_string(members) +
                        (members == 1 ? " network" : " networks") + ", but its network has " +
                        std::to_string(nn.inputCount()) + " and " +
                        std::to_string(nn.outputCount()));
    }
    answer.resize(std::size_t(outputCount()));
}

// The mean in double, rounded once: the answer of one member is its output.
const float* Model::run(const std::vector<float>& inputs) {
    std::copy(inputs.begin(), inputs.end(), nn->inputs);
    nn->run();
    const FloatSpan outputs = nn.outputs();
    for (std::size_t o = 0; o < answer.size(); ++o) {
        double sum = 0;
        for (int m = 0; m < members; ++m) {
            sum += outputs[std::size_t(m) * answer.size() + o];
        }
        answer[o] = static_cast<float>(sum / members);
    }
    // Points into answer, so the next run() overwrites it.
    return answer.data();
}

// Needs at least one member, and the same layer sizes in all of them, since the sizes are read
// from the first.
OwnedNetwork joinMembers(const std::vector<const Network*>& members) {
    const Network& first = *members.front();
    const int count = static_cast<int>(members.size());
    std::vector<int> sizes(first.layerSizes, first.layerSizes + first.layerCount);
    for (std::size_t l = 1; l < sizes.size(); ++l) {
        // Sizes {4, 5, 2} with 3 members become {4, 15, 6}.
        sizes[l] *= count;
    }
    NetworkSettings settings{first.learningRate, first.momentum, first.rateAdjust, first.gain, -1,
                             first.initRange}; // draws nothing
    OwnedNetwork joined = makeNetwork(sizes, settings);
    Network& nn = *joined;
    nn.initScheme = first.initScheme;
    nn.averageError = first.averageError;
    nn.epochsNeeded = first.epochsNeeded;
    std::copy(first.inputs, first.inputs + sizes[0], nn.inputs);
    std::copy(first.outputs[0], first.outputs[0] + sizes[0], nn.outputs[0]);
    std::copy(first.previousOutputs[0], first.previousOutputs[0] + sizes[0], nn.previousOutputs[0]);
    for (int m = 0; m < count; ++m) {
        const Network& member = *members[std::size_t(m)];
        const int outputs = member.layerSizes[member.layerCount - 1];
        std::copy(member.targets, member.targets + outputs, nn.targets + m * outputs);
        for (int l = 1; l < member.layerCount; ++l) {
            const int size = member.layerSizes[l], below = member.layerSizes[l - 1];
            const int sourceOffset = l == 1 ? 0 : m * below; // the inputs are shared
            for (int j = 0; j < size; ++j) {
                // With sizes {4, 5, 2}, neuron 1 of layer 2 in member 1 fills row 1 * 2 + 1 = 3
                // from column 5 on; the other members' columns keep what makeNetwork() gave them.
                std::copy(member.weights[l][j], member.weights[l][j] + below,
                          nn.weights[l][m * size + j] + sourceOffset);
            }
            for (float** Network::*rows : perNeuronRows) {
                std::copy((member.*rows)[l], (member.*rows)[l] + size, (nn.*rows)[l] + m * size);
            }
        }
    }
    return joined;
}

} // namespace bpnet::cli
