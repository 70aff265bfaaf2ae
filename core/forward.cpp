// Forward pass: the bipolar sigmoid and the layer-by-layer propagation.
#include "bpnet/network.h"
#include "kernels.h"

#include <algorithm>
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
    const detail::Kernels& kernels = detail::kernels();
    std::copy(outputs[0], outputs[0] + layerSizes[0], previousOutputs[0]);
    std::copy(inputs, inputs + layerSizes[0], outputs[0]);
    for (int l = 1; l < layerCount; ++l) {
        float* out = outputs[l];
        std::copy(out, out + layerSizes[l], previousOutputs[l]);
        // The net inputs land in the outputs, which the activation then replaces.
        kernels.netInputs(outputs[l - 1], layerSizes[l - 1], weights[l], layerSizes[l], out);
        for (int j = 0; j < layerSizes[l]; ++j) {
            out[j] = activate(out[j]);
        }
    }
}

} // namespace bpnet
