// Networks side by side as one, and back.
#include "bpnet/side_by_side.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace bpnet {
namespace {

// Pointers to members let one loop treat the four arrays alike; each is indexed by layer, then by
// neuron.
float** Network::*const perNeuronRows[] = {&Network::outputs, &Network::previousOutputs,
                                           &Network::deltas, &Network::previousDeltas};

std::vector<int> sizesOf(const Network& nn) {
    return std::vector<int>(nn.layerSizes, nn.layerSizes + nn.layerCount);
}

// A network of these sizes with the settings and results of `like`,
// drawing nothing from the random generator, its inputs and input layer
// those of `like`.
OwnedNetwork emptyLike(const Network& like, const std::vector<int>& sizes) {
    // The scheme -1 holds only while makeNetwork runs, so that no weights are drawn and they stay
    // at the zeros of the allocation. The scheme of `like` is put back right after.
    const NetworkSettings settings{like.learningRate, like.momentum, like.rateAdjust, like.gain, -1,
                                   like.initRange};
    OwnedNetwork made = makeNetwork(sizes, settings);
    Network& nn = *made;
    nn.initScheme = like.initScheme;
    nn.averageError = like.averageError;
    nn.epochsNeeded = like.epochsNeeded;
    // Both callers leave sizes[0] as it is in `like`, so the two input layers have the same
    // length.
    std::copy(like.inputs, like.inputs + sizes[0], nn.inputs);
    for (float** Network::*rows : perNeuronRows) {
        std::copy((like.*rows)[0], (like.*rows)[0] + sizes[0], (nn.*rows)[0]);
    }
    return made;
}

// Copies network m's part of every array after the inputs between a network
// of `sizes` (`alone`) and the joined one, in the direction `join` says.
void copyPart(const Network& joined, const Network& alone, int m, bool join) {
    // Sizes and offsets come from `alone`, whose layers are one member's share of the joined ones.
    const int outputs = alone.layerSizes[alone.layerCount - 1];
    // Both networks arrive as const references, yet the arrays behind their pointers can be
    // written, which lets one function serve both directions.
    const auto move = [join](float* inJoined, float* inAlone, int count) {
        join ? std::copy(inAlone, inAlone + count, inJoined)
             : std::copy(inJoined, inJoined + count, inAlone);
    };
    move(joined.targets + m * outputs, alone.targets, outputs);
    for (int l = 1; l < alone.layerCount; ++l) {
        const int size = alone.layerSizes[l], below = alone.layerSizes[l - 1];
        // With members of sizes 4,3,2 and two of them, the joined sizes are 4,6,4. Member 1 has
        // rows 3 to 5 of layer 1, read from column 0, and rows 2 and 3 of layer 2, read from
        // column 3. The other columns of its rows in layer 2 are not touched, so in a joined
        // network they keep the zeros of the allocation.
        const int sourceOffset = l == 1 ? 0 : m * below; // the inputs are shared
        for (int j = 0; j < size; ++j) {
            move(joined.weights[l][m * size + j] + sourceOffset, alone.weights[l][j], below);
        }
        // Layer 0 is left out, as the loop starts at 1: emptyLike has already copied it.
        for (float** Network::*rows : perNeuronRows) {
            move((joined.*rows)[l] + m * size, (alone.*rows)[l], size);
        }
    }
}

// Refuses a network that is not `count` networks side by side.
void checkSideBySide(const Network& nn, int count) {
    // Comes before the remainders below, which a count of zero would make a division by zero.
    if (count < 1) {
        throw std::invalid_argument("count must be 1 or more, not " + std::to_string(count));
    }
    for (int l = 1; l < nn.layerCount; ++l) {
        if (nn.layerSizes[l] % count != 0) {
            throw std::invalid_argument("layer " + std::to_string(l) + " holds " +
                                        std::to_string(nn.layerSizes[l]) + " neurons, which " +
                                        std::to_string(count) + " members cannot share");
        }
    }
    // Starts at layer 2 because every member may read every input, so no weight of layer 1 can
    // join two members.
    for (int l = 2; l < nn.layerCount; ++l) {
        const int size = nn.layerSizes[l] / count, below = nn.layerSizes[l - 1] / count;
        for (int j = 0; j < nn.layerSizes[l]; ++j) {
            for (int k = 0; k < nn.layerSizes[l - 1]; ++k) {
                // Dividing an index by the share of one member gives the member. With two members
                // and layers of 6 and 4 neurons, below is 3 and size is 2, so the weight at j = 2,
                // k = 1 leads from member 0 to member 1 and must be zero. An empty layer gives a
                // share of 0, but then the loop over it never runs and nothing is divided by it.
                if (j / size != k / below && nn.weights[l][j][k] != 0) {
                    // The message counts the weight tables from 0, so layer 2 appears as
                    // weights[1].
                    throw std::invalid_argument(
                        "the network is not " + std::to_string(count) +
                        " members side by side: weights[" + std::to_string(l - 1) + "][" +
                        std::to_string(j) + ", " + std::to_string(k) + "] joins member " +
                        std::to_string(j / size) + " to member " + std::to_string(k / below));
                }
            }
        }
    }
}

} // namespace

OwnedNetwork joinSideBySide(const std::vector<const Network*>& networks) {
    if (networks.empty()) {
        throw std::invalid_argument("networks side by side need one network at least");
    }
    const Network& first = *networks.front();
    for (std::size_t m = 1; m < networks.size(); ++m) {
        // copyPart places member m at m times the layer size, which holds only if all members have
        // equal sizes.
        if (sizesOf(*networks[m]) != sizesOf(first)) {
            throw std::invalid_argument("members of a model share their layer sizes; member " +
                                        std::to_string(m) + "'s differ from member 0's");
        }
    }
    std::vector<int> sizes = sizesOf(first);
    // Layer 0 keeps its size, since the members share one set of inputs.
    for (std::size_t l = 1; l < sizes.size(); ++l) {
        sizes[l] *= static_cast<int>(networks.size());
    }
    // Settings, error, epoch count and inputs come from member 0; those of the other members do
    // not enter the joined network.
    OwnedNetwork joined = emptyLike(first, sizes);
    for (std::size_t m = 0; m < networks.size(); ++m) {
        copyPart(*joined, *networks[m], static_cast<int>(m), true);
    }
    return joined;
}

std::vector<OwnedNetwork> splitSideBySide(const Network& joined, int count) {
    // Checked before anything is copied: a weight between two members has no place in the separate
    // networks and would be lost.
    checkSideBySide(joined, count);
    std::vector<int> sizes = sizesOf(joined);
    for (std::size_t l = 1; l < sizes.size(); ++l) {
        sizes[l] /= count;
    }
    std::vector<OwnedNetwork> networks;
    for (int m = 0; m < count; ++m) {
        // Each part gets the settings, results and inputs of the joined network, so joining and
        // then splitting gives every member those of member 0.
        networks.push_back(emptyLike(joined, sizes));
        copyPart(joined, *networks.back(), m, false);
    }
    return networks;
}

} // namespace bpnet
