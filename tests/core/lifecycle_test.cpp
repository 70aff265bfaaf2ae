/*
 * Follows a network record from empty through create and use to release, and covers creation from
 * a list of sizes along with the storage it needs. A record starts with null arrays, create fills
 * them according to settings made earlier, and release frees them but keeps the settings and layer
 * count. A failed creation has to leave the arrays null so that the record can be used again.
 * Where two ways of creating are compared, the generator is seeded alike before each.
 */
#include "bpnet/create_network.h"
#include "bpnet/network.h"
#include "support/network_values.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <new>
#include <stdexcept>
#include <vector>

namespace bpnet {
namespace {

struct ShapeCase {
    const char* name;
    // Holds the call itself, because the number of arguments to create varies with the number of
    // hidden layers.
    std::function<void(Network&)> create;
    // The expected sizes from input to output. create takes them in another order, with the output
    // before the hidden layers: create(4, 2, 2, 5, 3) gives 4, 5, 3, 2.
    std::vector<int> sizes;
};

void PrintTo(const ShapeCase& c, std::ostream* os) {
    *os << c.name;
}

class CreateShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(CreateShape, AllocatesEveryArrayZeroedWithTheLayerSizes) {
    const ShapeCase& shape = GetParam();
    Network nn;
    nn.setInitialisation(FixedRange, 0.5f);
    shape.create(nn);

