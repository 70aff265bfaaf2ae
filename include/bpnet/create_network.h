// Creating a network whose layer sizes are known only at run time.
#pragma once

#include "bpnet/export.h"
#include "bpnet/network.h"

#include <vector>

namespace bpnet {

// Network::create with the layer sizes in a list: the input layer first, the
// output layer last, any hidden layers between, two layers or more. Like
// create, it frees what the record holds, reads initScheme, initRange and
// learningRate to draw the first weights, and throws std::bad_alloc when
// the storage cannot be had (negative sizes included), leaving the record
// empty. Fewer than two sizes throw std::invalid_argument and change nothing.
BPNET_API void createNetwork(Network& nn, const std::vector<int>& sizes);

// The bytes that createNetwork allocates for these layer sizes (two or
// more, none negative; fewer sizes give 0), as a double, so that sizes
// beyond the address space are measured too: for a check before creating a
// network, such as against the memory of the machine.
BPNET_API double networkStorageBytes(const std::vector<int>& sizes);

} // namespace bpnet
