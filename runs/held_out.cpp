#include "runs/held_out.h"

#include "core/model/numeric_model.h"

#include <algorithm>
#include <limits>

namespace bpnet::detail {
namespace {

// Where the greatest value stands: the class that a row of outputs or
// targets names (the first, where several are equal).
std::ptrdiff_t highest(const float* values, int count) {
    return std::max_element(values, values + count) - values;
}

} // namespace

HeldOutSet::HeldOutSet(const Network& nn, SampleSource& samples, bool classes)
    : samples(samples), classes(classes), passes(nn, NetworkState::Parts::Passes) {}

HeldOutScore HeldOutSet::measure(Network& nn) {
    passes.capture(nn);
    const int outputCount = nn.layerSizes[nn.layerCount - 1];
    const float* outputs = nn.outputs[nn.layerCount - 1];
    int sampleCount = 0;
    long correct = 0;
    float errorSum = 0;
    samples.beginPass(SampleOrder::File, 0, 0);
    while (samples.next(nn)) {
        nn.feedForward();
        errorSum += nn.sampleError(); // a float sum, as an epoch's
        ++sampleCount;
        correct += highest(outputs, outputCount) == highest(nn.targets, outputCount);
    }
    passes.restore(nn);
    if (sampleCount == 0) {
        throw SampleError("the held-out set holds no sample");
    }
    return {model::epochAverage(errorSum, sampleCount),
            classes ? static_cast<float>(double(correct) / sampleCount)
                    : std::numeric_limits<float>::quiet_NaN()};
}

} // namespace bpnet::detail
