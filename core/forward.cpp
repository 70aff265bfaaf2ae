// Forward pass: layer 0 copies the inputs; every other layer's outputs are
// the activations of its net inputs, layer by layer. The old outputs move
// to previousOutputs first, for the momentum term of the next update.
#include "bpnet/network.h"
#include "core/fast/kernels.h"
#include "core/fast/portable.h"
#include "core/model/numeric_model.h"
#include "core/passes.h"

namespace bpnet {

float Network::activate(float x) const {
    return model::activation(gain, x);
}

void Network::feedForward() {
    detail::feedForward(*this, nullptr);
}

namespace detail {

void feedForward(Network& nn, const WeightRange* ranges, const WeightColumns::Layer* columns) {
    const Kernels& kernels = detail::kernels();
    copyValues(nn.outputs[0], nn.layerSizes[0], nn.previousOutputs[0]);
    copyValues(nn.inputs, nn.layerSizes[0], nn.outputs[0]);
    for (int l = 1; l < nn.layerCount; ++l) {
        float* out = nn.outputs[l];
        copyValues(out, nn.layerSizes[l], nn.previousOutputs[l]);
        // The net inputs land in the outputs, which the activation then replaces.
        const WeightRange& range = ranges ? ranges[l] : unknownRange;
        if (columns && columns[l].weights) {
            kernels.netInputsFromColumns(nn.outputs[l - 1], nn.layerSizes[l - 1], nn.weights[l],
                                         columns[l], nn.layerSizes[l], range, out);
        } else {
            kernels.netInputs(nn.outputs[l - 1], nn.layerSizes[l - 1], nn.weights[l],
                              nn.layerSizes[l], range, out);
        }
        kernels.activations(nn.gain, out, nn.layerSizes[l]);
    }
}

} // namespace detail
} // namespace bpnet
