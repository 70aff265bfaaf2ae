// Networks side by side as one, as bpnet train keeps the members of a
// model (joinMembers, app/bpnet/model.cpp): each layer after the inputs
// holds the members' neurons in turn, each neuron joined to its own
// member's neurons below alone (every other weight 0), so that the joined
// network's outputs are every member's outputs, bit for bit. And the
// reverse, for a model that the tool wrote.
#include "bindings.h"

#include <algorithm>
#include <bpnet/owned_network.h>
#include <pybind11/stl.h>
#include <string>
#include <vector>

namespace py = pybind11;
using namespace pybind11::literals;

namespace bpnet::python {
namespace {

float** Network::*const perNeuronRows[] = {&Network::outputs, &Network::previousOutputs,
                                           &Network::deltas, &Network::previousDeltas};

std::vector<int> sizesOf(const Network& nn) {
    return std::vector<int>(nn.layerSizes, nn.layerSizes + nn.layerCount);
}

// A network of these sizes with the settings of `like`, drawing nothing.
OwnedNetwork emptyLike(const Network& like, const std::vector<int>& sizes) {
    const NetworkSettings settings{like.learningRate, like.momentum, like.rateAdjust, like.gain, -1,
                                   like.initRange};
    OwnedNetwork made = makeNetwork(sizes, settings);
    made->initScheme = like.initScheme;
    made->averageError = like.averageError;
    made->epochsNeeded = like.epochsNeeded;
    return made;
}

// The settings and results are the first member's; the inputs and the input
// layer's outputs too, as the members share them.
NetworkOwner joinMembers(const std::vector<const NetworkOwner*>& owners) {
    if (owners.empty()) {
        throw py::value_error("join_members needs one network at least");
    }
    std::vector<const Network*> members;
    for (const NetworkOwner* owner : owners) {
        members.push_back(&owner->reading());
        if (sizesOf(*members.back()) != sizesOf(*members.front())) {
            throw py::value_error("members of a model share their layer sizes; member " +
                                  std::to_string(members.size() - 1) + "'s differ from member 0's");
        }
    }
    const Network& first = *members.front();
    const int count = static_cast<int>(members.size());
    std::vector<int> sizes = sizesOf(first);
    for (std::size_t l = 1; l < sizes.size(); ++l) {
        sizes[l] *= count;
    }
    OwnedNetwork joined = emptyLike(first, sizes);
    Network& nn = *joined;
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
                std::copy(member.weights[l][j], member.weights[l][j] + below,
                          nn.weights[l][m * size + j] + sourceOffset);
            }
            for (float** Network::*rows : perNeuronRows) {
                std::copy((member.*rows)[l], (member.*rows)[l] + size, (nn.*rows)[l] + m * size);
            }
        }
    }
    return NetworkOwner(std::move(joined));
}

// Refuses a network that is not `count` members side by side: a layer after
// the inputs that does not divide, or a weight between two members.
void checkSideBySide(const Network& nn, int count) {
    for (int l = 1; l < nn.layerCount; ++l) {
        if (nn.layerSizes[l] % count != 0) {
            throw py::value_error("layer " + std::to_string(l) + " holds " +
                                  std::to_string(nn.layerSizes[l]) + " neurons, which " +
                                  std::to_string(count) + " members cannot share");
        }
    }
    for (int l = 2; l < nn.layerCount; ++l) {
        const int size = nn.layerSizes[l] / count, below = nn.layerSizes[l - 1] / count;
        for (int j = 0; j < nn.layerSizes[l]; ++j) {
            for (int k = 0; k < nn.layerSizes[l - 1]; ++k) {
                if (j / size != k / below && nn.weights[l][j][k] != 0) {
                    throw py::value_error(
                        "the network is not " + std::to_string(count) +
                        " members side by side: weights[" + std::to_string(l - 1) + "][" +
                        std::to_string(j) + ", " + std::to_string(k) + "] joins member " +
                        std::to_string(j / size) + " to member " + std::to_string(k / below));
                }
            }
        }
    }
}

// Every member gets the joined network's settings, results, inputs and input
// layer, and its own part of every array after it.
std::vector<NetworkOwner> splitMembers(const NetworkOwner& owner, int count) {
    const Network& nn = owner.reading();
    if (count < 1) {
        throw py::value_error("count must be 1 or more, not " + std::to_string(count));
    }
    checkSideBySide(nn, count);
    std::vector<int> sizes = sizesOf(nn);
    for (std::size_t l = 1; l < sizes.size(); ++l) {
        sizes[l] /= count;
    }
    std::vector<NetworkOwner> members;
    for (int m = 0; m < count; ++m) {
        OwnedNetwork made = emptyLike(nn, sizes);
        Network& member = *made;
        std::copy(nn.inputs, nn.inputs + sizes[0], member.inputs);
        for (float** Network::*rows : perNeuronRows) {
            std::copy((nn.*rows)[0], (nn.*rows)[0] + sizes[0], (member.*rows)[0]);
        }
        const int outputs = sizes.back();
        std::copy(nn.targets + m * outputs, nn.targets + (m + 1) * outputs, member.targets);
        for (int l = 1; l < member.layerCount; ++l) {
            const int size = sizes[std::size_t(l)], below = sizes[std::size_t(l) - 1];
            const int sourceOffset = l == 1 ? 0 : m * below;
            for (int j = 0; j < size; ++j) {
                const float* from = nn.weights[l][m * size + j] + sourceOffset;
                std::copy(from, from + below, member.weights[l][j]);
            }
            for (float** Network::*rows : perNeuronRows) {
                std::copy((nn.*rows)[l] + m * size, (nn.*rows)[l] + (m + 1) * size,
                          (member.*rows)[l]);
            }
        }
        members.emplace_back(std::move(made));
    }
    return members;
}

} // namespace

void bindMembers(py::module_& module) {
    module.def("join_members", &joinMembers, "members"_a,
               "The networks (of the same layer sizes) side by side as one network, as bpnet "
               "train keeps the members of a model: each layer after the inputs holds the "
               "members' neurons in turn, every weight between two members 0, so that its "
               "outputs are the members' outputs in turn, bit for bit. Its settings, results "
               "and inputs are the first member's.");
    module.def("split_members", &splitMembers, "network"_a, "count"_a,
               "The `count` networks that join_members joined into this one, each with its own "
               "weights and arrays; ValueError where the network is not that many members side "
               "by side.");
}

} // namespace bpnet::python
