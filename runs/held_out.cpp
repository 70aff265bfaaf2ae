/*
 * Scores a network on a sample source. Each sample lands in the network's own input and target
 * arrays, is copied from there to the batch buffers, and is run once these are full or the source
 * ends. The error sum and the count of hits carry on across batches and are divided once, at the
 * end.
 */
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

// The buffers are sized from `batch`, so it has to stay declared before them in the class.
HeldOutSet::HeldOutSet(const Network& nn, SampleSource& samples, bool classes)
    : samples(samples), classes(classes), sample(nn, NetworkState::Parts::Sample), batch(nn),
      inputs(std::size_t(batch.capacity()) * std::size_t(batch.inputCount())),
      targets(std::size_t(batch.capacity()) * std::size_t(batch.outputCount())) {}

// The batch's samples in their order: their errors summed in float, as an
// epoch's are.
void HeldOutSet::addBatch(int count, float& errorSum, long& correct) {
    const int outputCount = batch.outputCount();
    const float* const outputs = batch.run(inputs.data(), count);
    for (std::size_t s = 0; s < std::size_t(count); ++s) {
        const float* const answer = outputs + s * std::size_t(outputCount);
        const float* const target = targets.data() + s * std::size_t(outputCount);
        errorSum += model::sampleError(target, answer, outputCount);
        // Outputs 0.2 0.7 0.1 against targets 0 1 0 both give index 1: one more hit.
        correct += highest(answer, outputCount) == highest(target, outputCount);
    }
}

HeldOutScore HeldOutSet::measure(Network& nn) {
    sample.capture(nn);
    const std::size_t inputCount = std::size_t(batch.inputCount());
    const std::size_t outputCount = std::size_t(batch.outputCount());
    int sampleCount = 0, pending = 0;
    long correct = 0;
    float errorSum = 0;
    samples.beginPass(SampleOrder::File, 0, 0);
    while (samples.next(nn)) {
        std::copy(nn.inputs, nn.inputs + inputCount, inputs.data() + pending * inputCount);
        std::copy(nn.targets, nn.targets + outputCount, targets.data() + pending * outputCount);
        ++sampleCount;
        if (++pending == batch.capacity()) {
            addBatch(pending, errorSum, correct);
            pending = 0;
        }
    }
    // The last, partly filled batch: with a capacity of 8, 20 samples leave 4 for this call.
    addBatch(pending, errorSum, correct);
    // Put back ahead of the throw below, so an empty set leaves the network's sample unchanged
    // too.
    sample.restore(nn);
    if (sampleCount == 0) {
        throw SampleError("the held-out set holds no sample");
    }
    return {model::epochAverage(errorSum, sampleCount),
            classes ? static_cast<float>(double(correct) / sampleCount)
                    : std::numeric_limits<float>::quiet_NaN()};
}

} // namespace bpnet::detail
