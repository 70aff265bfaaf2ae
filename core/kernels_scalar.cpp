// The portable kernels: one value at a time, in the order that defines the
// results.
#include "kernels.h"

namespace bpnet::detail {
namespace {

// Row j holds the weights of neuron j, one for each source value, so a sum walks along a single
// row.
void netInputs(const float* source, int sourceCount, const float* const* rows, int count,
               float* sums) {
    for (int j = 0; j < count; ++j) {
        const float* row = rows[j];
        float sum = 0;
        for (int k = 0; k < sourceCount; ++k) {
            // Rounding to float after every addition is part of the result: a sum kept in double,
            // or taken in another order of k, could differ in its last bits.
            sum = static_cast<float>(sum + double(source[k]) * row[k]);
        }
        sums[j] = sum;
    }
}

// Here k picks the row and j the column: each sum walks down column j, across the neurons that the
// error comes from. `count` is the number of columns, not of rows.
void backSums(const float* deltas, int deltaCount, const float* const* rows, int count,
              float* sums) {
    for (int j = 0; j < count; ++j) {
        float sum = 0;
        for (int k = 0; k < deltaCount; ++k) {
            sum = static_cast<float>(double(deltas[k]) * rows[k][j] + sum);
        }
        sums[j] = sum;
    }
}

void updateLayer(float* const* rows, int count, const float* source, const float* previousSource,
                 int sourceCount, const float* deltas, const float* previousDeltas, double rate,
                 double inertia) {
    for (int j = 0; j < count; ++j) {
        // Both steps stay in double, since `rate` is one, and are formed once for the whole row.
        updateRowOneByOne(rows[j], sourceCount, rate * deltas[j], rate * previousDeltas[j], inertia,
                          source, previousSource);
    }
}

} // namespace

const Kernels& scalarKernels() {
    static const Kernels scalar{"scalar", netInputs, backSums, updateLayer};
    return scalar;
}

} // namespace bpnet::detail
