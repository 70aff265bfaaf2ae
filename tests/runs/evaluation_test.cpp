/*
 * Checks that evaluating a sample file logs a line for each sample and leaves weights and training
 * results as they were. The fixture sets the gain and a zero initial range before a test creates
 * its network, so weights that a test does not set stay zero. Inputs feed the outputs directly,
 * which lets the expected figures be worked out by hand: an output is tanh of half its weighted
 * sum, and the logged error is half the sum of the squared differences.
 */
#include "bpnet/network.h"
#include "support/scratch_directory.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace bpnet {
namespace {

using testing::readFile;
using testing::ScratchDirectory;
using testing::writeFile;

class Evaluation : public ::testing::Test {
protected:
    void SetUp() override {
        nn.setGain(1);
        nn.setInitialisation(FixedRange, 0);
    }
    void TearDown() override { nn.release(); }
    ScratchDirectory directory;
    Network nn;
};

TEST_F(Evaluation, WritesTheSeventyOneCharacterLineOfOneOutput) {
    nn.create(2, 1, 0);
    // The sum is 3.082685 and tanh(1.5413425) is 0.9123457. The log rounds it to six significant
    // digits, and the error is 0.0876543 squared, halved: 0.00384164.
    nn.weights[1][0][1] = 3.082685f; // input 1 alone gives 0.9123457
    writeFile("samples.txt", "1 0 1\n");
    nn.evaluate("samples.txt", "log.txt", TargetsFirst);
    const std::string line =
        "expected output: 1  calculated output: 0.912346  mse error : 0.00384164";
    EXPECT_EQ(line.size(), 71u);
    EXPECT_EQ(readFile("log.txt"), line + "\n");
    EXPECT_EQ(nn.getOutput(0), 0.9123457f);
}

TEST_F(Evaluation, LogsEverySampleInFileOrderWithoutChangingWeights) {
    nn.create(2, 2, 0);
    nn.weights[1][0][0] = 1.0f;  // output 0 from input 0
    nn.weights[1][1][1] = -2.0f; // output 1 from input 1
    nn.epochsNeeded = 12;
    nn.averageError = 0.5f;
    // The comma separates values as a space does. The line of blanks counts as a sample without
    // values, so the second sample's numbers stay in place and its log line appears twice.
    writeFile("samples.txt", "0.25,-1 0 0\n1 0.5 0 1\n   \n");
    nn.evaluate("samples.txt", "log.txt", InputsFirst);
    EXPECT_EQ(readFile("log.txt"),
              "expected output: 0 0  calculated output: 0.124353 0.761594  mse error : 0.297745\n"
              "expected output: 0 1  calculated output: 0.462117 -0.462117  mse error : 1.17567\n"
              "expected output: 0 1  calculated output: 0.462117 -0.462117  mse error : 1.17567\n");
    EXPECT_EQ(nn.weights[1][0][0], 1.0f);
    EXPECT_EQ(nn.weights[1][1][1], -2.0f);
    EXPECT_EQ(nn.getEpochsNeeded(), 12);
    EXPECT_EQ(nn.getAverageError(), 0.5f);
    nn.evaluate("samples.txt", "log.txt", InputsFirst);
    // Each of the three lines has 80 characters and a newline; appending would have given twice
    // that size.
    EXPECT_EQ(readFile("log.txt").size(), 3 * 81u) << "rewritten, not appended";
}

TEST_F(Evaluation, FilesWithoutSamplesLeaveAnEmptyLog) {
    nn.create(2, 1, 0);
    // An empty first line ends the reading, so the sample after it in the second case is not
    // evaluated.
    for (const std::string contents : {"", "\n1 0 1\n", "\r\n"}) {
        writeFile("samples.txt", contents);
        // Old text shows that the log is emptied even when there is nothing to write, and below
        // even when the sample file is missing.
        writeFile("log.txt", "old contents\n");
        nn.evaluate("samples.txt", "log.txt", TargetsFirst);
        EXPECT_EQ(readFile("log.txt"), "") << "file \"" << contents << "\"";
    }
    writeFile("log.txt", "old contents\n");
    nn.evaluate("missing.txt", "log.txt", TargetsFirst);
    EXPECT_EQ(readFile("log.txt"), "");
}

TEST_F(Evaluation, ALogThatCannotBeOpenedStillEvaluatesEverySample) {
    nn.create(2, 1, 0);
    nn.weights[1][0][1] = 3.082685f;
    writeFile("samples.txt", "0 0 0\n1 0 1\n");
    // A directory of that name makes opening the log for writing fail.
    std::filesystem::create_directory("log.txt");
    nn.evaluate("samples.txt", "log.txt", TargetsFirst);
    // The first sample's target is 0, so a 1 comes from the second and last one.
    EXPECT_EQ(nn.targets[0], 1.0f);
    EXPECT_EQ(nn.getOutput(0), 0.9123457f);
    // Evaluation does not record the output just computed, 0.9123457, as a previous output.
    EXPECT_EQ(nn.previousOutputs[1][0], 0.0f);
}

} // namespace
} // namespace bpnet
