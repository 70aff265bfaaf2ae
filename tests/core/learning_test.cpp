/*
 * Checks the arithmetic of one training step: the slope, the error terms, the weight update with
 * momentum, and the sample error. Most tests write outputs, deltas and weights straight into the
 * record and call a single stage, so that the expected number can be worked out by hand. The
 * stages share that record: computeDeltas reads targets and outputs and moves the old terms to
 * previousDeltas, and updateWeights then reads both sets of terms. The last test runs the full
 * sequence twice. Comparisons are exact, so a change of precision or of the order of operations
 * can fail them.
 */
#include "bpnet/network.h"

#include <gtest/gtest.h>

namespace bpnet {
namespace {

// The slope is 0.5 * (1 - y^2) of the output y: 0.5 gives 0.5 * 0.75 = 0.375. An output beyond 1
// is not clamped, so 2 gives -1.5.
TEST(ActivationSlope, IsHalfOfOneMinusTheSquareWhateverTheGain) {
    const struct {
        float output, slope;
    } cases[] = {{0.0f, 0.5f}, {1.0f, 0.0f}, {-1.0f, 0.0f}, {0.5f, 0.375f}, {2.0f, -1.5f}};
    Network nn;
    for (float gain : {1.0f, 3.0f}) {
        nn.setGain(gain);
        for (const auto& c : cases) {
            EXPECT_EQ(nn.activationSlope(c.output), c.slope) << "output " << c.output;
        }
    }
}

// A network of one input and one output, its values set by hand.
class SingleWeight : public ::testing::Test {
protected:
    void SetUp() override {
        // A range of 0 makes the first weight exactly zero without seeding the generator.
        nn.setInitialisation(FixedRange, 0);
        nn.create(1, 1, 0);
    }
    // GoogleTest calls this after a failed assertion as well, so the arrays are freed on that path
    // too.
    void TearDown() override { nn.release(); }
    Network nn;
};

// The term is slope * (target - output) = 0.495 * 0.9. The two constants below are neighbouring
// floats, so the test notices a single early rounding.
TEST_F(SingleWeight, OutputErrorTermKeepsTheDifferenceInDouble) {
    nn.targets[0] = 1.0f;
    nn.outputs[1][0] = 0.1f;
    nn.computeDeltas();
    EXPECT_EQ(nn.activationSlope(0.1f), 0.495f);
    EXPECT_EQ(nn.deltas[1][0], 0.44550002f);
    EXPECT_NE(nn.deltas[1][0], 0.44549999f); // the difference rounded first
}

TEST_F(SingleWeight, GradientStepWithoutMomentum) {
    nn.setLearningRate(0.5f);
    nn.setMomentum(0.0f);
    nn.weights[1][0][0] = 0.25f;
    nn.targets[0] = 1.0f;
    nn.outputs[0][0] = 1.0f;
    nn.outputs[1][0] = 0.5f;
    // slope(0.5) * (1 - 0.5) = 0.375 * 0.5 = 0.1875. The update then adds rate * term * input =
    // 0.5 * 0.1875 * 1.
    nn.computeDeltas();
    EXPECT_EQ(nn.deltas[1][0], 0.1875f);
    nn.updateWeights();
    EXPECT_EQ(nn.weights[1][0][0], 0.25f + 0.09375f);
    // The update leaves the outputs alone, so the error is still that of the output 0.5: 0.5 *
    // 0.5^2.
    EXPECT_EQ(nn.sampleError(), 0.125f);
}

TEST_F(SingleWeight, MomentumPairsThePreviousTermWithThePreviousOutput) {
    nn.setLearningRate(0.5f);
    nn.setMomentum(0.5f);
    nn.weights[1][0][0] = 1.0f;
    // The terms are written directly. Calling computeDeltas here would move this one to
    // previousDeltas and spoil the pairing under test.
    nn.deltas[1][0] = 0.25f;
    nn.outputs[0][0] = 1.0f;
    nn.previousDeltas[1][0] = 0.5f;
    nn.previousOutputs[0][0] = 0.5f;
    nn.updateWeights();
    // g = 0.5 * 0.25 * 1, p = 0.5 * 0.5 * 0.5; pairing the previous term with
    // the current output would give 1.25.
    EXPECT_EQ(nn.weights[1][0][0], 1.1875f);
}

// The learning rate multiplies the momentum part as well, so a rate of 0 stops both, even with a
// momentum of 0.9 and a previous term in place.
TEST_F(SingleWeight, NoLearningRateNoChange) {
    nn.setLearningRate(0.0f);
    nn.setMomentum(0.9f);
    nn.weights[1][0][0] = 0.75f;
    nn.deltas[1][0] = 0.25f;
    nn.previousDeltas[1][0] = 0.5f;
    nn.outputs[0][0] = 1.0f;
    nn.previousOutputs[0][0] = 1.0f;
    nn.updateWeights();
    EXPECT_EQ(nn.weights[1][0][0], 0.75f);
}

TEST_F(SingleWeight, OutputsAtTheirTargetsGiveNoErrorAndMomentumAlone) {
    nn.setLearningRate(0.5f);
    nn.setMomentum(0.5f);
    nn.weights[1][0][0] = 1.0f;
    nn.targets[0] = 0.25f;
    nn.outputs[0][0] = 1.0f;
    nn.outputs[1][0] = 0.25f;
    nn.deltas[1][0] = 0.5f; // moves to previousDeltas
    nn.previousOutputs[0][0] = 1.0f;
    // The old term has to be moved before the new one, here 0, is stored; otherwise the momentum
    // part of the update would vanish.
    nn.computeDeltas();
    EXPECT_EQ(nn.deltas[1][0], 0.0f);
    EXPECT_EQ(nn.previousDeltas[1][0], 0.5f);
    EXPECT_EQ(nn.sampleError(), 0.0f);
    nn.updateWeights();
    EXPECT_EQ(nn.weights[1][0][0], 1.125f); // 1 + 0.5 * (0.5 * 0.5 * 1)
}

// The output term is worked out first, 0.375 * 0.5 = 0.1875, because the hidden terms are built
// from it. The weights are still those used for the outputs, as updateWeights has not run.
TEST(ComputeDeltas, HiddenTermsSumTheLayerAboveThroughItsWeights) {
    Network nn;
    nn.setInitialisation(FixedRange, 0);
    nn.create(1, 1, 1, 2);
    nn.weights[2][0][0] = 2.0f;
    nn.weights[2][0][1] = 4.0f;
    nn.outputs[1][0] = 0.5f;
    nn.outputs[1][1] = 0.0f;
    nn.outputs[2][0] = 0.5f;
    nn.targets[0] = 1.0f;
    nn.deltas[1][1] = 0.75f;
    nn.computeDeltas();
    EXPECT_EQ(nn.deltas[2][0], 0.1875f);
    EXPECT_EQ(nn.deltas[1][0], 0.140625f); // slope(0.5) * 0.1875 * 2
    EXPECT_EQ(nn.deltas[1][1], 0.375f);    // slope(0) * 0.1875 * 4
    EXPECT_EQ(nn.previousDeltas[1][1], 0.75f);
    EXPECT_EQ(nn.deltas[0][0], 0.0f); // the input layer has no term
    nn.release();
}

// Half the sum of squared differences: 0.5 * (0.25 + 0.25). The differences have opposite signs
// and must not cancel.
TEST(SampleError, RoundsTheDifferenceAndEachSquare) {
    Network nn;
    nn.setInitialisation(FixedRange, 0);
    nn.create(1, 2, 0);
    nn.targets[0] = 1.0f;
    nn.targets[1] = -1.0f;
    nn.outputs[1][0] = 0.5f;
    nn.outputs[1][1] = -0.5f;
    EXPECT_EQ(nn.sampleError(), 0.25f);
    nn.release();
}

// Two training steps on a 2-3-1 network with momentum, against values worked
// out independently (tools/reference_model.py's arithmetic).
TEST(LearningStep, TwoStepsWithMomentumMatchTheIndependentModel) {
    Network nn;
    nn.setLearningRate(0.5f);
    nn.setMomentum(0.25f);
    nn.setGain(1);
    nn.setInitialisation(FixedRange, 0);
    nn.create(2, 1, 1, 3);
    const float first[3][2] = {{0.1f, -0.2f}, {0.3f, 0.4f}, {-0.5f, 0.6f}};
    const float second[3] = {0.7f, -0.8f, 0.9f};
    for (int j = 0; j < 3; ++j) {
        // Indexed as layer, receiving neuron, source: weights[2][0][j] leads from hidden neuron j
        // to the output.
        nn.weights[1][j][0] = first[j][0];
        nn.weights[1][j][1] = first[j][1];
        nn.weights[2][0][j] = second[j];
    }
    const struct {
        float target, a, b, error;
    } samples[] = {{1, 0, 1, 0.482893854f}, {0, 1, 1, 0.00205807667f}};
    for (const auto& s : samples) {
        nn.targets[0] = s.target;
        nn.setInput(0, s.a);
        nn.setInput(1, s.b);
        // The order is fixed: outputs from the inputs, terms from the outputs, then weights from
        // the terms. On the first sample the previous terms are zero, so momentum first shows on
        // the second.
        nn.feedForward();
        nn.computeDeltas();
        nn.updateWeights();
        EXPECT_EQ(nn.sampleError(), s.error);
    }
    const float expectedFirst[3][2] = {
        {0.10539484f, -0.088216871f}, {0.294516206f, 0.276493818f}, {-0.492318541f, 0.734114408f}};
    const float expectedSecond[3] = {0.669281363f, -0.734708607f, 0.991038799f};
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(nn.weights[1][j][0], expectedFirst[j][0]) << "neuron " << j;
        EXPECT_EQ(nn.weights[1][j][1], expectedFirst[j][1]) << "neuron " << j;
        EXPECT_EQ(nn.weights[2][0][j], expectedSecond[j]) << "source " << j;
    }
    // After two steps this holds the output term of the first sample and deltas that of the
    // second. The first error gives a difference of sqrt(2 * 0.482893854) = 0.98275, and with a
    // slope near 0.49985 the term is 0.49123.
    EXPECT_EQ(nn.previousDeltas[2][0], 0.491226196f);
    EXPECT_EQ(nn.deltas[2][0], 0.0319465846f);
    EXPECT_EQ(nn.deltas[1][0], 0.010789684f);
    EXPECT_EQ(nn.deltas[1][1], -0.0109676337f);
    EXPECT_EQ(nn.deltas[1][2], 0.0153629342f);
    nn.release();
}

} // namespace
} // namespace bpnet
