// Parts of the bpnet tool that its process tests do not reach: the progress
// line fits its width; the learning curve's scale is labelled between
// decades; a network made while trainings draw their first weights draws
// nothing.
#include "models/trainings.h"
#include "reports/learning_curve.h"
#include "reports/progress.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace bpnet::cli {
namespace {

// A draw between a training's std::srand and its first weights would change
// them: cross-validation's scoring makes its reader so, on the threads.
TEST(NetworkWithoutDraws, LeavesTheGeneratorWhereItWas) {
    std::srand(11);
    const int expected = std::rand();
    std::srand(11);
    const OwnedNetwork nn = networkWithoutDraws({22, 16, 3});
    EXPECT_EQ(std::rand(), expected);
    for (int l = 1; l < nn->layerCount; ++l) {
        for (int j = 0; j < nn->layerSizes[l]; ++j) {
            for (int k = 0; k < nn->layerSizes[l - 1]; ++k) {
                ASSERT_EQ(nn->weights[l][j][k], 0.0f);
            }
        }
    }
}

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
    const std::string line = Progress::line({plain}, 500, 3.0, 80);
    EXPECT_EQ(line, "epoch 120/500: error 0.03125, 3.0 s, at most 9.5 s left");
}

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
            EXPECT_NEAR(labels[i], c.labels[i], 1e-12 * c.labels[i]) << c.name;
        }
    }
}

} // namespace
} // namespace bpnet::cli
