// Learning step: error terms, weight update with momentum, sample error.
#include "bpnet/network.h"
#include "kernels.h"
#include "steps.h"

namespace bpnet {

// (1 - y^2) / 2 whatever the gain; the square is rounded before it is
// subtracted. Each step is one float operation (see kernels.h): halving is
// exact, since 1 - y^2 is 0 or at least 2^-24.
float Network::activationSlope(float output) const {
    return (1.0f - output * output) * 0.5f;
}

void Network::computeDeltas() {
    const int last = layerCount - 1;
    for (int i = 0; i < layerSizes[last]; ++i) {
        const float y = outputs[last][i];
        previousDeltas[last][i] = deltas[last][i];
        // The difference stays in double up to the product.
        deltas[last][i] = static_cast<float>((double(targets[i]) - y) * activationSlope(y));
    }
    const detail::Kernels& kernels = detail::kernels();
    for (int l = last - 1; l >= 1; --l) {
        float* delta = deltas[l];
        detail::copyValues(delta, layerSizes[l], previousDeltas[l]);
        // The error flowing back lands in the terms, which the slope then scales.
        kernels.backSums(deltas[l + 1], layerSizes[l + 1], weights[l + 1], layerSizes[l], delta);
        for (int j = 0; j < layerSizes[l]; ++j) {
            delta[j] = activationSlope(outputs[l][j]) * delta[j];
        }
    }
}

void Network::updateWeights() {
    detail::updateWeights(*this, nullptr);
}

// Unlike in the error terms, the difference is rounded before it is squared.
float Network::sampleError() const {
    const int last = layerCount - 1;
    float sum = 0;
    for (int i = 0; i < layerSizes[last]; ++i) {
        const float d = targets[i] - outputs[last][i];
        sum += d * d;
    }
    return sum / 2;
}

namespace detail {

// Each weight moves by fl(rate * delta * output), the products left to right,
// plus momentum times the same product of the previous delta and output.
void updateWeights(Network& nn, const WeightRange* ranges) {
    const Kernels& kernels = detail::kernels();
    for (int l = 1; l < nn.layerCount; ++l) {
        kernels.updateLayer(nn.weights[l], nn.layerSizes[l], nn.outputs[l - 1],
                            nn.previousOutputs[l - 1], nn.layerSizes[l - 1], nn.deltas[l],
                            nn.previousDeltas[l], double(nn.learningRate), double(nn.momentum),
                            ranges ? ranges[l] : unknownRange);
    }
}

} // namespace detail
} // namespace bpnet
