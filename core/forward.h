// The forward pass with what a training run knows of the weights.
#pragma once

#include "weight_range.h"

namespace bpnet {
struct Network;
}

namespace bpnet::detail {

// Network::feedForward, given the range of every layer's weights (indexed by
// layer, from 1), or null where nothing is known of them.
void feedForward(Network& nn, const WeightRange* ranges);

} // namespace bpnet::detail
