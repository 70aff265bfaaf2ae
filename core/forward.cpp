// Forward pass: the bipolar sigmoid and the layer-by-layer propagation.
#include "bpnet/network.h"

#include <cmath>

namespace bpnet {

// 2 / (1 + e^(-gain x)) - 1 with the exponential taken in double of a float
// argument and rounded to float; rounding at these points fixes the last bit.
float Network::activate(float x) const {
    const float t = static_cast<float>(double(gain) * -1.0 * x);
    const float e = static_cast<float>(std::exp(double(t)));
    return static_cast<float>(2.0 / (1.0 + e) - 1.0);
}

void Network::feedForward() {
    for (int j = 0; j < layerSizes[0]; ++j) {
        previousOutputs[0][j] = outputs[0][j];
        outputs[0][j] = inputs[j];
    }
    for (int l = 1; l < layerCount; ++l) {
        const float* source = outputs[l - 1];
        for (int j = 0; j < layerSizes[l]; ++j) {
            const float* row = weights[l][j];
            previousOutputs[l][j] = outputs[l][j];
            float sum = 0;
            for (int k = 0; k < layerSizes[l - 1]; ++k) {
                sum = static_cast<float>(sum + double(source[k]) * row[k]);
            }
            outputs[l][j] = activate(sum);
        }
    }
}

} // namespace bpnet
