/*
 * Checks how a network gets its first weights, from the raw generator through the mapping of a
 * draw onto a range to the schemes that create applies. The generator is one global state, so the
 * tests with drawn expectations seed it, list the coming draws, seed it again with the same number
 * and then create the network. The weights must equal those draws scaled by hand, in visiting
 * order. One further draw afterwards shows how many draws create consumed. Nguyen-Widrow rescaling
 * is checked separately on weights set by hand.
 */
#include "bpnet/network.h"
#include "core/initialisation.h"
#include "core/model/numeric_model.h"
#include "support/network_values.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

namespace bpnet {
namespace {

using model::scaleDraw;
using testing::allWeights;

// A draw d maps to low + d / 32767 * (high - low). Draw 1 gives -0.5 + 1 / 32767 = -0.49996948. As
// 32767 is odd, no draw lands on the middle: 16383 and 16384 fall just either side of zero.
TEST(ScaleDraw, MapsTheWorkedDrawsOntoTheInputScaledRange) {
    const struct {
        int draw;
        float weight;
    } cases[] = {
        {0, -0.5f},           {1, -0.49996948f}, {16383, -1.5259255e-5f}, {16384, 1.5259255e-5f},
        {32766, 0.49996948f}, {32767, 0.5f}};
    for (const auto& c : cases) {
        EXPECT_EQ(scaleDraw(c.draw, -0.5f, 0.5f), c.weight) << "draw " << c.draw;
    }
}

// The bounds are neither swapped nor rejected when low exceeds high, so draw 0 gives the first
// bound whatever its size. A range of no width gives exactly that value.
TEST(ScaleDraw, ReachesBothEndsOfAReversedRange) {
    EXPECT_EQ(scaleDraw(0, 0.25f, -0.25f), 0.25f);
    EXPECT_EQ(scaleDraw(32767, 0.25f, -0.25f), -0.25f);
    EXPECT_EQ(scaleDraw(12345, 0.0f, 0.0f), 0.0f);
}

// The draws that the generator gives after srand(seed), brought into 0 ... 32767.
std::vector<int> drawsAfterSeed(unsigned seed, int count) {
    std::srand(seed);
    std::vector<int> draws;
    for (int i = 0; i < count; ++i) {
        // The unsigned 1u keeps RAND_MAX + 1 from overflowing where RAND_MAX is the largest int.
        // With 2147483647 the divisor is 65536, with 32767 it is 1.
        draws.push_back(static_cast<int>(std::rand() / ((RAND_MAX + 1u) / 32768u)));
    }
    // The generator is left advanced by count draws, so a caller must seed it again before the
    // code under test draws.
    return draws;
}

TEST(DrawUpTo32767, KeepsTheTopFifteenBitsOfTheGenerator) {
    const std::vector<int> expected = drawsAfterSeed(11, 1000);
    std::srand(11);
    for (int i = 0; i < 1000; ++i) {
        const int draw = model::drawUpTo32767();
        ASSERT_EQ(draw, expected[i]) << "draw " << i;
        ASSERT_GE(draw, 0);
        ASSERT_LE(draw, 32767);
    }
}

struct DrawnSchemeCase {
    const char* name;
    int scheme;
    float learningRate;
    // Passed to setInitialisation. InputScaled takes no notice of it: its cases pass 9 and still
    // expect bounds that come from the learning rate.
    float range;
    float low, high; // the range every weight is drawn from
};

// GoogleTest finds this overload by argument lookup and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const DrawnSchemeCase& c, std::ostream* os) {
    *os << c.name;
}

class DrawnScheme : public ::testing::TestWithParam<DrawnSchemeCase> {};

TEST_P(DrawnScheme, DrawsEveryWeightOnceInVisitingOrder) {
    const DrawnSchemeCase& c = GetParam();
    const int weightCount = 2 * 3 + 3 * 1;
    // One draw more than there are weights, kept to compare with the first draw made after create.
    const std::vector<int> draws = drawsAfterSeed(5, weightCount + 1);

    std::srand(5);
    Network nn;
    // The settings must come before create, which draws the weights from them.
    nn.setLearningRate(c.learningRate);
    nn.setInitialisation(c.scheme, c.range);
    nn.create(2, 1, 1, 3);
    const std::vector<float> weights = allWeights(nn);
    ASSERT_EQ(weights.size(), static_cast<std::size_t>(weightCount));
    for (int i = 0; i < weightCount; ++i) {
        EXPECT_EQ(weights[i], scaleDraw(draws[i], c.low, c.high)) << "weight " << i;
    }
    // With nine weights this must be the tenth draw. Too few or too many draws inside create would
    // shift it, even in the zero-width cases where the weights themselves show nothing.
    EXPECT_EQ(model::drawUpTo32767(), draws[weightCount]) << "one draw per weight";
    nn.release();
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, DrawnScheme,
    ::testing::Values(DrawnSchemeCase{"FixedRange", FixedRange, 0.5f, 0.3f, -0.3f, 0.3f},
                      DrawnSchemeCase{"FixedRangeZero", FixedRange, 0.5f, 0.0f, 0.0f, 0.0f},
                      DrawnSchemeCase{"FixedRangeNegative", FixedRange, 0.5f, -0.75f, 0.75f,
                                      -0.75f},
                      // sqrt(0.5 / 2) for every layer, not the fan-in of the layer
                      DrawnSchemeCase{"InputScaled", InputScaled, 0.5f, 9.0f, -0.5f, 0.5f},
                      DrawnSchemeCase{"InputScaledRateZero", InputScaled, 0.0f, 9.0f, 0.0f, 0.0f}),
    [](const auto& info) { return std::string(info.param.name); });

// The factor is 0.7 * n^(1/m) for arguments n and m: 0.7 * sqrt(3) = 1.2124355. With n = 1 the
// root is 1 whatever m is.
TEST(NguyenWidrow, LayerFactorsOfTheDemonstrationShape) {
    EXPECT_EQ(model::nguyenWidrowFactor(3, 2), 1.2124355f);
    EXPECT_EQ(model::nguyenWidrowFactor(1, 2), 0.7f);
    EXPECT_EQ(model::nguyenWidrowFactor(1, 7), 0.7f);
}

// The divisor is the sum of squares itself, not its root. The first weight is replaced before the
// second is divided, so the second sum is 1.9398968^2 + 0.0625 = 3.8256996; the order of the
// weights in a row affects the result.
TEST(NguyenWidrow, RescalesARowWithItsSumTakenAnewForEveryWeight) {
    Network nn;
    nn.setInitialisation(FixedRange, 0);
    nn.create(2, 3, 0);
    nn.weights[1][0][0] = 0.5f;
    nn.weights[1][0][1] = -0.25f;
    EXPECT_EQ(nn.squaredWeightSum(1, 0), 0.3125f);
    detail::rescaleNguyenWidrow(nn);
    EXPECT_EQ(nn.weights[1][0][0], 1.9398968f);    // 1.2124355 * 0.5 / 0.3125
    EXPECT_EQ(nn.weights[1][0][1], -0.079229660f); // divided by 3.8256996
    nn.release();
}

// With one weight w the result is 0.7 * w / w^2 = 0.7 / w, here 0.7 / 0.5.
TEST(NguyenWidrow, ASingleIncomingWeightBecomesTheFactorOverIt) {
    Network nn;
    nn.setInitialisation(FixedRange, 0);
    nn.create(1, 1, 0);
    nn.weights[1][0][0] = 0.5f;
    detail::rescaleNguyenWidrow(nn);
    EXPECT_EQ(nn.weights[1][0][0], 1.4f);
    nn.release();
}

TEST(NguyenWidrow, DrawsEveryWeightFromMinusOneToOneThenRescales) {
    const int weightCount = 2 * 3 + 3 * 1;
    const std::vector<int> draws = drawsAfterSeed(9, weightCount + 1);

    Network drawn; // the first pass by hand
    // This create also draws from the generator, though its weights come out zero. The seeding for
    // the second network therefore has to come after it.
    drawn.setInitialisation(FixedRange, 0);
    drawn.create(2, 1, 1, 3);
    int i = 0;
    // Layer, then neuron, then source is the order in which create consumes the draws. Another
    // nesting would give the same draws to other weights.
    for (int l = 1; l < drawn.layerCount; ++l) {
        for (int j = 0; j < drawn.layerSizes[l]; ++j) {
            for (int k = 0; k < drawn.layerSizes[l - 1]; ++k) {
                drawn.weights[l][j][k] = scaleDraw(draws[i++], -1.0f, 1.0f);
            }
        }
    }
    detail::rescaleNguyenWidrow(drawn);

    std::srand(9);
    Network nn;
    nn.setInitialisation(NguyenWidrow, 0);
    nn.create(2, 1, 1, 3);
    EXPECT_EQ(allWeights(nn), allWeights(drawn));
    EXPECT_EQ(model::drawUpTo32767(), draws[weightCount]);
    nn.release();
    drawn.release();
}

// An unknown scheme number is not an error: create succeeds, and the first draw after the seed is
// still unused.
TEST(Initialisation, AnUnknownSchemeLeavesZeroWeightsAndDrawsNothing) {
    const std::vector<int> draws = drawsAfterSeed(3, 1);
    std::srand(3);
    Network nn;
    nn.setLearningRate(0.5f);
    nn.setInitialisation(7, 1.0f);
    nn.create(2, 1, 1, 3);
    for (float w : allWeights(nn)) {
        EXPECT_EQ(w, 0.0f);
    }
    EXPECT_EQ(model::drawUpTo32767(), draws[0]);
    nn.release();
}

} // namespace
} // namespace bpnet
