// Learning step: error terms, weight update with momentum, sample error.
#include "bpnet/network.h"

namespace bpnet {

// (1 - y^2) / 2 whatever the gain; the square is rounded before it is
// subtracted.
float Network::activationSlope(float output) const {
    const float square = static_cast<float>(double(output) * output);
    return static_cast<float>((1.0 - square) * 0.5);
}

void Network::computeDeltas() {
    const int last = layerCount - 1;
    for (int i = 0; i < layerSizes[last]; ++i) {
        const float y = outputs[last][i];
        previousDeltas[last][i] = deltas[last][i];
        // The difference stays in double up to the product.
        deltas[last][i] = static_cast<float>((double(targets[i]) - y) * activationSlope(y));
    }
    for (int l = last - 1; l >= 1; --l) {
        for (int j = 0; j < layerSizes[l]; ++j) {
            float sum = 0;
            for (int k = 0; k < layerSizes[l + 1]; ++k) {
                sum = static_cast<float>(double(deltas[l + 1][k]) * weights[l + 1][k][j] + sum);
            }
            previousDeltas[l][j] = deltas[l][j];
            deltas[l][j] = static_cast<float>(double(activationSlope(outputs[l][j])) * sum);
        }
    }
}

void Network::updateWeights() {
    const double rate = learningRate;
    const double inertia = momentum;
    for (int l = 1; l < layerCount; ++l) {
        const float* source = outputs[l - 1];
        const float* previousSource = previousOutputs[l - 1];
        for (int j = 0; j < layerSizes[l]; ++j) {
            const float delta = deltas[l][j];
            const float previousDelta = previousDeltas[l][j];
            float* row = weights[l][j];
            for (int k = 0; k < layerSizes[l - 1]; ++k) {
                const float step = static_cast<float>(rate * delta * source[k]);
                const float previousStep =
                    static_cast<float>(rate * previousDelta * previousSource[k]);
                row[k] = static_cast<float>((row[k] + double(step)) + inertia * previousStep);
            }
        }
    }
}

// Unlike in the error terms, the difference is rounded before it is squared.
float Network::sampleError() const {
    const int last = layerCount - 1;
    float sum = 0;
    for (int i = 0; i < layerSizes[last]; ++i) {
        const float d = static_cast<float>(double(targets[i]) - outputs[last][i]);
        const float square = static_cast<float>(double(d) * d);
        sum = static_cast<float>(double(sum) + square);
    }
    return static_cast<float>(sum / 2.0);
}

} // namespace bpnet
