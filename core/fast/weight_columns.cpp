/*
 * Picks the layers worth a forward copy, gives each an aligned block and fills it from the rows.
 * Later calls of copyFrom refill the same blocks, so the layer sizes must not change in between.
 */
#include "core/fast/weight_columns.h"

#include "bpnet/network.h"
#include "core/fast/weight_range.h"

#include <cstdint>

namespace bpnet::detail {

// The kernels read a copy only where its layer's range is followed.
static_assert(WeightColumns::leastWeights >= WeightRanges::trackedWeights);

WeightColumns::WeightColumns(const Network& nn, bool keep) {
    bool any = false;
    std::vector<Layer> kept(nn.layerCount);
    for (int l = 1; keep && l < nn.layerCount; ++l) {
        const int count = nn.layerSizes[l];
        const int width = nn.layerSizes[l - 1];
        // Multiplied in double, as the product of two large ints could overflow.
        if (count < leastNeurons || double(count) * width < leastWeights) {
            continue;
        }
        // 33 neurons give a stride of 48.
        const int stride = (count + 15) / 16 * 16;
        const std::size_t floats = std::size_t(stride) * width + 16; // room to align to 64 bytes
        storage.emplace_back(new float[floats]());
        const auto address = reinterpret_cast<std::uintptr_t>(storage.back().get());
        // An address 16 bytes past a multiple of 64 skips 48 bytes, 12 floats; the skip never
        // exceeds the 16 spare floats.
        const std::size_t skip = (64 - address % 64) % 64 / sizeof(float);
        kept[l] = {storage.back().get() + skip, stride};
        any = true;
    }
    if (any) {
        // Without a copy, layers stays empty: byLayer gives null and copyFrom does nothing.
        layers = std::move(kept);
        copyFrom(nn);
    }
}

void WeightColumns::copyFrom(const Network& nn) {
    for (std::size_t l = 1; l < layers.size(); ++l) {
        if (layers[l].weights) {
            copyToColumns(nn.weights[l], nn.layerSizes[l], nn.layerSizes[l - 1], layers[l]);
        }
    }
}

void copyToColumns(const float* const* rows, int count, int width,
                   const WeightColumns::Layer& columns) {
    for (int j = 0; j < count; ++j) {
        for (int k = 0; k < width; ++k) {
            columns.weights[std::size_t(k) * columns.stride + j] = rows[j][k];
        }
    }
}

} // namespace bpnet::detail
