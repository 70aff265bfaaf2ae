/*
 * Checks, character for character, the text that writeReport puts into result.log. Each test calls
 * setInitialisation, then create, then writeReport, and reads the file back; no training run is
 * needed, because two of the tests set the epoch count and the average error directly in the
 * network's fields. The fixture supplies the scratch directory and releases the network after each
 * test.
 */
#include "bpnet/network.h"
#include "support/scratch_directory.h"

#include <gtest/gtest.h>
#include <sstream>

namespace bpnet {
namespace {

using testing::readFile;
using testing::ScratchDirectory;

class Report : public ::testing::Test {
protected:
    // Runs even when an assertion has ended the test body early, and before the members are
    // destroyed, so the tests need no release of their own.
    void TearDown() override { nn.release(); }
    ScratchDirectory directory;
    Network nn;
};

TEST_F(Report, HasTheTwentyThreeLinesOfTheDemonstrationNetwork) {
    nn.setLearningRate(0.5f);
    nn.setInitialisation(InputScaled, 0);
    nn.create(2, 1, 1, 3);
    nn.epochsNeeded = 36;
    nn.averageError = 0.0099873f;
    nn.writeReport();

    // Weight lines: source index first, then neuron index.
    std::ostringstream w;
    // The indices are weights[layer][neuron][source], the reverse of the label: w10 is source 1
    // into neuron 0, so weights[1][0][1]. The values go through a default stream, so the test
    // holds whatever weights create has drawn.
    w << "w00: " << nn.weights[1][0][0] << "\nw10: " << nn.weights[1][0][1] << "\n"
      << "w01: " << nn.weights[1][1][0] << "\nw11: " << nn.weights[1][1][1] << "\n"
      << "w02: " << nn.weights[1][2][0] << "\nw12: " << nn.weights[1][2][1] << "\n"
      << "\nlayer: 2\n"
      << "w00: " << nn.weights[2][0][0] << "\nw10: " << nn.weights[2][0][1] << "\n"
      << "w20: " << nn.weights[2][0][2] << "\n";
    const std::string expected = "number of layers : 3\n"
                                 "neuron numbers in layer 0: 2\n"
                                 "neuron numbers in layer 1: 3\n"
                                 "neuron numbers in layer 2: 1\n"
                                 "\n"
                                 "number of epoch needed: 36\n"
                                 "final average mse: 0.0099873\n"
                                 "\n"
                                 "weights value: \n"
                                 "==============\n"
                                 "\n"
                                 "layer: 1\n" +
                                 w.str();
    const std::string report = readFile("result.log");
    EXPECT_EQ(report, expected);
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 23);
}

TEST_F(Report, WritesFloatsInTheDefaultFormatWithoutHiddenLayers) {
    nn.setInitialisation(FixedRange, 0);
    nn.create(2, 2, 0);
    // Six significant digits are written: -0.4567891 is cut to -0.456789, 0.123456789 rounds up to
    // 0.123457, and a small value switches to an exponent.
    nn.weights[1][0][0] = 1.0f;
    nn.weights[1][0][1] = -0.4567891f;
    nn.weights[1][1][0] = 0.123456789f;
    nn.weights[1][1][1] = -1.2345678e-7f;
    nn.epochsNeeded = 500;
    nn.averageError = 0;
    nn.writeReport();
    EXPECT_EQ(readFile("result.log"), "number of layers : 2\n"
                                      "neuron numbers in layer 0: 2\n"
                                      "neuron numbers in layer 1: 2\n"
                                      "\n"
                                      "number of epoch needed: 500\n"
                                      "final average mse: 0\n"
                                      "\n"
                                      "weights value: \n"
                                      "==============\n"
                                      "\n"
                                      "layer: 1\n"
                                      "w00: 1\n"
                                      "w10: -0.456789\n"
                                      "w01: 0.123457\n"
                                      "w11: -1.23457e-07\n");
}

TEST_F(Report, RewritesTheFileAndRunsTogetherTheIndicesOfWideLayers) {
    nn.setInitialisation(FixedRange, 0);
    nn.create(12, 11, 0);
    nn.writeReport();
    const std::string first = readFile("result.log");
    nn.writeReport();
    const std::string report = readFile("result.log");
    EXPECT_EQ(report, first);
    // Source 1 of neuron 10 and source 11 of neuron 0 share the label w110.
    std::size_t labels = 0;
    // The leading line feed and the colon make the search match a whole label only.
    for (std::size_t at = report.find("\nw110: "); at != std::string::npos;
         at = report.find("\nw110: ", at + 1)) {
        ++labels;
    }
    EXPECT_EQ(labels, 2u);
    // Seven lines up to the blank one after the error, two of heading, a blank and the layer line,
    // then 11 neurons with 12 sources each: 143.
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 7 + 2 + 2 + 11 * 12);
}

} // namespace
} // namespace bpnet
