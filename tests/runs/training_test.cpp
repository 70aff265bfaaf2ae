/*
 * Trains small networks on sample files and checks what a run leaves behind: epoch count, average
 * error, learning rate, weights and the report in result.log. The fixture reseeds the generator
 * before it creates each network, so two networks of one shape start with equal weights and a
 * later difference comes from their training. Expected values are mostly exact floats, taken from
 * a constant, a second network or the same steps made by hand. Where a run must last its full
 * number of epochs, the target is -1, which an average of errors cannot reach.
 */
#include "bpnet/network.h"
#include "support/network_values.h"
#include "support/scratch_directory.h"
#include "support/xor_fixture.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace bpnet {
namespace {

using testing::allWeights;
using testing::readFile;
using testing::writeFile;

// The first number of a line is the target and the other two are the inputs, so "1 0 1" asks for 1
// from the inputs 0 and 1.
const std::string xorSamples = "0 0 0\n1 0 1\n1 1 0\n0 1 1\n";

class Training : public testing::XorFixture {};

TEST_F(Training, StopsAfterTheFirstEpochThatReachesTheTarget) {
    writeFile("samples.txt", xorSamples);
    Network& nn = xorNetwork();
    nn.train("samples.txt", 500, 0.01f, TargetsFirst);
    // The epoch that reaches the target is not counted, so 360 means that the 361st epoch met it.
    EXPECT_EQ(nn.getEpochsNeeded(), 360);
    EXPECT_EQ(nn.getAverageError(), 0.00992384087f); // from the independent model
    EXPECT_LE(nn.getAverageError(), 0.01f);
    EXPECT_EQ(nn.learningRate, 0.5f);
}

TEST_F(Training, ATargetReachedInTheFirstEpochCountsNone) {
    writeFile("samples.txt", xorSamples);
    Network& nn = xorNetwork(0.5f);
    nn.train("samples.txt", 500, 10.0f, TargetsFirst);
    // The count is 0 although one epoch ran, which the nonzero average shows. The rate stays at
    // 0.5 even with an adjustment of 0.5, because a single epoch gives no earlier average to
    // adjust from.
    EXPECT_EQ(nn.getEpochsNeeded(), 0);
    EXPECT_GT(nn.getAverageError(), 0.0f);
    EXPECT_EQ(nn.learningRate, 0.5f);
}

TEST_F(Training, AnAverageEqualToTheTargetStopsTheRun) {
    writeFile("samples.txt", xorSamples);
    Network& probe = xorNetwork();
    probe.train("samples.txt", 3, -1.0f, TargetsFirst);
    const float thirdAverage = probe.getAverageError();

    // The fixture keeps its networks in a deque, so adding this one leaves the reference to the
    // probe valid.
    Network& nn = xorNetwork();
    nn.train("samples.txt", 500, thirdAverage, TargetsFirst);
    // Both networks ran three epochs, but the probe used up its maximum and counts 3, while this
    // one stopped at its target and counts 2. Equal weights show that the stopping epoch still
    // trained on its samples.
    EXPECT_EQ(nn.getEpochsNeeded(), 2);
    EXPECT_EQ(nn.getAverageError(), thirdAverage);
    EXPECT_EQ(allWeights(nn), allWeights(probe));
}

TEST_F(Training, AdjustsTheRateFromTheLastTwoAveragesFirstByExactlyOne) {
    writeFile("samples.txt", xorSamples);
    Network& one = xorNetwork(0.75f);
    one.train("samples.txt", 1, -1.0f, TargetsFirst);
    EXPECT_EQ(one.learningRate, 0.5f);
    const float firstAverage = one.getAverageError();

    Network& two = xorNetwork(0.75f);
    two.train("samples.txt", 2, -1.0f, TargetsFirst);
    // The product is formed in double and rounded to float only once, after the multiplication by
    // the old rate. Rounding at another point could change the last bit and fail the exact
    // comparison.
    const double factor = 0.75 * double(two.getAverageError()) * firstAverage + 1.0;
    EXPECT_EQ(two.learningRate, static_cast<float>(factor * 0.5f));
    // Without this check, a factor so close to 1 that it rounds away would let the comparison
    // above pass with no adjustment made.
    EXPECT_NE(two.learningRate, 0.5f);
    EXPECT_EQ(two.getEpochsNeeded(), 2);
}

// Runs without an epoch: maxEpochs 0 counts 0 epochs, a missing file leaves the count.
TEST_F(Training, RunsWithoutAnEpochResetTheAverageAndWriteTheReport) {
    const struct {
        const char* path;
        int maxEpochs;
        int epochsNeeded;
    } cases[] = {{"samples.txt", 0, 0}, {"missing.txt", 500, 7}};
    writeFile("samples.txt", xorSamples);
    for (const auto& c : cases) {
        // Removes the report of the previous case, so that the text found below was written by
        // this run.
        std::filesystem::remove("result.log");
        Network& nn = xorNetwork();
        // The values 7 and 3 are marks that training would not leave here by chance: a 7 that
        // survives shows an untouched count, and an average of 0 shows a reset.
        nn.epochsNeeded = 7;
        nn.averageError = 3;
        const std::vector<float> before = allWeights(nn);
        nn.train(c.path, c.maxEpochs, 0.01f, TargetsFirst);
        EXPECT_EQ(nn.getEpochsNeeded(), c.epochsNeeded) << c.path;
        EXPECT_EQ(nn.getAverageError(), 0.0f) << c.path;
        EXPECT_EQ(allWeights(nn), before) << c.path;
        const std::string count =
            "number of epoch needed: " + std::to_string(c.epochsNeeded) + "\n";
        EXPECT_NE(readFile("result.log").find(count), std::string::npos) << c.path;
    }
}

TEST_F(Training, EpochsWithoutSamplesRunToTheEndAndKeepTheRate) {
    // The epoch is empty because the file is empty or because its first line is, with either kind
    // of line end. The sample after that line must not be used.
    for (const std::string contents : {"", "\n0 0 0\n", "\r\n0 0 0\n"}) {
        writeFile("samples.txt", contents);
        Network& nn = xorNetwork(0.5f);
        const std::vector<float> before = allWeights(nn);
        nn.train("samples.txt", 500, 0.01f, TargetsFirst);
        EXPECT_EQ(nn.getEpochsNeeded(), 500);
        // The mean of no samples is not a number, which compares false with the target, so the run
        // goes on to its maximum of 500.
        EXPECT_TRUE(std::isnan(nn.getAverageError()));
        EXPECT_EQ(nn.learningRate, 0.5f) << "not turned into NaN";
        EXPECT_EQ(allWeights(nn), before);
        EXPECT_NE(readFile("result.log").find("final average mse: "), std::string::npos);
    }
}

// Files that must train exactly like the plain four lines, or like their first two.
TEST_F(Training, LineEndsAndAnEmptyLineDecideWhatAnEpochTrainsOn) {
    // Longer than one read: the last line, without its line feed, lies in
    // the buffer before bytes left over from the first read.
    std::string manySamples;
    // The four lines take 24 bytes, so the file grows to 144,000 bytes and 24,000 samples.
    for (int i = 0; i < 6000; ++i) {
        manySamples += xorSamples;
    }
    const struct {
        const char* name;
        std::string contents;
        std::string sameAs;
    } cases[] = {
        {"NoFinalLineFeed", "0 0 0\n1 0 1\n1 1 0\n0 1 1", xorSamples},
        {"CarriageReturnLineFeed", "0 0 0\r\n1 0 1\r\n1 1 0\r\n0 1 1\r\n", xorSamples},
        {"LinesAfterAnEmptyLineUnused", xorSamples + "\n1 1 1\n", xorSamples},
        {"EmptyThirdLine", "0 0 0\n1 0 1\n\n0 1 1\n", "0 0 0\n1 0 1\n"},
        {"EmptyCarriageReturnLine", "0 0 0\r\n1 0 1\r\n\r\n0 1 1\r\n", "0 0 0\n1 0 1\n"},
        {"LongFileWithoutFinalLineFeed", manySamples.substr(0, manySamples.size() - 1),
         manySamples},
    };
    for (const auto& c : cases) {
        writeFile("reference.txt", c.sameAs);
        writeFile("samples.txt", c.contents);
        // Each case needs two new networks, since weights already trained in an earlier case would
        // no longer match.
        Network& reference = xorNetwork();
        reference.train("reference.txt", 40, -1.0f, TargetsFirst);
        Network& nn = xorNetwork();
        nn.train("samples.txt", 40, -1.0f, TargetsFirst);
        EXPECT_EQ(allWeights(nn), allWeights(reference)) << c.name;
        EXPECT_EQ(nn.getAverageError(), reference.getAverageError()) << c.name;
    }
}

TEST_F(Training, AnEpochsAverageIsTheMeanOfItsSampleErrors) {
    // The empty line ends the epoch after two samples, hence the two lines in the loop below and
    // the division by 2.
    writeFile("samples.txt", "0 0 0\n1 0 1\n\n0 1 1\n");
    Network& nn = xorNetwork();
    Network& byHand = xorNetwork();
    nn.train("samples.txt", 1, -1.0f, TargetsFirst);
    float sum = 0;
    for (const char* line : {"0 0 0", "1 0 1"}) {
        byHand.parseSample(line, TargetsFirst);
        byHand.feedForward();
        byHand.computeDeltas();
        byHand.updateWeights();
        // Each addition is made in double and rounded back to float, so that the sum matches the
        // run's average to the last bit.
        sum = static_cast<float>(double(sum) + byHand.sampleError());
    }
    EXPECT_EQ(nn.getAverageError(), static_cast<float>(sum / 2.0));
    EXPECT_EQ(allWeights(nn), allWeights(byHand));
}

// Large layers follow the range of their weights through the run, which
// lets their sums and updates take cheaper exact paths: the run must still
// give the bits of the same steps taken one by one, also where an input is
// subnormal, huge, infinite or not a number.
TEST_F(Training, LargeLayersTrainLikeTheirStepsByHand) {
    // A special value in the last line: its forward pass is the one that
    // the outputs hold at the end.
    const struct {
        const char* name;
        int epochs, line, value; // the value replaced, in the line
        const char* token;
    } cases[] = {
        {"Ordinary", 3, -1, 0, ""},
        {"SubnormalInput", 1, 29, 5, "1e-40"},
        {"HugeInput", 1, 29, 3, "3e38"},
        {"InfiniteInput", 1, 29, 8, "1e39"},
        {"NotANumberInput", 1, 29, 12, "nan"},
    };
    for (const auto& c : cases) {
        std::string samples;
        std::vector<std::string> lines;
        for (int i = 0; i < 30; ++i) {
            // Three targets come before the 40 inputs; for i = 29 they are 2, 1 and 1.
            std::string line = std::to_string(i % 3) + " " + std::to_string((i + 1) % 3 == 0) +
                               " " + std::to_string(i % 2);
            for (int k = 0; k < 40; ++k) {
                // Spreads zeros and fractions over the inputs: i = 1 and k = 0 give 37, written as
                // 0, while k = 1 gives 48, written as 0.188235.
                const int grey = (i * 37 + k * 11) % 97;
                line += i == c.line && k == c.value ? std::string(" ") + c.token
                        : grey < 40                 ? " 0"
                                                    : " " + std::to_string(grey / 255.0);
            }
            lines.push_back(line);
            samples += line + "\n";
        }
        writeFile("samples.txt", samples);
        // Reseeding gives both networks the same first weights. The result is wrapped in std::ref
        // because a lambda with a deduced return type would otherwise return a copy of the
        // network.
        const auto wideNetwork = [this] {
            std::srand(3);
            Network& nn = networks.emplace_back();
            nn.setLearningRate(0.2f);
            nn.setMomentum(0.3f);
            nn.setRateAdjust(0.0f);
            nn.setGain(1.0f);
            nn.setInitialisation(InputScaled, 0.0f);
            nn.create(40, 3, 1, 30); // 1,200 weights, then 90
            return std::ref(nn);
        };
        Network& nn = wideNetwork();
        nn.train("samples.txt", c.epochs, -1.0f, TargetsFirst);
        Network& byHand = wideNetwork();
        for (int epoch = 0; epoch < c.epochs; ++epoch) {
            for (const std::string& line : lines) {
                byHand.parseSample(line, TargetsFirst);
                byHand.feedForward();
                byHand.computeDeltas();
                byHand.updateWeights();
            }
        }
        const std::vector<float> weights = allWeights(nn), expected = allWeights(byHand);
        // Compares bytes because a NaN is unequal even to itself, so comparing the vectors would
        // fail on matching NaN weights. It also tells 0 from -0.
        EXPECT_EQ(std::memcmp(weights.data(), expected.data(), weights.size() * sizeof(float)), 0)
            << c.name;
        EXPECT_EQ(std::memcmp(nn.outputs[1], byHand.outputs[1], 30 * sizeof(float)), 0) << c.name;
    }
}

TEST_F(Training, ASecondRunGoesOnFromTheFirst) {
    writeFile("samples.txt", xorSamples);
    Network& once = xorNetwork();
    // Five epochs can equal three and then two only because the rate adjustment is 0 here. The
    // count starts anew with each run.
    once.train("samples.txt", 5, -1.0f, TargetsFirst);
    Network& twice = xorNetwork();
    twice.train("samples.txt", 3, -1.0f, TargetsFirst);
    twice.train("samples.txt", 2, -1.0f, TargetsFirst);
    EXPECT_EQ(twice.getEpochsNeeded(), 2);
    EXPECT_EQ(allWeights(twice), allWeights(once));
    EXPECT_EQ(twice.getAverageError(), once.getAverageError());

    Network& adjusted = xorNetwork(0.75f);
    adjusted.train("samples.txt", 3, -1.0f, TargetsFirst);
    const float rate = adjusted.learningRate;
    adjusted.train("samples.txt", 1, -1.0f, TargetsFirst);
    EXPECT_EQ(adjusted.learningRate, rate) << "the first adjustment of a run is by 1";
}

TEST_F(Training, AReportThatCannotBeWrittenDoesNotStopTheRun) {
    writeFile("samples.txt", xorSamples);
    // A directory of this name makes opening the report for writing fail.
    std::filesystem::create_directory("result.log");
    Network& nn = xorNetwork();
    nn.train("samples.txt", 500, 0.01f, TargetsFirst);
    EXPECT_EQ(nn.getEpochsNeeded(), 360);
    EXPECT_TRUE(std::filesystem::is_directory("result.log"));
}

} // namespace
} // namespace bpnet
