// Forward pass: the bipolar sigmoid and the layer-by-layer propagation.
#include "bpnet/network.h"
#include "kernels.h"

namespace bpnet {

float Network::activate(float x) const {
    return detail::activation(gain, x);
}

void Network::feedForward() {
    const detail::Kernels& kernels = detail::kernels();
    detail::copyValues(outputs[0], layerSizes[0], previousOutputs[0]);
    detail::copyValues(inputs, layerSizes[0], outputs[0]);
    for (int l = 1; l < layerCount; ++l) {
        float* out = outputs[l];
        detail::copyValues(out, layerSizes[l], previousOutputs[l]);
        // The net inputs land in the outputs, which the activation then replaces.
        kernels.netInputs(outputs[l - 1], layerSizes[l - 1], weights[l], layerSizes[l], out);
        kernels.activations(gain, out, layerSizes[l]);
    }
}

} // namespace bpnet
