// Creating a network from a list of layer sizes, inputs first, outputs last.
#pragma once

#include <bpnet/network.h>
#include <cstddef>
#include <vector>

// The most layers that createFromSizes takes.
constexpr std::size_t maxLayerSizes = 5;

// Creates `nn` with the given layer sizes: two to maxLayerSizes of them.
// Returns false, creating nothing, for any other number.
inline bool createFromSizes(bpnet::Network& nn, const std::vector<int>& sizes) {
    if (sizes.size() < 2 || sizes.size() > maxLayerSizes) {
        return false;
    }
    const int in = sizes.front();
    const int out = sizes.back();
    switch (sizes.size()) {
    case 2:
        nn.create(in, out, 0);
        break;
    case 3:
        nn.create(in, out, 1, sizes[1]);
        break;
    case 4:
        nn.create(in, out, 2, sizes[1], sizes[2]);
        break;
    default:
        nn.create(in, out, 3, sizes[1], sizes[2], sizes[3]);
        break;
    }
    return true;
}
