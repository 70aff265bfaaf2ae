// The allocation that create and createNetwork share, for the network
// file's loader, which must not draw first weights.
#pragma once

#include <vector>

namespace bpnet {
struct Network;
}

namespace bpnet::detail {

// Whether the storage of networks of these layer sizes, none negative, fits
// in the address space.
bool storageFits(const int* sizes, int layerCount);

// Frees what `nn` holds and allocates the storage of these layer sizes,
// inputs first, every array zeroed, as createNetwork does, but draws no
// first weights. Throws what createNetwork throws.
void allocateNetwork(Network& nn, const std::vector<int>& sizes);

} // namespace bpnet::detail
