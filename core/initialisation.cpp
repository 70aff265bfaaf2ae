// First weights of a new network: three schemes, one draw per weight, in
// the order layer, neuron, source.
#include "core/initialisation.h"

#include "bpnet/network.h"
#include "core/model/numeric_model.h"

namespace bpnet {
namespace {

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

namespace detail {

// The row's sum is taken anew for every weight.
void rescaleNguyenWidrow(Network& nn) {
    for (int l = 1; l < nn.layerCount; ++l) {
        const float factor = model::nguyenWidrowFactor(nn.layerSizes[l], nn.layerSizes[0]);
        for (int j = 0; j < nn.layerSizes[l]; ++j) {
            float* row = nn.weights[l][j];
            for (int k = 0; k < nn.layerSizes[l - 1]; ++k) {
                row[k] = model::nguyenWidrowRescaled(factor, row[k], nn.squaredWeightSum(l, j));
            }
        }
    }
}

} // namespace detail

void Network::initialiseWeights() {
    switch (initScheme) {
    case FixedRange:
        drawAllWeights(*this, -initRange, initRange);
        break;
    case InputScaled: {
        const float r = model::inputScaledBound(learningRate, layerSizes[0]);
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
    return model::scaleDraw(model::drawUpTo32767(), low, high);
}

float Network::squaredWeightSum(int layer, int neuron) const {
    return model::squaredSum(weights[layer][neuron], layerSizes[layer - 1]);
}

} // namespace bpnet
