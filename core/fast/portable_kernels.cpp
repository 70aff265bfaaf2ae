// The portable kernels: the numeric model's loops, for every processor.
#include "core/fast/kernels.h"
#include "core/fast/portable.h"

namespace bpnet::detail {
namespace {

// One order of steps and one rounding for all weights: their range changes
// nothing here.
void netInputs(const float* source, int sourceCount, const float* const* rows, int count,
               const WeightRange& /*weights*/, float* sums) {
    netInputsOneByOne(source, sourceCount, rows, count, sums);
}

void backSums(const float* deltas, int deltaCount, const float* const* rows, int count,
              float* sums) {
    backSumsOneByOne(deltas, deltaCount, rows, 0, count, sums);
}

void updateLayer(float* const* rows, int count, const float* source, const float* previousSource,
                 int sourceCount, const float* deltas, const float* previousDeltas, double rate,
                 double inertia, const WeightRange& /*weights*/) {
    updateRowsOneByOne(rows, count, source, previousSource, sourceCount, deltas, previousDeltas,
                       rate, inertia);
}

} // namespace

const Kernels& portableKernels() {
    // The plain path keeps no forward copy.
    static const Kernels portable{
        "portable", activationsOneByOne,       netInputs, backSums, updateLayer, nullptr,
        nullptr,    netInputsOfSamplesOneByOne};
    return portable;
}

} // namespace bpnet::detail
