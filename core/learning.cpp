// Learning step: the error terms from the output layer back, the weight
// update with momentum, and the sample error. The old error terms move to
// previousDeltas first, for the momentum term of the next update.
#include "bpnet/network.h"
#include "core/fast/kernels.h"
#include "core/fast/portable.h"
#include "core/model/numeric_model.h"
#include "core/passes.h"

namespace bpnet {

float Network::activationSlope(float output) const {
    return model::activationSlope(output);
}

void Network::computeDeltas() {
    const int last = layerCount - 1;
    for (int i = 0; i < layerSizes[last]; ++i) {
        previousDeltas[last][i] = deltas[last][i];
        deltas[last][i] = model::outputErrorTerm(targets[i], outputs[last][i]);
    }
    const detail::Kernels& kernels = detail::kernels();
    for (int l = last - 1; l >= 1; --l) {
        float* delta = deltas[l];
        detail::copyValues(delta, layerSizes[l], previousDeltas[l]);
        // The error flowing back lands in the terms, which the slope then scales.
        kernels.backSums(deltas[l + 1], layerSizes[l + 1], weights[l + 1], layerSizes[l], delta);
        for (int j = 0; j < layerSizes[l]; ++j) {
            delta[j] = model::hiddenErrorTerm(outputs[l][j], delta[j]);
        }
    }
}

void Network::updateWeights() {
    detail::updateWeights(*this, nullptr);
}

float Network::sampleError() const {
    const int last = layerCount - 1;
    return model::sampleError(targets, outputs[last], layerSizes[last]);
}

namespace detail {

void updateWeights(Network& nn, const WeightRange* ranges, const WeightColumns::Layer* columns) {
    const Kernels& kernels = detail::kernels();
    for (int l = 1; l < nn.layerCount; ++l) {
        if (columns && columns[l].weights) {
            kernels.updateLayerAndColumns(
                nn.weights[l], columns[l], nn.layerSizes[l], nn.outputs[l - 1],
                nn.previousOutputs[l - 1], nn.layerSizes[l - 1], nn.deltas[l], nn.previousDeltas[l],
                double(nn.learningRate), double(nn.momentum), ranges ? ranges[l] : unknownRange);
            continue;
        }
        kernels.updateLayer(nn.weights[l], nn.layerSizes[l], nn.outputs[l - 1],
                            nn.previousOutputs[l - 1], nn.layerSizes[l - 1], nn.deltas[l],
                            nn.previousDeltas[l], double(nn.learningRate), double(nn.momentum),
                            ranges ? ranges[l] : unknownRange);
    }
}

} // namespace detail
} // namespace bpnet
