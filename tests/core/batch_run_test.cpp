// Many samples at once: every sample's outputs are those that Network::run
// gives for it alone, bit for bit, whatever the batch's size and the
// sample's place in it; the network is left as it was.
#include "bpnet/batch_run.h"
#include "bpnet/side_by_side.h"
#include "support/float_bits.h"
#include "support/network_values.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

namespace bpnet {
namespace {

using testing::bitsOf;

// Inputs of every kind: ordinary and saturating values, zeros of both
// signs, subnormals, infinities and NaN.
std::vector<float> drawnInputs(std::mt19937& random, std::size_t count) {
    std::vector<float> inputs(count);
    for (float& input : inputs) {
        // Both the value and the choice of kind are drawn for every input, so a seed fixes the
        // whole sequence.
        const float ordinary = std::uniform_real_distribution<float>(-4, 4)(random);
        // Two of the eight entries are the plain draw, so about a quarter of the inputs are
        // ordinary. Times 40, a draw reaches up to 160 in magnitude.
        const float kinds[] = {ordinary,
                               ordinary,
                               ordinary * 40,
                               0.0f,
                               -0.0f,
                               1e-41f,
                               std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN()};
        // The modulus must stay equal to the number of entries in kinds.
        input = kinds[random() % 8];
    }
    return inputs;
}

// Each sample's outputs from the batch against Network::run's.
void expectOneByOneAnswers(Network& nn, BatchRun& batch, const std::vector<float>& inputs,
                           int count) {
    const int in = nn.layerSizes[0], out = nn.layerSizes[nn.layerCount - 1];
    const float* answers = batch.run(inputs.data(), count);
    // The answers are copied before the loop calls nn.run, so the comparison does not depend on
    // how long the batch's own memory keeps them. A count of 0 gives an empty copy, and then only
    // the call itself is exercised.
    const std::vector<float> answersKept(answers, answers + std::size_t(count) * out);
    for (int s = 0; s < count; ++s) {
        std::copy(inputs.begin() + std::ptrdiff_t(s) * in,
                  inputs.begin() + std::ptrdiff_t(s + 1) * in, nn.inputs);
        nn.run();
        for (int j = 0; j < out; ++j) {
            const float expected = nn.outputs[nn.layerCount - 1][j];
            // Answers lie sample after sample: with 3 outputs, output 1 of sample 2 is at 2 * 3 +
            // 1 = 7.
            const float actual = answersKept[std::size_t(s) * out + j];
            // Comparing bits tells -0 from +0, which == would not. NaN only has to meet NaN,
            // whatever its sign and payload.
            ASSERT_TRUE(std::isnan(expected) ? std::isnan(actual)
                                             : bitsOf(actual) == bitsOf(expected))
                << "sample " << s << " of " << count << ", output " << j << ": " << actual
                << " for " << expected;
        }
    }
}

TEST(BatchRun, EverySampleAnswersAsItDoesAlone) {
    const struct {
        std::vector<int> sizes;
        float gain;
    } shapes[] = {
        {{2, 2, 1}, 1.0f},          {{22, 2, 3}, 1.0f},     {{3, 1, 1}, 0.5f},
        {{7, 33, 5}, 2.5f},         {{70, 16, 9, 4}, 1.0f}, {{1, 40, 1}, 0.125f},
        {{9, 12, 12, 12, 2}, 1.5f},
    };
    std::mt19937 random(5);
    for (const auto& shape : shapes) {
        // Seeded anew for each shape, so a shape's weights do not depend on its place in the
        // table.
        std::srand(17);
        OwnedNetwork nn = makeNetwork(shape.sizes, {0.5f, 0, 0, shape.gain, FixedRange, 3.0f});
        for (const int capacity : {1, 5, 64, 100}) {
            BatchRun batch(*nn, capacity);
            // One batch serves all five counts, so values left by a fuller run would show in a
            // smaller one. Capacity 5 runs 5, 2, 4, 1 and 0 samples.
            for (const int count : {capacity, capacity / 2, capacity - 1, 1, 0}) {
                // Always drawn for the full capacity, so the draws that follow do not shift with
                // count.
                const std::vector<float> inputs =
                    drawnInputs(random, std::size_t(capacity) * std::size_t(shape.sizes[0]));
                SCOPED_TRACE(::testing::Message() << shape.sizes.size() << " layers, first of "
                                                  << shape.sizes[0] << ", capacity " << capacity);
                expectOneByOneAnswers(*nn, batch, inputs, count);
            }
        }
    }
}

// The tool's models: networks side by side, whose weights between them are 0.
TEST(BatchRun, NetworksSideBySideAnswerAsTheyDoAlone) {
    std::vector<OwnedNetwork> members;
    std::vector<const Network*> pointers;
    for (unsigned m = 0; m < 5; ++m) {
        // A seed of its own gives each member different weights, so that answers swapped between
        // members can be noticed.
        std::srand(m + 1);
        members.push_back(makeNetwork({22, 16, 3}, {0.5f, 0, 0, 1, InputScaled, 0}));
        // These pointers are used after members has grown, so they rely on a moved OwnedNetwork
        // keeping its Network at the same address.
        pointers.push_back(&*members.back());
    }
    OwnedNetwork joined = joinSideBySide(pointers);
    BatchRun batch(*joined);
    std::mt19937 random(9);
    // The reference is the joined network's own run. The default capacity must admit 64 samples,
    // since a larger count than the capacity throws.
    expectOneByOneAnswers(*joined, batch, drawnInputs(random, 64 * 22), 64);
}

TEST(BatchRun, LeavesTheNetworkAsItWas) {
    std::srand(3);
    OwnedNetwork nn = makeNetwork({4, 6, 2});
    std::mt19937 random(2);
    // Taken before the batch is built, so that construction is covered as well as the run.
    const std::vector<std::uint32_t> before = testing::recordBits(*nn);
    BatchRun batch(*nn, 8);
    batch.run(drawnInputs(random, 8 * 4).data(), 8);
    EXPECT_EQ(testing::recordBits(*nn), before);
}

TEST(BatchRun, RefusesWhatItCannotRun) {
    const Network empty;
    // Braces are needed: BatchRun(empty) as a statement would declare a variable named empty.
    EXPECT_THROW(BatchRun{empty}, std::invalid_argument);
    std::srand(3);
    OwnedNetwork nn = makeNetwork({4, 6, 2});
    EXPECT_THROW(BatchRun(*nn, 0), std::invalid_argument);
    BatchRun batch(*nn, 8);
    // Room for nine samples, so the refusal of 9 can only come from the capacity of 8, not from a
    // short array.
    std::vector<float> inputs(9 * 4, 0.5f);
    EXPECT_THROW(batch.run(inputs.data(), 9), std::invalid_argument);
    EXPECT_THROW(batch.run(inputs.data(), -1), std::invalid_argument);
}

} // namespace
} // namespace bpnet
