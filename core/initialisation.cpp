// First weights of a new network: three schemes, one draw per weight.
#include "initialisation.h"

#include "bpnet/network.h"

#include <cmath>
#include <cstdlib>

namespace bpnet {

namespace detail {

int drawUpTo32767() {
    constexpr unsigned long span = static_cast<unsigned long>(RAND_MAX) + 1;
    if constexpr (span == 32768) {
        return std::rand();
    } else {
        return static_cast<int>(static_cast<unsigned long>(std::rand()) / (span / 32768));
    }
}

float scaleDraw(int draw, float low, float high) {
    const double d = double(high) - low;
    return static_cast<float>((draw / 32767.0) * d + low);
}

// 0.7 is a double: as a float it would change the factor of many layer sizes.
float nguyenWidrowFactor(int layerSize, int inputCount) {
    const float exponent = static_cast<float>(1.0 / inputCount);
    const float base = static_cast<float>(layerSize);
    const float power = static_cast<float>(std::pow(double(base), double(exponent)));
    return static_cast<float>(power * 0.7);
}

// The row's sum is taken anew for every weight, so it covers the weights
// rescaled so far and those still as drawn.
void rescaleNguyenWidrow(Network& nn) {
    for (int l = 1; l < nn.layerCount; ++l) {
        const float factor = nguyenWidrowFactor(nn.layerSizes[l], nn.layerSizes[0]);
        for (int j = 0; j < nn.layerSizes[l]; ++j) {
            float* row = nn.weights[l][j];
            for (int k = 0; k < nn.layerSizes[l - 1]; ++k) {
                const float sum = nn.squaredWeightSum(l, j);
                row[k] = static_cast<float>((double(factor) * row[k]) / sum);
            }
        }
    }
}

} // namespace detail

namespace {

// Draws every weight in the order layer, neuron, source.
void drawAllWeights(Network& nn, float low, float high) {
    for (int l = 1; l < nn.layerCount; ++l) {
        for (int j = 0; j < nn.layerSizes[l]; ++j) {
            for (int k = 0; k < nn.layerSizes[l - 1]; ++k) {
                nn.weights[l][j][k] = nn.randomBetween(low, high);
            }
        }
    }
}

} // namespace

void Network::initialiseWeights() {
    switch (initScheme) {
    case FixedRange:
        drawAllWeights(*this, -initRange, initRange);
        break;
    case InputScaled: {
        const float u = static_cast<float>(double(learningRate) / layerSizes[0]);
        const float r = static_cast<float>(std::sqrt(double(u)));
        drawAllWeights(*this, -r, r);
        break;
    }
    case NguyenWidrow:
        drawAllWeights(*this, -1.0f, 1.0f);
        detail::rescaleNguyenWidrow(*this);
        break;
    default: // no draw; the rows stay as `create` zeroed them
        break;
    }
}

float Network::randomBetween(float low, float high) const {
    return detail::scaleDraw(detail::drawUpTo32767(), low, high);
}

float Network::squaredWeightSum(int layer, int neuron) const {
    const float* row = weights[layer][neuron];
    float sum = 0;
    for (int k = 0; k < layerSizes[layer - 1]; ++k) {
        const float square = static_cast<float>(double(row[k]) * row[k]);
        sum = static_cast<float>(double(sum) + square);
    }
    return sum;
}

} // namespace bpnet
