// The parts of the bpnet tool that a model is made of: members joined into
// one network answer as the members do, bit for bit; the progress line
// fits its width; the learning curve's scale is labelled between decades.
#include "learning_curve.h"
#include "model.h"
#include "progress.h"

#include <bpnet/owned_network.h>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <vector>

namespace bpnet::cli {
namespace {

// Members of every shape, with weights and inputs of every sign, including
// outputs that saturate: the joined network's outputs are the members'.
TEST(JoinedMembers, AnswerAsEveryMemberDoesBitForBit) {
    // Layer sizes from inputs to outputs: {3, 5, 2} has 3 inputs, one hidden layer of 5 and 2
    // outputs.
    const std::vector<std::vector<int>> shapes = {{3, 5, 2}, {4, 1}, {6, 8, 4, 3}, {2, 3, 3, 3, 1}};
    std::mt19937 random(11);
    for (const std::vector<int>& sizes : shapes) {
        for (const int count : {1, 2, 5}) {
            std::vector<OwnedNetwork> members;
            std::vector<const Network*> pointers;
            for (int m = 0; m < count; ++m) {
                // A fixed seed for each member makes whatever is drawn from std::rand repeatable,
                // and starts each member from a different point.
                std::srand(unsigned(m) + 3);
                members.push_back(makeNetwork(sizes, {0.5f, 0, 0, 1.5f, FixedRange, 4.0f}));
                // The vector may move its elements as later members are added, so these pointers
                // rely on a Network staying in place when its OwnedNetwork is moved.
                pointers.push_back(&*members.back());
            }
            OwnedNetwork joined = joinMembers(pointers);
            ASSERT_EQ(joined.inputCount(), sizes.front());
            // The members share one set of inputs, but each keeps its own outputs: five members of
            // {3, 5, 2} join into 3 inputs and 10 outputs.
            ASSERT_EQ(joined.outputCount(), sizes.back() * count);
            for (int trial = 0; trial < 20; ++trial) {
                std::vector<float> inputs(std::size_t(sizes.front()));
                for (float& input : inputs) {
                    input = std::uniform_real_distribution<float>(-3, 3)(random);
                }
                std::copy(inputs.begin(), inputs.end(), joined->inputs);
                joined->run();
                for (int m = 0; m < count; ++m) {
                    std::copy(inputs.begin(), inputs.end(), members[std::size_t(m)]->inputs);
                    members[std::size_t(m)]->run();
                    for (int o = 0; o < sizes.back(); ++o) {
                        // Outputs stand member after member, so with two outputs each, output 1 of
                        // member 2 is at 2 * 2 + 1 = 5. The comparison allows no tolerance.
                        EXPECT_EQ(joined.outputs()[std::size_t(m * sizes.back() + o)],
                                  members[std::size_t(m)].outputs()[std::size_t(o)])
                            << "member " << m << " of " << count << ", output " << o;
                    }
                }
            }
        }
    }
}

// Long figures, negative exponents and a thousand results press on the width, down to 10
// characters, where the full text cannot fit.
TEST(ProgressLine, FitsItsWidthWhateverItsFigures) {
    EpochResult wide;
    wide.epoch = 123456789;
    wide.averageError = -1.23456789e-38f;
    wide.heldOutError = 9.87654321e37f;
    wide.heldOutAccuracy = 0.123456f;
    const std::vector<EpochResult> latest(1000, wide);
    for (const std::size_t width : {80u, 40u, 10u}) {
        EXPECT_LE(Progress::line(latest, 1000000000, 123456.0, width).size(), width);
    }
    EpochResult plain;
    plain.epoch = 120;
    plain.averageError = 0.03125f;
    // 120 epochs in 3.0 s are 0.025 s each, so the 380 left take 9.5 s. The held-out figures were
    // never set and must not appear.
    const std::string line = Progress::line({plain}, 500, 3.0, 80);
    EXPECT_EQ(line, "epoch 120/500: error 0.03125, 3.0 s, at most 9.5 s left");
}

// Across decades the labels are 1, 2 and 5 times powers of ten. Between 0.021 and 0.048 none of
// those falls, so the other digits step in. The infinite case has its least above its greatest, as
// a search over no values leaves them, and must give no labels.
TEST(LogScaleLabels, StandBetweenTheDecades) {
    const struct {
        const char* name;
        double least, greatest;
        std::vector<double> labels;
    } cases[] = {
        {"over decades", 0.004, 0.6, {0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5}},
        {"within a decade", 0.021, 0.048, {0.03, 0.04}},
        {"within a digit", 0.031, 0.039, {}},
        {"nothing to label",
         std::numeric_limits<double>::infinity(),
         -std::numeric_limits<double>::infinity(),
         {}},
    };
    for (const auto& c : cases) {
        const std::vector<double> labels = logScaleLabels(c.least, c.greatest);
        ASSERT_EQ(labels.size(), c.labels.size()) << c.name;
        for (std::size_t i = 0; i < labels.size(); ++i) {
            // The tolerance is relative, since a label computed from powers of ten may differ from
            // the literal in its last bits.
            EXPECT_NEAR(labels[i], c.labels[i], 1e-12 * c.labels[i]) << c.name;
        }
    }
}

} // namespace
} // namespace bpnet::cli