    // Fatal checks, because the loops below use layerCount and layerSizes as their bounds.
    ASSERT_EQ(nn.layerCount, static_cast<int>(shape.sizes.size()));
    for (int l = 0; l < nn.layerCount; ++l) {
        ASSERT_EQ(nn.layerSizes[l], shape.sizes[l]) << "layer " << l;
    }
    for (int l = 0; l < nn.layerCount; ++l) {
        for (int j = 0; j < nn.layerSizes[l]; ++j) {
            EXPECT_EQ(nn.outputs[l][j], 0.0f);
            EXPECT_EQ(nn.previousOutputs[l][j], 0.0f);
            EXPECT_EQ(nn.deltas[l][j], 0.0f);
            EXPECT_EQ(nn.previousDeltas[l][j], 0.0f);
        }
    }
    // Every weight row is as long as the layer below, and every weight was drawn.
    for (int l = 1; l < nn.layerCount; ++l) {
        for (int j = 0; j < nn.layerSizes[l]; ++j) {
            for (int k = 0; k < nn.layerSizes[l - 1]; ++k) {
                // The generator is not seeded here, so just the bounds of the range are checked.
                // With an empty hidden layer neither weight loop reaches this point, as one layer
                // has no rows and the next has rows of length 0.
                EXPECT_LE(nn.weights[l][j][k], 0.5f);
                EXPECT_GE(nn.weights[l][j][k], -0.5f);
            }
        }
    }
    for (int i = 0; i < shape.sizes.back(); ++i) {
        EXPECT_EQ(nn.getOutput(i), 0.0f);
    }
    nn.release();
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, CreateShape,
    ::testing::Values(
        ShapeCase{"OneHiddenLayer", [](Network& nn) { nn.create(2, 1, 1, 3); }, {2, 3, 1}},
        ShapeCase{"NoHiddenLayer", [](Network& nn) { nn.create(4, 2, 0); }, {4, 2}},
        ShapeCase{"TwoHiddenLayers", [](Network& nn) { nn.create(4, 2, 2, 5, 3); }, {4, 5, 3, 2}},
        ShapeCase{"EmptyHiddenLayer", [](Network& nn) { nn.create(2, 1, 1, 0); }, {2, 0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Lifecycle, FreshRecordIsEmptyAndItsQueriesAreZero) {
    Network nn;
    EXPECT_EQ(nn.getEpochsNeeded(), 0);
    EXPECT_EQ(nn.getAverageError(), 0.0f);
    EXPECT_EQ(nn.layerCount, 0);
    EXPECT_EQ(nn.layerSizes, nullptr);
    EXPECT_EQ(nn.weights, nullptr);
    nn.release(); // frees nothing and does not fail
    EXPECT_EQ(nn.inputs, nullptr);
}

// Covers the array pointers alone. layerCount and the settings are left out because release keeps
// them.
void expectEmpty(const Network& nn) {
    EXPECT_EQ(nn.layerSizes, nullptr);
    EXPECT_EQ(nn.inputs, nullptr);
    EXPECT_EQ(nn.targets, nullptr);
    EXPECT_EQ(nn.weights, nullptr);
    EXPECT_EQ(nn.outputs, nullptr);
    EXPECT_EQ(nn.previousOutputs, nullptr);
    EXPECT_EQ(nn.deltas, nullptr);
    EXPECT_EQ(nn.previousDeltas, nullptr);
}

// layerCount stays at 3 after release, so it does not tell whether the arrays exist; the pointers
// do. A released record can be created again with another shape.
TEST(Lifecycle, ReleaseLeavesTheArraysNullAndMayBeRepeated) {
    Network nn;
    nn.setLearningRate(0.5f);
    nn.setInitialisation(InputScaled, 0);
    nn.create(2, 1, 1, 3);
    nn.release();
    expectEmpty(nn);
    EXPECT_EQ(nn.layerCount, 3); // release resets nothing else
    EXPECT_EQ(nn.learningRate, 0.5f);
    nn.release();
    nn.create(3, 2, 0);
    EXPECT_EQ(nn.layerSizes[0], 3);
    nn.release();
}

// A negative size is tried as input, output, hidden layer, last hidden layer and list entry. The
// later sizes matter because the failure may come after some arrays were allocated, and those must
// not stay in the record.
TEST(Lifecycle, NegativeSizesRaiseBadAllocAndLeaveTheRecordEmpty) {
    const std::vector<std::function<void(Network&)>> creates = {
        [](Network& nn) { nn.create(-1, 1, 0); },
        [](Network& nn) { nn.create(2, -3, 1, 3); },
        [](Network& nn) { nn.create(2, 1, 1, -3); },
        [](Network& nn) { nn.create(2, 1, 2, 4, -1); },
        [](Network& nn) {
            createNetwork(nn, {2, 3, 4, -1, 2});
        },
    };
    for (std::size_t i = 0; i < creates.size(); ++i) {
        Network nn;
        EXPECT_THROW(creates[i](nn), std::bad_alloc) << "case " << i;
        expectEmpty(nn);
        // No release comes between the failure and this call.
        nn.create(2, 1, 0); // the record stays usable
        nn.release();
    }
}

// 2147483647 squared weights of 4 bytes come to about 2^64 bytes. A size worked out in int, or
// wrapped round in 64 bits, could look small enough to allocate, so the calculation itself has to
// notice the excess.
TEST(Lifecycle, SizesWhoseStorageExceedsTheAddressSpaceRaiseBadAlloc) {
    Network nn;
    EXPECT_THROW(nn.create(2147483647, 2147483647, 0), std::bad_alloc);
    expectEmpty(nn);
    EXPECT_THROW(nn.create(2, 1, 2, 2147483647, 2147483647), std::bad_alloc);
    expectEmpty(nn);
    EXPECT_THROW(createNetwork(nn, {2, 2147483647, 2147483647, 1}), std::bad_alloc);
    expectEmpty(nn);
}

// The same sizes give the same arrays and, from the same generator state,
// the same first weights, for any number of layers.
TEST(CreateNetwork, IsCreateWithTheSizesInAList) {
    const std::vector<std::vector<int>> shapes = {
        {4, 2}, {2, 3, 1}, {4, 5, 3, 2}, {3, 0, 2}, {6, 5, 4, 3, 2, 1, 2}};
    for (const std::vector<int>& sizes : shapes) {
        Network listed, counted;
        for (Network* nn : {&listed, &counted}) {
            nn->setLearningRate(0.5f);
            // Under this scheme a weight depends on its draw and on the rest of its row, so a
            // different order of draws or of rescaling shows in the bits.
            nn->setInitialisation(NguyenWidrow, 0);
        }
        // Both creations start from the same seed; without the second srand the counted network
        // would continue where the listed one stopped.
        std::srand(4);
        createNetwork(listed, sizes);
        std::srand(4);
        switch (sizes.size()) {
        case 2:
            counted.create(sizes[0], sizes[1], 0);
            break;
        case 3:
            counted.create(sizes[0], sizes[2], 1, sizes[1]);
            break;
        case 4:
            counted.create(sizes[0], sizes[3], 2, sizes[1], sizes[2]);
            break;
        // Serves the seven-layer shape and reads up to sizes[6]. A shape of five or six sizes
        // needs a case of its own, or this would read past the end of the list.
        default:
            counted.create(sizes[0], sizes[6], 5, sizes[1], sizes[2], sizes[3], sizes[4], sizes[5]);
            break;
        }
        EXPECT_EQ(testing::recordBits(listed), testing::recordBits(counted))
            << sizes.size() << " layers";
        listed.release();
        counted.release();
    }
}

// The list is checked before the record is touched, so the existing arrays and weights survive the
// exception. Too few sizes raise invalid_argument, unlike negative ones, which raise bad_alloc.
TEST(CreateNetwork, RefusesFewerThanTwoSizesAndKeepsTheRecord) {
    Network nn;
    nn.setInitialisation(FixedRange, 0.5f);
    nn.create(2, 1, 0);
    const std::vector<std::uint32_t> before = testing::recordBits(nn);
    for (const std::vector<int>& sizes : {std::vector<int>{}, std::vector<int>{3}}) {
        EXPECT_THROW(createNetwork(nn, sizes), std::invalid_argument) << sizes.size();
        EXPECT_EQ(testing::recordBits(nn), before);
    }
    nn.release();
}

// The arrays of inputs, targets and weights, four per-neuron rows a layer,
// and the tables of pointers to rows (five a layer, one per neuron of the
// weights).
TEST(CreateNetwork, MeasuresTheStorageItAllocates) {
    // Held as a double so that the sums below are done in floating point.
    const double pointer = sizeof(float*);
    // For 2, 3, 1 there are 3 + 24 + 9 = 36 floats and 19 pointers, which is 144 + 152 = 296 bytes
    // with 8-byte pointers. The case with 1e12 weights is measured without being allocated, and a
    // list too short to make a network measures 0.
    const struct {
        std::vector<int> sizes;
        double bytes;
    } cases[] = {
        {{2, 3, 1}, (2 + 1 + 4 * 6 + 2 * 3 + 3 * 1) * 4.0 + (3 * 5 + 3 + 1) * pointer},
        {{4, 2}, (4 + 2 + 4 * 6 + 8) * 4.0 + (2 * 5 + 2) * pointer},
        {{1000000, 1000000, 1},
         (1000001 + 4 * 2000001 + 1e12 + 1e6) * 4.0 + (3 * 5 + 1000001) * pointer},
        {{3}, 0},
        {{}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(networkStorageBytes(c.sizes), c.bytes) << c.sizes.size() << " layers";
    }
}

TEST(Lifecycle, SetInputWithoutRunLeavesTheOutputs) {
    Network nn;
    nn.setGain(1);
    nn.setInitialisation(FixedRange, 1.0f);
    nn.create(2, 1, 1, 3);
    nn.setInput(0, 1);
    nn.setInput(1, -1);
    nn.run();
    const float before = nn.getOutput(0);
    // Guards the comparison below: an output still at the zero that create left would match even
    // if run had done nothing.
    EXPECT_NE(before, 0.0f);
    nn.setInput(0, 0.25f);
    nn.setInput(1, 0.75f);
    EXPECT_EQ(nn.getOutput(0), before);
    EXPECT_EQ(nn.inputs[0], 0.25f);
    nn.release();
}

// The scheme and range are read when create draws, so a later change has no effect on weights
// already there.
TEST(Lifecycle, SetInitialisationAfterCreateLeavesTheWeights) {
    Network nn;
    nn.setInitialisation(FixedRange, 1.0f);
    nn.create(2, 1, 0);
    const float w0 = nn.weights[1][0][0];
    const float w1 = nn.weights[1][0][1];
    nn.setInitialisation(NguyenWidrow, 3.0f);
    EXPECT_EQ(nn.weights[1][0][0], w0);
    EXPECT_EQ(nn.weights[1][0][1], w1);
    nn.release();
}

} // namespace
} // namespace bpnet
