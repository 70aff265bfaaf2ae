// The forward pass and the weight update over every layer, given what a
// training run knows of the weights: the range of every layer's weights
// (indexed by layer, from 1), or null where nothing is known of them; and
// the forward copies of the weights that it keeps (weight_columns.h), or
// null where it keeps none. The update moves the copies with the rows.
#pragma once

#include "core/fast/weight_columns.h"
#include "core/fast/weight_range.h"

namespace bpnet {
struct Network;
}

namespace bpnet::detail {

// Network::feedForward
void feedForward(Network& nn, const WeightRange* ranges,
                 const WeightColumns::Layer* columns = nullptr);
// Network::updateWeights
void updateWeights(Network& nn, const WeightRange* ranges,
                   const WeightColumns::Layer* columns = nullptr);

} // namespace bpnet::detail
