// Creating and releasing a network's storage; settings and queries.
#include "core/lifecycle.h"

#include "bpnet/create_network.h"
#include "bpnet/network.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstddef>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

namespace bpnet {
namespace {

// The four arrays that hold one value per neuron of every layer.
float** Network::*const perNeuronArrays[] = {&Network::outputs, &Network::previousOutputs,
                                             &Network::deltas, &Network::previousDeltas};

// Bytes that the storage of these layer sizes takes, as a double: large sizes
// must be compared with the address space without overflowing.
double storageBytes(const int* sizes, int layerCount) {
    double floats = double(sizes[0]) + sizes[layerCount - 1];
    double pointers = layerCount * 5.0;
    for (int l = 0; l < layerCount; ++l) {
        floats += 4.0 * sizes[l];
        if (l > 0) {
            floats += double(sizes[l]) * sizes[l - 1];
            pointers += sizes[l];
        }
    }
    return floats * sizeof(float) + pointers * sizeof(float*);
}

} // namespace

namespace detail {

bool storageFits(const int* sizes, int layerCount) {
    return storageBytes(sizes, layerCount) <= double(std::numeric_limits<std::ptrdiff_t>::max());
}

} // namespace detail

namespace {

// Negative sizes are left to the array allocation, which rejects them.
void rejectSizesBeyondAddressSpace(const int* sizes, int layerCount) {
    const bool negative = std::any_of(sizes, sizes + layerCount, [](int size) { return size < 0; });
    if (!negative && !detail::storageFits(sizes, layerCount)) {
        throw std::bad_array_new_length();
    }
}

// Every array is zeroed: nothing can read an indeterminate value, and
// pointer tables hold null until their rows exist, so a failure part-way
// leaves a state that `release` can free.
void allocateArrays(Network& nn) {
    rejectSizesBeyondAddressSpace(nn.layerSizes, nn.layerCount);
    nn.inputs = new float[nn.layerSizes[0]]();
    nn.targets = new float[nn.layerSizes[nn.layerCount - 1]]();
    nn.weights = new float**[nn.layerCount]();
    for (int l = 1; l < nn.layerCount; ++l) {
        nn.weights[l] = new float*[nn.layerSizes[l]]();
        for (int j = 0; j < nn.layerSizes[l]; ++j) {
            nn.weights[l][j] = new float[nn.layerSizes[l - 1]]();
        }
    }
    for (auto array : perNeuronArrays) {
        nn.*array = new float*[nn.layerCount]();
    }
    for (int l = 0; l < nn.layerCount; ++l) {
        for (auto array : perNeuronArrays) {
            (nn.*array)[l] = new float[nn.layerSizes[l]]();
        }
    }
}

// Frees what the record holds, then allocates the storage of `layerCount`
// layers whose sizes `setSizes` writes into layerSizes. On failure it frees
// what it had, leaves the record empty and lets std::bad_alloc through.
template <typename SetSizes> void allocateStorage(Network& nn, int layerCount, SetSizes setSizes) {
    nn.release();
    try {
        nn.layerCount = layerCount;
        nn.layerSizes = new int[layerCount];
        setSizes(nn.layerSizes);
        allocateArrays(nn);
    } catch (...) {
        nn.release();
        throw;
    }
}

} // namespace

void Network::create(int inputCount, int outputCount, unsigned hiddenLayerCount, ...) {
    va_list hiddenSizes;
    va_start(hiddenSizes, hiddenLayerCount);
    try {
        allocateStorage(*this, static_cast<int>(hiddenLayerCount) + 2, [&](int* sizes) {
            for (unsigned i = 0; i < hiddenLayerCount; ++i) {
                sizes[i + 1] = va_arg(hiddenSizes, int);
            }
            sizes[0] = inputCount;
            sizes[hiddenLayerCount + 1] = outputCount;
        });
    } catch (...) {
        va_end(hiddenSizes);
        throw;
    }
    va_end(hiddenSizes);
    initialiseWeights();
}

namespace detail {

void allocateNetwork(Network& nn, const std::vector<int>& sizes) {
    if (sizes.size() < 2 || sizes.size() > static_cast<std::size_t>(INT_MAX)) {
        throw std::invalid_argument("a network takes two layer sizes or more, not " +
                                    std::to_string(sizes.size()));
    }
    allocateStorage(nn, static_cast<int>(sizes.size()),
                    [&](int* to) { std::copy(sizes.begin(), sizes.end(), to); });
}

} // namespace detail

void createNetwork(Network& nn, const std::vector<int>& sizes) {
    detail::allocateNetwork(nn, sizes);
    nn.initialiseWeights();
}

double networkStorageBytes(const std::vector<int>& sizes) {
    return sizes.size() < 2 ? 0 : storageBytes(sizes.data(), static_cast<int>(sizes.size()));
}

void Network::release() {
    if (weights) {
        for (int l = 1; l < layerCount; ++l) {
            if (weights[l]) {
                for (int j = 0; j < layerSizes[l]; ++j) {
                    delete[] weights[l][j];
                }
                delete[] weights[l];
            }
        }
        delete[] weights;
        weights = nullptr;
    }
    for (auto array : perNeuronArrays) {
        float**& rows = this->*array;
        if (rows) {
            for (int l = 0; l < layerCount; ++l) {
                delete[] rows[l];
            }
            delete[] rows;
            rows = nullptr;
        }
    }
    delete[] inputs;
    delete[] targets;
    delete[] layerSizes; // last: the loops above read it
    inputs = nullptr;
    targets = nullptr;
    layerSizes = nullptr;
}

void Network::setLearningRate(float value) {
    learningRate = value;
}
void Network::setMomentum(float value) {
    momentum = value;
}
void Network::setRateAdjust(float value) {
    rateAdjust = value;
}
void Network::setGain(float value) {
    gain = value;
}

void Network::setInitialisation(int scheme, float range) {
    initScheme = scheme;
    initRange = range;
}

void Network::setInput(int index, float value) {
    inputs[index] = value;
}
void Network::run() {
    feedForward();
}
float Network::getOutput(int index) const {
    return outputs[layerCount - 1][index];
}
float Network::getAverageError() const {
    return averageError;
}
int Network::getEpochsNeeded() const {
    return epochsNeeded;
}

} // namespace bpnet
