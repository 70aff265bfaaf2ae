/*
 * Checks the forward pass of a network down to the last bit: the activation by itself, then whole
 * passes through small networks with weights set by hand. Each network gets its gain and
 * initialisation first, then create, weights, inputs and run, and is released at the end. Results
 * are compared exactly, because the order and precision of the roundings are part of what is
 * tested.
 */
#include "bpnet/network.h"

#include <gtest/gtest.h>

namespace bpnet {
namespace {

// The three constants are neighbouring floats, 2^-25 apart, so a comparison with a tolerance of a
// few float steps could not tell them apart.
TEST(Activate, RoundsAtEveryStepOfTheBipolarSigmoid) {
    Network nn;
    nn.setGain(1);
    EXPECT_EQ(nn.activate(1), 0.462117136f);
    EXPECT_NE(nn.activate(1), 0.462117195f); // all in float
    EXPECT_NE(nn.activate(1), 0.462117165f); // tanh(0.5) rounded once
    EXPECT_EQ(nn.activate(-1), -0.462117136f);
}

TEST(Activate, IsZeroAtZeroAndSaturatesWithoutNaN) {
    Network nn;
    for (float gain : {0.0f, 1.0f, 2.5f, -1.0f}) {
        nn.setGain(gain);
        EXPECT_EQ(nn.activate(0), 0.0f) << "gain " << gain;
    }
    // At 40 the exponential, about 4e-18, vanishes beside 1.
    nn.setGain(1);
    EXPECT_EQ(nn.activate(40), 1.0f);
    EXPECT_EQ(nn.activate(-40), -1.0f);
    EXPECT_EQ(nn.activate(-1e30f), -1.0f); // the exponential overflows to infinity
}

// A 2-2-1 network whose weights make the sums easy to follow by hand.
class SmallNetwork : public ::testing::Test {
protected:
    void SetUp() override {
        nn.setGain(1);
        nn.setInitialisation(FixedRange, 0);
        nn.create(2, 1, 1, 2);
        set(1, 0, {0.5f, 1.0f});
        set(1, 1, {-1.0f, 2.0f});
        set(2, 0, {2.0f, 3.0f});
    }
    void TearDown() override { nn.release(); }
    // Fills the weights into node j of layer l, one for each node k of the layer below, so a row
    // must not be longer than that layer.
    void set(int l, int j, std::initializer_list<float> row) {
        int k = 0;
        for (float w : row) {
            nn.weights[l][j][k++] = w;
        }
    }
    Network nn;
};

TEST_F(SmallNetwork, ComputesEveryLayerFromTheOneBelow) {
    nn.setInput(0, 1.0f);
    nn.setInput(1, 0.5f);
    nn.run();
    EXPECT_EQ(nn.outputs[0][0], 1.0f);
    EXPECT_EQ(nn.outputs[0][1], 0.5f);
    EXPECT_EQ(nn.outputs[1][0], 0.462117136f); // net input 1
    EXPECT_EQ(nn.outputs[1][1], 0.0f);         // net input 0
    EXPECT_EQ(nn.getOutput(0), 0.431808144f);  // net input 2 * 0.462117136
    for (int l = 0; l < 3; ++l) {
        for (int j = 0; j < nn.layerSizes[l]; ++j) {
            EXPECT_EQ(nn.previousOutputs[l][j], 0.0f) << "after create";
        }
    }
}

TEST_F(SmallNetwork, KeepsThePreviousPassAndCopiesInputsUnsquashed) {
    nn.setInput(0, 5.0f);
    nn.setInput(1, -7.25f);
    nn.run();
    const float first = nn.getOutput(0);
    // The second pass has the same inputs, so the previous outputs must equal the current ones;
    // after a single pass they would still be the zeros of create.
    nn.run();
    EXPECT_EQ(nn.outputs[0][0], 5.0f);
    EXPECT_EQ(nn.outputs[0][1], -7.25f);
    for (int l = 0; l < 3; ++l) {
        for (int j = 0; j < nn.layerSizes[l]; ++j) {
            EXPECT_EQ(nn.previousOutputs[l][j], nn.outputs[l][j]);
        }
    }
    EXPECT_EQ(nn.getOutput(0), first);
}

TEST_F(SmallNetwork, ZeroInputsOrZeroGainGiveZeroOutputs) {
    nn.setInput(0, 0.0f);
    nn.setInput(1, 0.0f);
    nn.run();
    EXPECT_EQ(nn.outputs[1][0], 0.0f);
    EXPECT_EQ(nn.outputs[1][1], 0.0f);
    EXPECT_EQ(nn.getOutput(0), 0.0f);
    // The inputs are now 3 and 0, so the hidden net inputs are 1.5 and -3 and only the gain can
    // make the outputs zero.
    nn.setGain(0);
    nn.setInput(0, 3.0f);
    nn.run();
    EXPECT_EQ(nn.outputs[1][0], 0.0f);
    EXPECT_EQ(nn.getOutput(0), 0.0f);
}

TEST(FeedForward, RoundsTheNetInputToFloatAfterEveryAddition) {
    Network nn;
    nn.setGain(1);
    nn.setInitialisation(FixedRange, 0);
    nn.create(3, 1, 0);
    // The large weight must come first: 4e-8 is lost twice against 1, but the two small ones added
    // first would make 8e-8, more than half a step, and change the result.
    nn.weights[1][0][0] = 1.0f;
    nn.weights[1][0][1] = 4e-8f; // below half a float step of 1: lost at each addition
    nn.weights[1][0][2] = 4e-8f;
    for (int k = 0; k < 3; ++k) {
        nn.setInput(k, 1.0f);
    }
    nn.run();
    EXPECT_EQ(nn.getOutput(0), 0.462117136f); // net input exactly 1
    EXPECT_NE(nn.getOutput(0), 0.462117225f); // a sum kept in double
    nn.release();
}

TEST(FeedForward, AnEmptySourceLayerGivesZero) {
    Network nn;
    nn.setGain(1);
    // Weights and inputs are not zero here, so the zero output can only come from the empty sum
    // over a hidden layer of no nodes.
    nn.setInitialisation(FixedRange, 1.0f);
    nn.create(2, 1, 1, 0);
    nn.setInput(0, 1.0f);
    nn.setInput(1, 1.0f);
    nn.run();
    EXPECT_EQ(nn.getOutput(0), 0.0f);
    nn.release();
}

} // namespace
} // namespace bpnet
